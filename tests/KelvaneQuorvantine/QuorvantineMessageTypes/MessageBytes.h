#pragma once
// A message's body as our serialiser writes it, and the same body after a trip through the
// simulated PC's framing (encoded as the bridge frames it, decoded as the PC reads it).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"
#include "PcFrameCodec.h"

namespace Quorvantine::test {

using Bytes = std::vector<uint8_t>;

inline Bytes serialized(QuorvantineMessage& message) {
    quorvantine_msg record;
    const int result = message.SerializeTo_RawMessageBuffer(&record);
    EXPECT_EQ(result, 0);
    if (result != 0) {
        return {};
    }
    return record.body ? Bytes(record.body.get(), record.body.get() + record.message_len) : Bytes{};
}

inline Bytes throughPeer(QuorvantineMessage& message) {
    const Bytes wire = QuorvantinePeer::encodeNewFormat(72, message.GetMessageType(), serialized(message));
    QuorvantinePeer::PcStreamDecoder decoder;
    decoder.feed(wire);
    auto frame = decoder.next();
    EXPECT_TRUE(frame.has_value());
    if (!frame) {
        return {};
    }
    EXPECT_TRUE(frame->checksumGood);
    EXPECT_EQ(frame->type, message.GetMessageType());
    return frame->body;
}

// A body made only for a deserialiser: `size` bytes of `bytes`, in a buffer two bytes longer.
inline quorvantine_msg receivedRecord(const Bytes& bytes) {
    quorvantine_msg record;
    record.message_len = static_cast<uint16_t>(bytes.size());
    record.body.reset(new uint8_t[bytes.size() + 2]());
    std::copy(bytes.begin(), bytes.end(), record.body.get());
    return record;
}

}  // namespace Quorvantine::test
