/*
 * Checks the text form of bus messages and how packets are read from a socket. The first tests
 * build requests and publishes and compare their exact text, then print messages around the size
 * limit into a fixed buffer. The last one sends packets through a local socket pair and reads them
 * back. Both sides share one limit, kMaxBusMessageSize: a message of exactly that size passes, and
 * one byte more gives -EMSGSIZE.
 */
#include "BusWire.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "BusSocket.h"

namespace {

using Kelvane::CJsonPtr;
using Kelvane::kMaxBusMessageSize;

// The empty name counts as valid because it holds no forbidden character. The accented letter is
// rejected although it is a letter, so only plain ASCII ones pass.
TEST(BusWire, ChannelNamesAreLettersAndUnderscoresOnly) {
    struct Case {
        const char* name;
        bool valid;
    };
    const Case cases[] = {
        {"weld_data", true}, {"HAL_Info", true}, {"", true},          {"weld.data", false}, {"weld2", false},
        {".subscribe", false}, {"weld data", false}, {"wéld", false}, {"req-x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Kelvane::isValidChannelName(c.name), c.valid);
    }
}

TEST(BusWire, RequestsKeepTheirKeyOrder) {
    // cJSON allocates the printed text, so it is released through cJSON_free once the string has
    // been copied.
    auto text = [](const CJsonPtr& message) {
        std::unique_ptr<char, decltype(&cJSON_free)> printed(cJSON_PrintUnformatted(message.get()), cJSON_free);
        return std::string(printed.get());
    };
    EXPECT_EQ(text(Kelvane::makeSubscriptionRequest(Kelvane::kSubscribeHeader, "a")),
              R"({"header":".subscribe","payload":{"channel":"a"}})");
    // The key order differs from the subscribe request: here the payload comes first. Comparing
    // text rather than parsed JSON is what pins this down.
    EXPECT_EQ(text(Kelvane::makeSubscriptionRequest(Kelvane::kUnsubscribeHeader, "a")),
              R"({"payload":{"channel":"a"},"header":".unsubscribe"})");
    EXPECT_EQ(text(Kelvane::makePublish("a", cJSON_CreateObject())), R"({"header":"a","payload":{}})");
}

// A publish whose compact text is exactly `compactLength` bytes.
CJsonPtr publishOfCompactLength(size_t compactLength) {
    // The fixed part is 33 bytes, so a compactLength of 100 gives 67 letters, and x needs no
    // escaping. A length below 33 would wrap around in the unsigned subtraction.
    const size_t overhead = std::string(R"({"header":"c","payload":{"s":""}})").size();
    cJSON* payload = cJSON_CreateObject();
    cJSON_AddStringToObject(payload, "s", std::string(compactLength - overhead, 'x').c_str());
    return Kelvane::makePublish("c", payload);
}

TEST(BusWire, PrintFallsBackToCompactAndNeverCuts) {
    std::vector<char> buffer(Kelvane::kBusPrintBufferSize);
    struct Case {
        const char* name;
        size_t compactLength;
        int expected;  // length, or the error
    };
    const Case cases[] = {
        {"small stays formatted", 100, -1},
        {"compact exactly at the limit", kMaxBusMessageSize, static_cast<int>(kMaxBusMessageSize)},
        {"one byte over", kMaxBusMessageSize + 1, -EMSGSIZE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CJsonPtr message = publishOfCompactLength(c.compactLength);
        int length = Kelvane::printBusMessage(message.get(), buffer.data());
        // -1 marks the case whose length is not fixed. A line break in the text shows that the
        // formatted form was used.
        if (c.expected == -1) {
            ASSERT_GT(length, 0);
            EXPECT_NE(std::string(buffer.data()).find('\n'), std::string::npos) << "formatted when it fits";
        } else {
            EXPECT_EQ(length, c.expected);
        }
    }
}

TEST(BusSocket, ReceiveTellsOversizeFromCloseAndKeepsGoing) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, pair), 0);
    Kelvane::UniqueFd reader(pair[0]), writer(pair[1]);
    // One byte more than the limit leaves room for the terminating zero that the string comparison
    // below relies on.
    std::vector<char> buffer(kMaxBusMessageSize + 1);
    const std::string atLimit(kMaxBusMessageSize, 'a');
    const std::string over(kMaxBusMessageSize + 1, 'b');
    // The oversize packet goes first. SOCK_SEQPACKET keeps packet boundaries, so its unread rest
    // must not turn up in the next receive.
    ASSERT_EQ(::send(writer.get(), over.data(), over.size(), 0), static_cast<ssize_t>(over.size()));
    ASSERT_EQ(::send(writer.get(), atLimit.data(), atLimit.size(), 0), static_cast<ssize_t>(atLimit.size()));
    EXPECT_EQ(Kelvane::receiveBusPacket(reader.get(), buffer.data()), -EMSGSIZE);
    EXPECT_EQ(Kelvane::receiveBusPacket(reader.get(), buffer.data()), static_cast<ssize_t>(kMaxBusMessageSize));
    EXPECT_EQ(std::string(buffer.data()), atLimit);
    // With the writer closed the result is 0, distinct from the error for an oversize packet.
    writer.reset();
    EXPECT_EQ(Kelvane::receiveBusPacket(reader.get(), buffer.data()), 0);
}

}  // namespace
