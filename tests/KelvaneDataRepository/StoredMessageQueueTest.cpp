#include "StoredMessageQueue.h"

#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LogCapture.h"

namespace {

using Kelvane::MessageProxyType;
using Kelvane::repository::StoredMessageQueue;
using Kelvane::test::waitUntil;
using namespace std::chrono_literals;

MessageProxyType message(int n) {
    MessageProxyType proxy;
    cJSON* tree = cJSON_Parse(("{\"n\":" + std::to_string(n) + ",\"text\":\"" + std::string(50, 'x') + "\"}").c_str());
    EXPECT_EQ(proxy.Unpackage(tree), 0);
    cJSON_Delete(tree);
    return proxy;
}

int numberOf(const StoredMessageQueue::Entry& entry) {
    return cJSON_GetObjectItem(entry.payload.payload(), "n")->valueint;
}

// Adds messages 0..count-1 on a thread of its own, as the bus client's receive thread does.
// Ending it closes the queue, so a test that failed half-way cannot leave it waiting.
class Producer {
  public:
    Producer(StoredMessageQueue& queue, int count)
        : mQueue(queue), mThread([&queue, count] {
              for (int i = 0; i < count; ++i) {
                  queue.add("weld_trace_data", false, message(i));
              }
          }) {}
    ~Producer() {
        mQueue.close();
        mThread.join();
    }

  private:
    StoredMessageQueue& mQueue;
    std::thread mThread;
};

// Everything comes out once, in the order it went in.
void expectInOrder(const std::vector<int>& numbers, int count) {
    ASSERT_EQ(numbers.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(numbers[static_cast<size_t>(i)], i);
    }
}

// Full, while the main loop takes messages: the receive thread waits (it reads nothing more from
// the bus) until they are taken, and says so once per stall; nothing is dropped.
TEST(StoredMessageQueueTest, FullQueueHoldsTheReceiverBackUntilTakenAndDropsNothing) {
    Kelvane::test::LogCapture log;
    const size_t oneMessage = [] {
        StoredMessageQueue probe(1);  // never opened: takes it at once
        probe.add("weld_trace_data", false, message(0));
        return probe.bytes();
    }();
    StoredMessageQueue queue(3 * oneMessage);
    queue.open();
    std::vector<int> taken;
    {
        Producer producer(queue, 10);
        ASSERT_TRUE(waitUntil([&] { return queue.size() == 3; }, 2s));
        std::this_thread::sleep_for(100ms);
        EXPECT_EQ(queue.size(), 3u);  // held back, not dropped and not grown
        EXPECT_EQ(log.count("[critical] 3 received messages (" + std::to_string(3 * oneMessage) +
                            " bytes) wait to be stored; no more is read from the bus until they are"),
                  1);
        while (taken.size() < 10) {
            ASSERT_TRUE(waitUntil([&] { return queue.size() > 0; }, 2s));
            for (const auto& entry : queue.takeAll()) {
                taken.push_back(numberOf(entry));
            }
        }
    }
    expectInOrder(taken, 10);
    EXPECT_GE(log.count("[warning] Reading from the bus again after"), 1);
    EXPECT_EQ(queue.bytes(), 0u);
}

// Whenever the main loop cannot take messages (before it runs, while it runs the deferred
// handlers, which need the bus client's handler mutex, and after it has ended) the queue takes
// every message at once, bound or not; a receiver already waiting goes on.
TEST(StoredMessageQueueTest, NeverHoldsTheReceiverWhileTheMainLoopCannotTake) {
    struct Case {
        const char* name;
        bool open;
        bool releaseWhileWaiting;  // the main loop lets through only once the receiver waits
        bool pass;
        bool close;
    } cases[] = {
        {"not yet open", false, false, false, false},
        {"deferred handlers running", true, false, true, false},
        {"closed", true, false, false, true},
        {"deferred handlers start while it waits", true, true, true, false},
        {"closed while it waits", true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Kelvane::test::LogCapture log;
        StoredMessageQueue queue(1);
        if (c.open) {
            queue.open();
        }
        std::optional<StoredMessageQueue::Pass> pass;
        if (c.pass && !c.releaseWhileWaiting) {
            pass.emplace(queue.letThrough());
        }
        if (c.close && !c.releaseWhileWaiting) {
            queue.close();
        }
        {
            Producer producer(queue, 20);
            if (c.releaseWhileWaiting) {
                ASSERT_TRUE(waitUntil([&] { return log.contains("[critical]"); }, 2s));
                EXPECT_EQ(queue.size(), 1u);
                if (c.pass) {
                    pass.emplace(queue.letThrough());
                } else {
                    queue.close();
                }
            }
            EXPECT_TRUE(waitUntil([&] { return queue.size() == 20; }, 2s));
        }
        std::vector<int> taken;
        for (const auto& entry : queue.takeAll()) {
            taken.push_back(numberOf(entry));
        }
        expectInOrder(taken, 20);
        EXPECT_EQ(log.count("[critical]"), c.releaseWhileWaiting ? 1 : 0);
    }
}

TEST(StoredMessageQueueTest, SizeFollowsTheTree) {
    MessageProxyType small = message(1);
    cJSON* big = cJSON_Parse(("{\"a\":[1,2,3],\"text\":\"" + std::string(5000, 'y') + "\"}").c_str());
    const size_t smallBytes = Kelvane::repository::approximateTreeBytes(small.payload());
    EXPECT_GT(smallBytes, 50u + 3 * sizeof(cJSON));
    EXPECT_GT(Kelvane::repository::approximateTreeBytes(big), 5000u + 6 * sizeof(cJSON));
    EXPECT_EQ(Kelvane::repository::approximateTreeBytes(nullptr), 0u);
    cJSON_Delete(big);
}

}  // namespace
