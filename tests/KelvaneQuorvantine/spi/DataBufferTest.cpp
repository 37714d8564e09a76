// The ring on its own: the producer and the consumer each step on only when the other does not
// hold the next slot.

#include <gtest/gtest.h>

#include "DataBuffer.h"
#include "LogCapture.h"

namespace Kelvane::test {
namespace {

TEST(DataBuffer, TheFirstBlockIsSlotZeroAndTheProducerStopsShortOfTheConsumer) {
    LogCapture log;
    DataBuffer ring;
    EXPECT_FALSE(ring.IsDataAvailable());
    EXPECT_EQ(ring.ComputeFillLevel(), 1u);
    uint8_t* const slot0 = ring.GetFillBuffer();

    // Seven blocks complete (slots 0 to 6); the step to slot 7 would enter the consumer's slot.
    for (uint32_t i = 0; i < 7; ++i) {
        ring.SetFillBufferDataLength(100 + i);
        if (i < 6) {
            EXPECT_EQ(ring.GetNextFillBuffer(), slot0 + (i + 1) * DataBuffer::kBufferSize);
        }
    }
    EXPECT_EQ(ring.GetNextFillBuffer(), nullptr);
    EXPECT_TRUE(log.contains("[critical] Data overrun: data read is not keeping up with data read"));
    EXPECT_EQ(ring.ComputeFillLevel(), 7u);

    // The consumer sees slots 0 to 5 with their lengths; slot 6 waits for the producer to move.
    for (uint32_t i = 0; i < 6; ++i) {
        ASSERT_TRUE(ring.IsDataAvailable());
        EXPECT_EQ(ring.GetNextReadBuffer(), slot0 + i * DataBuffer::kBufferSize);
        EXPECT_EQ(ring.GetReadBufferDataLenth(), 100 + i);
        if (i == 0) {
            // With slot 0 held, the producer reaches slot 7 and then stops short of slot 0.
            EXPECT_EQ(ring.GetNextFillBuffer(), slot0 + 7 * DataBuffer::kBufferSize);
            log.clear();
            EXPECT_EQ(ring.GetNextFillBuffer(), nullptr);
            EXPECT_TRUE(log.contains("[critical] Data overrun: data read is not keeping up with data fill"));
        }
    }
    ASSERT_TRUE(ring.IsDataAvailable());
    EXPECT_EQ(ring.GetNextReadBuffer(), slot0 + 6 * DataBuffer::kBufferSize);
    EXPECT_EQ(ring.GetReadBufferDataLenth(), 106u);
    EXPECT_FALSE(ring.IsDataAvailable());  // slot 7 is still being filled
    EXPECT_EQ(DataBuffer::GetHightWaterMark(), 7u);
}

}  // namespace
}  // namespace Kelvane::test
