#pragma once
// A PC link on a free loopback port with a 1 s keep-alive period, the simulated PC, and a
// recorder of what the link hands its handlers. The test thread plays the bridge's main loop:
// pump() runs the queued work until a condition holds or the deadline passes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KelvaneQuorvantine/QuorvantineInterface.h"
#include "PcPeer.h"

namespace Quorvantine::test {

using Bytes = std::vector<uint8_t>;
using std::chrono::milliseconds;

struct HandledFrame {
    bool newFormat;
    uint8_t code;
    uint16_t length;      // message_len as the handler saw it
    Bytes bodyWithSlack;  // the body and the two bytes after it
};

class LinkFixture : public ::testing::Test {
  protected:
    static constexpr uint8_t kProduct = 72;

    void SetUp() override { startLink(); }
    void TearDown() override {
        if (link) {
            link->End_Listen();
        }
    }

    void startLink(QuorvantineLinkSettings settings = defaultSettings()) {
        link = std::make_unique<QuorvantineInterface>(kProduct, settings);
        connectsRecorded = true;
        link->Install_OnConnected_EventHandler([this](void*, int fd) {
            std::lock_guard<std::mutex> lock(mutex);
            connects.push_back(fd);
        });
        link->Install_OnDisconnected_EventHandler([this](void*, int) {
            std::lock_guard<std::mutex> lock(mutex);
            ++disconnects;
        });
        ASSERT_EQ(link->Start_Listen(), 0);
        ASSERT_NE(link->BoundPort(), 0);
    }

    static QuorvantineLinkSettings defaultSettings() {
        QuorvantineLinkSettings settings;
        settings.bindAddress = "127.0.0.1";
        settings.port = 0;
        settings.keepAlivePeriod = std::chrono::seconds(1);
        return settings;
    }

    // Records every frame of `code` handed to a handler (new or old format).
    void record(uint8_t code, bool newFormat = true) {
        auto handler = [this, newFormat](void*, int, quorvantine_msg* message) {
            std::lock_guard<std::mutex> lock(mutex);
            const uint8_t* body = message->body.get();
            handled.push_back({newFormat, newFormat ? message->message_id_new : message->message_type,
                               message->message_len, Bytes(body, body + message->message_len + 2)});
        };
        if (newFormat) {
            link->Install_NewFormat_MessageHandler(code, handler);
        } else {
            link->Install_OldFormat_MessageHandler(code, handler);
        }
    }

    std::unique_ptr<QuorvantinePeer::PcPeer> makePeer(bool answerKeepAlive = true, int receiveBuffer = 0) {
        QuorvantinePeer::PcPeer::Options options;
        options.port = link->BoundPort();
        options.answerKeepAlive = answerKeepAlive;
        options.receiveBufferBytes = receiveBuffer;
        return std::make_unique<QuorvantinePeer::PcPeer>(options);
    }

    std::unique_ptr<QuorvantinePeer::PcPeer> connectPeer(bool answerKeepAlive = true, int receiveBuffer = 0) {
        auto peer = makePeer(answerKeepAlive, receiveBuffer);
        EXPECT_TRUE(peer->connect());
        const size_t before = connectCount();
        // The link counts the host before it queues the connect work: until that work has run,
        // a test that counts queued entries would count it as one of its own frames.
        EXPECT_TRUE(pump(
            [&] { return (!connectsRecorded || connectCount() > before) && link->ConnectedHosts() == 1; }));
        return peer;
    }

    // Runs the link's queued work, as the main loop does, until `done` or the deadline.
    bool pump(const std::function<bool()>& done, milliseconds timeout = milliseconds(5000)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            link->ExecuteQueuedMessageHandlers(0);
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(2));
        }
    }

    size_t handledCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return handled.size();
    }
    size_t connectCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return connects.size();
    }
    int disconnectCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return disconnects;
    }
    std::vector<HandledFrame> handledFrames() {
        std::lock_guard<std::mutex> lock(mutex);
        return handled;
    }

    std::unique_ptr<QuorvantineInterface> link;
    // Cleared by a test that installs connect handlers of its own: connectPeer() then cannot
    // see the connect work run, and the test waits for what its handler does.
    bool connectsRecorded = true;
    std::mutex mutex;  // guards the three records below
    std::vector<HandledFrame> handled;
    std::vector<int> connects;
    int disconnects = 0;
};

}  // namespace Quorvantine::test
