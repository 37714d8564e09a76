// The receive loop against the simulated carrier: frames gathered into blocks, the error byte
// for each faulty frame and the recovery after it, the ring when the consumer is idle, and the
// stop of the receive thread.

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "CarrierSpiCodec.h"
#include "LogCapture.h"
#include "SPIDataFrame.h"
#include "SpiReceiver.h"

namespace Kelvane::test {
namespace {

using carrierspi::Split;

TEST(SpiFrameCodec, FramesOfTheCarrierAsTheyGoOnTheWire) {
    EXPECT_EQ(carrierspi::encodeFrame(0, 1, Bytes{1, 2, 3}),
              (Bytes{0xA5, 0x00, 0x01, 0x03, 0x00, 1, 2, 3, 0x06, 0x00}));
    EXPECT_EQ(carrierspi::encodeFrame(0, 1, Bytes{}), (Bytes{0xA5, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}));
    const Bytes packet = carrierspi::encodeFrame(0, 1, pattern(626, 9));
    EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 5), (Bytes{0xA5, 0x00, 0x01, 0x72, 0x02}));
    // The checksum is taken modulo 65536: 300 bytes of 0xFF sum to 76500.
    EXPECT_EQ(carrierspi::checksum(Bytes(300, 0xFF)), 76500 % 65536);
}

struct Fault {
    const char* name;
    CarrierSpi::Options options;
    std::function<void(CarrierSpi&)> setUp;
    std::vector<Bytes> sent;
    std::vector<Bytes> expected;  // blocks as the consumer takes them
    Bytes errorBytes;
    const char* logLine;  // a line the receiver must log, or null
};

CarrierSpi::Options split(Split how, size_t frameSize, int clearDelay = 0, int maxAttempts = 3) {
    CarrierSpi::Options options;
    options.split = how;
    options.frameSize = frameSize;
    options.clearDelay = clearDelay;
    options.maxAttempts = maxAttempts;
    return options;
}

CarrierSpi::Options withNoise() {
    CarrierSpi::Options options;
    options.noise = Bytes{0x00, 0xFF, 0x13, 0x5A, 0xA4};
    return options;
}

void nothing(CarrierSpi&) {}

TEST(SPIDataFrame, GathersFramesIntoBlocksAndAnswersOnlyFaultyOnes) {
    const Bytes three{1, 2, 3};
    const Bytes p626 = pattern(626, 1);
    const Bytes p4226 = pattern(4226, 2);
    const Bytes p5119 = pattern(5119, 3);
    const Bytes p5120 = pattern(5120, 4);
    const Bytes p5500 = pattern(5500, 5);
    const Bytes next = pattern(300, 6);
    const std::vector<Fault> cases = {
        {"three bytes in one frame", {}, nothing, {three}, {three}, {}, nullptr},
        {"an empty frame closes an empty block", {}, nothing, {Bytes{}}, {Bytes{}}, {}, nullptr},
        {"noise before the start byte draws nothing",
         withNoise(),
         nothing,
         {three, p626},
         {three, p626},
         {},
         nullptr},
        {"a 626-byte packet in one frame", {}, nothing, {p626}, {p626}, {}, nullptr},
        {"a 4226-byte packet in frames of 2000, 2000 and 226",
         split(Split::FixedSize, 2000),
         nothing,
         {p4226},
         {p4226},
         {},
         nullptr},
        {"frames of random sizes",
         split(Split::Random, 700),
         nothing,
         {p4226, p626, p5119},
         {p4226, p626, p5119},
         {},
         nullptr},
        {"the largest block, 5119 bytes", {}, nothing, {p5119}, {p5119}, {}, nullptr},
        {"a bad checksum on frame 2 of 3 is sent again and completes the block",
         split(Split::FixedSize, 2000),
         [](CarrierSpi& c) { c.badChecksumOnFrame(1); },
         {p4226},
         {p4226},
         {3},
         "Invalid frame CRC\n[error] Frame discarded.  Error status sent to Carrier for resend"},
        {"a payload size of 5121 draws 2",
         {},
         [](CarrierSpi& c) { c.oversizeOnFrame(0); },
         {p626},
         {p626},
         {2},
         "Header Payload size 5121 exceeds GetBufferSize() 5120"},
        {"a failing read draws 4",
         split(Split::FixedSize, 2000),
         [](CarrierSpi& c) { c.failRead(4); },
         {p4226},
         {p4226},
         {4},
         "SPI Data read failure"},
        {"a 5120-byte block draws 6, then the next block completes",
         split(Split::OneFrame, 0, 0, 1),
         nothing,
         {p5120, next},
         {next},
         {6},
         "SPI Overflow: Incomming data packet exceeds buffer size"},
        {"with the line held after the error, 6 goes out twice",
         split(Split::OneFrame, 0, 3, 1),
         nothing,
         {p5120, next},
         {next},
         {6, 6},
         "Frame discarded.  Error status sent to Carrier for resend"},
        {"after a 6 the partial block goes and the next block completes",
         split(Split::FixedSize, 3000, 0, 1),
         nothing,
         {p5500, next},
         {next},
         {6},
         "SPI partial block of 3000 bytes dropped"},
        {"after a lost final frame the next block completes",
         split(Split::FixedSize, 2000),
         [](CarrierSpi& c) { c.loseFinalFrameOfBlock(0); },
         {p4226, next, p626},
         {next, p626},
         {},
         "SPI partial block of 4000 bytes dropped"},
        {"a block whose first frame never came is dropped whole",
         split(Split::FixedSize, 2000),
         [](CarrierSpi& c) { c.loseFirstFrameOfBlock(0); },
         {p4226, next},
         {next},
         {},
         "SPI frame 2 of 3 out of sequence (expected frame 0); dropped"},
        {"a resent frame after the block was dropped does not start a block",
         split(Split::FixedSize, 3000, 0, 3),
         nothing,
         {p5500, next},
         {next},
         {6},
         "SPI frame 1 of 2 out of sequence (expected frame 0); dropped"},
        {"a block of 0 frames never completes",
         split(Split::FixedSize, 2000),
         [](CarrierSpi& c) { c.zeroFrameCountOnBlock(0); },
         {p4226, next},
         {next},
         {},
         "SPI partial block of 4226 bytes dropped"},
    };
    for (const Fault& test : cases) {
        SCOPED_TRACE(test.name);
        LogCapture log;
        CountingSleeper sleeps;
        CarrierSpi carrier(test.options);
        test.setUp(carrier);
        RawDataSource source(carrier, sleeps.sleeper());
        ASSERT_TRUE(source.IsInitialized());
        for (const Bytes& block : test.sent) {
            carrier.queueBlock(block);
        }
        EXPECT_EQ(takeBlocks(source, test.expected.size()), test.expected);
        EXPECT_TRUE(carrier.waitIdle(milliseconds(5000)));
        EXPECT_FALSE(source.IsDataAvailable());
        EXPECT_EQ(carrier.errorBytes(), test.errorBytes);
        if (test.logLine != nullptr) {
            EXPECT_TRUE(log.contains(test.logLine)) << log.text();
        }
        source.Close();
    }
}

TEST(SPIDataFrame, AnOversizedHeaderIsRefusedBeforeAnyPayloadByteIsClocked) {
    CarrierSpi carrier;
    carrier.oversizeOnFrame(0);
    CountingSleeper sleeps;
    RawDataSource source(carrier, sleeps.sleeper());
    carrier.queueBlock(pattern(100, 1));
    ASSERT_EQ(takeBlocks(source, 1).size(), 1u);
    const std::vector<CarrierSpi::Attempt> attempts = carrier.attempts();
    ASSERT_GE(attempts.size(), 2u);
    EXPECT_EQ(attempts[0].error, SPIDataFrame::PayloadSizeTooBig);
    EXPECT_EQ(attempts[0].bytesClocked, 5u);  // start byte and header only
    EXPECT_EQ(attempts[1].error, 0);
}

TEST(SPIDataFrame, AFailedReadWhileHuntingIsAnsweredOnlyAfterTheStartByte) {
    LogCapture log;
    CountingSleeper sleeps;
    CarrierSpi carrier(withNoise());
    carrier.failRead(2);  // in the noise before the frame
    RawDataSource source(carrier, sleeps.sleeper());
    carrier.queueBlock(Bytes{1, 2, 3});
    EXPECT_EQ(takeBlocks(source, 1), (std::vector<Bytes>{Bytes{1, 2, 3}}));
    EXPECT_EQ(carrier.errorBytes(), Bytes{SPIDataFrame::SPI_DriverError});
    const std::vector<CarrierSpi::Attempt> attempts = carrier.attempts();
    ASSERT_EQ(attempts.size(), 2u);
    // The hunt went on to the start byte; the error byte came right after it, not in the noise.
    EXPECT_EQ(attempts[0].error, SPIDataFrame::SPI_DriverError);
    EXPECT_EQ(attempts[0].bytesClocked, 1u);
    EXPECT_EQ(attempts[1].error, 0);
    EXPECT_EQ(log.count("SPI Data read failure"), 1);
    source.Close();
}

// A bus whose every read fails, as a dead driver's would.
class DeadBusCarrier : public CarrierSpi {
  public:
    int Read(uint8_t*, size_t) override { return -EIO; }
};

TEST(SPIDataFrame, ADeadBusDrawsNoErrorByteLeavesHealthClearAndStillStops) {
    LogCapture log;
    CountingSleeper sleeps;
    DeadBusCarrier carrier;
    carrier.queueBlock(Bytes{1, 2, 3});
    RawDataSource source(carrier, sleeps.sleeper());
    // The hunt paces its failed reads like idle looks at the line.
    ASSERT_TRUE(waitFor([&] { return sleeps.idlePolls.load() >= 3; }));
    source.SetHealth(false);
    const int polls = sleeps.idlePolls.load();
    ASSERT_TRUE(waitFor([&] { return sleeps.idlePolls.load() >= polls + 20; }));
    // Still hunting: the check-in sees a stalled thread, the carrier sees no answer.
    EXPECT_FALSE(source.GetHealth());
    EXPECT_EQ(carrier.errorBytes(), Bytes{});
    EXPECT_EQ(log.count("SPI Data read failure"), 1);
    source.Close();
    EXPECT_FALSE(log.contains("did not stop"));
    EXPECT_FALSE(carrier.lineRequested());
    EXPECT_FALSE(carrier.spiOpen());
}

// Reaches the ring's slots, to plant a canary where an overflowing frame would land.
class RingProbe : public RawDataSource {
  public:
    using RawDataSource::RawDataSource;
    uint8_t* slot(int index) { return ppDataBuffer[index]; }
};

TEST(SPIDataFrame, AnOverflowingFrameNeverWritesIntoTheNextSlot) {
    CountingSleeper sleeps;
    CarrierSpi carrier(split(Split::FixedSize, 4000, 0, 1));
    RingProbe source(carrier, sleeps.sleeper());
    const Bytes canary(1500, 0xC3);
    std::copy(canary.begin(), canary.end(), source.slot(1));

    carrier.queueBlock(pattern(5500, 1));  // 4000 + 1500: the second frame overflows
    ASSERT_TRUE(carrier.waitIdle(milliseconds(5000)));
    EXPECT_EQ(carrier.errorBytes(), Bytes{SPIDataFrame::OverflowError});
    EXPECT_TRUE(std::equal(canary.begin(), canary.end(), source.slot(1)));

    // The ring is still in step: the next block goes to slot 0 and is the first handed out.
    carrier.queueBlock(pattern(10, 2));
    ASSERT_EQ(takeBlocks(source, 1), std::vector<Bytes>{pattern(10, 2)});
    EXPECT_TRUE(std::equal(canary.begin(), canary.end(), source.slot(1)));
    source.Close();
}

TEST(SPIDataFrame, WithTheConsumerIdleSevenBlocksWaitAndNoneIsLost) {
    LogCapture log;
    CountingSleeper sleeps;
    CarrierSpi carrier;
    RingProbe source(carrier, sleeps.sleeper());
    std::vector<Bytes> sent;
    for (uint8_t i = 0; i < 9; ++i) {
        sent.push_back(pattern(100 + i, i));
        carrier.queueBlock(sent.back());
    }
    const char* kWarning = "Failed to acquire a SPI data buffer.  QV not keeping up with data influx";
    ASSERT_TRUE(waitFor([&] { return log.count(kWarning) >= 3; })) << log.text();
    EXPECT_TRUE(log.contains("Data overrun: data read is not keeping up with data read"));
    // One warning per 10 ms step while it waits; the eighth block is not read meanwhile. The
    // thread goes on warning: the warnings are counted first, each is before its step.
    const int warned = log.count(kWarning);
    EXPECT_GE(sleeps.retrySteps.load(), warned - 1);
    // The seventh block's frame is not acknowledged by a further read, so the eighth is not offered.
    EXPECT_EQ(carrier.attempts().size(), 7u);
    EXPECT_EQ(source.ComputeFillLevel(), 7u);

    // Waiting for a slot is not a healthy cycle: the flag stays clear.
    source.SetHealth(false);
    const int warnings = log.count(kWarning);
    ASSERT_TRUE(waitFor([&] { return log.count(kWarning) >= warnings + 2; }));
    EXPECT_FALSE(source.GetHealth());

    // Slots 0 to 5 are available; the seventh block comes once a slot is free.
    std::vector<Bytes> taken;
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(source.IsDataAvailable());
        const uint8_t* data = source.GetNextReadBuffer();
        EXPECT_EQ(data, source.slot(i));
        taken.emplace_back(data, data + source.GetReadBufferDataLenth());
    }
    for (const Bytes& block : takeBlocks(source, 3)) {
        taken.push_back(block);
    }
    EXPECT_EQ(taken, sent);
    EXPECT_GE(DataBuffer::GetHightWaterMark(), 7u);
    source.Close();
}

TEST(SPIDataFrame, IdleCyclesSetHealth) {
    CarrierSpi carrier;
    CountingSleeper sleeps;
    RawDataSource source(carrier, sleeps.sleeper());
    source.SetHealth(false);
    EXPECT_TRUE(waitFor([&] { return source.GetHealth(); }));
    source.Close();
}

TEST(SPIDataFrame, CloseEndsEveryWaitOfTheReceiveThread) {
    const char* kRingFull = "Failed to acquire a SPI data buffer";
    struct Case {
        const char* name;
        CarrierSpi::Options options;
        std::function<void(CarrierSpi&)> setUp;
        const char* waitingLog;  // logged once the thread is in the wait
    };
    const std::vector<Case> cases = {
        {"hunting on a line stuck set without 0xA5", {}, [](CarrierSpi& c) { c.stickLine(); }, nullptr},
        {"waiting for a free slot",
         {},
         [](CarrierSpi& c) {
             for (uint8_t i = 0; i < 8; ++i) {
                 c.queueBlock(pattern(10, i));
             }
         },
         kRingFull},
        {"waiting for the line to clear after an error", split(Split::OneFrame, 0, 1 << 30),
         [](CarrierSpi& c) {
             c.badChecksumOnFrame(0);
             c.queueBlock(pattern(10, 1));
         },
         "Frame discarded"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        LogCapture log;
        CountingSleeper sleeps;
        CarrierSpi carrier(test.options);
        test.setUp(carrier);
        RawDataSource source(carrier, sleeps.sleeper());
        if (test.waitingLog != nullptr) {
            ASSERT_TRUE(waitFor([&] { return log.contains(test.waitingLog); }));
        } else {
            ASSERT_TRUE(waitFor([&] { return source.GetHealth(); }));
        }
        source.Close();
        EXPECT_FALSE(log.contains("did not stop"));
        EXPECT_FALSE(carrier.lineRequested());
        EXPECT_FALSE(carrier.spiOpen());
    }
}

TEST(SPIDataFrame, TheLineAlreadySetAtTheStartIsReadBeforeAnyWait) {
    CountingSleeper sleeps;
    CarrierSpi carrier;
    carrier.queueBlock(pattern(626, 1));
    RawDataSource source(carrier, sleeps.sleeper());
    EXPECT_EQ(takeBlocks(source, 1), std::vector<Bytes>{pattern(626, 1)});
    const std::vector<CarrierSpi::Attempt> attempts = carrier.attempts();
    ASSERT_EQ(attempts.size(), 1u);
    // No edge will ever come for a line that was set before the receiver asked for it.
    EXPECT_EQ(attempts[0].lineWaitsBefore, 0);
    source.Close();
}

TEST(SPIDataFrame, IdleItWaitsForTheLineAtMost10MsAtATimeAndDoesNotPoll) {
    LogCapture log;
    CountingSleeper sleeps;
    CarrierSpi carrier;
    RawDataSource source(carrier, sleeps.sleeper());
    ASSERT_TRUE(waitFor([&] { return carrier.lineWaits() >= 3; }));
    EXPECT_EQ(sleeps.idlePolls.load(), 0);
    EXPECT_GT(carrier.longestLineWait(), milliseconds(0));
    EXPECT_LE(carrier.longestLineWait(), milliseconds(10));

    // Asked to stop, it ends after the wait in progress (at most one more, begun just before the
    // request): with no wait longer than 10 ms, that bounds the stop without timing it here.
    const int waits = carrier.lineWaits();
    source.Close();
    EXPECT_LE(carrier.lineWaits(), waits + 1);
    EXPECT_FALSE(log.contains("did not stop"));
    EXPECT_FALSE(carrier.lineRequested());
}

TEST(SPIDataFrame, ALineSetAndClearedBetweenTwoWaitsStartsNoFrame) {
    CountingSleeper sleeps;
    CarrierSpi carrier;
    RawDataSource source(carrier, sleeps.sleeper());
    ASSERT_TRUE(waitFor([&] { return carrier.lineWaits() >= 1; }));
    carrier.pulseLine();
    ASSERT_TRUE(waitFor([&] { return carrier.lineWaitsEndedByPulse() == 1; }));
    const int waits = carrier.lineWaits();
    ASSERT_TRUE(waitFor([&] { return carrier.lineWaits() >= waits + 2; }));
    // Woken by the rise, it read the line clear and went back to waiting: nothing was clocked.
    EXPECT_EQ(carrier.busReads(), 0);
    EXPECT_EQ(carrier.errorBytes(), Bytes{});
    carrier.queueBlock(pattern(100, 2));
    EXPECT_EQ(takeBlocks(source, 1), std::vector<Bytes>{pattern(100, 2)});
    source.Close();
}

// A port whose wait for the line gives a fixed answer.
class WaitAnswerCarrier : public CarrierSpi {
  public:
    explicit WaitAnswerCarrier(int answer) : mAnswer(answer) {}
    int WaitLineSet(std::chrono::milliseconds) override {
        ++mWaits;
        return mAnswer;
    }
    const int mAnswer;
    std::atomic<int> mWaits{0};
};

TEST(SPIDataFrame, APortThatCannotWaitForTheLineIsPolled) {
    struct Case {
        const char* name;
        int answer;
        bool askedOnce;        // the receiver stops asking
        bool pollsEvery100Us;  // else it sleeps the wait's 10 ms
    };
    const std::vector<Case> cases = {
        {"no edge events: the 100 us poll from then on", -EOPNOTSUPP, true, true},
        {"a failing wait: 10 ms before the next look", -EIO, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        CountingSleeper sleeps;
        WaitAnswerCarrier carrier(test.answer);
        RawDataSource source(carrier, sleeps.sleeper());
        ASSERT_TRUE(waitFor([&] { return sleeps.idlePolls.load() + sleeps.retrySteps.load() >= 5; }));
        carrier.queueBlock(pattern(626, 3));
        EXPECT_EQ(takeBlocks(source, 1), std::vector<Bytes>{pattern(626, 3)});
        source.Close();
        if (test.askedOnce) {
            EXPECT_EQ(carrier.mWaits.load(), 1);
        } else {
            EXPECT_GE(carrier.mWaits.load(), 5);
        }
        EXPECT_EQ(sleeps.idlePolls.load() > 0, test.pollsEvery100Us);
        EXPECT_EQ(sleeps.retrySteps.load() > 0, !test.pollsEvery100Us);
    }
}

// A bus read that blocks until the test lets it go, as a hung driver would.
class HangingCarrier : public CarrierSpi {
  public:
    int Read(uint8_t* data, size_t length) override {
        std::unique_lock<std::mutex> lock(mMutex);
        mEntered = true;
        mChanged.notify_all();
        mChanged.wait(lock, [this] { return mReleased; });
        lock.unlock();
        return CarrierSpi::Read(data, length);
    }
    void waitEntered() {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, std::chrono::seconds(5), [this] { return mEntered; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }

  private:
    std::mutex mMutex;  // guards mEntered and mReleased
    std::condition_variable mChanged;
    bool mEntered = false;
    bool mReleased = false;
};

TEST(SPIDataFrame, CloseGivesUpOnAHungThreadAndLeavesLineAndDeviceAllocated) {
    LogCapture log;
    HangingCarrier carrier;
    carrier.queueBlock(Bytes{1});
    {
        CountingSleeper sleeps;
        RawDataSource source(carrier, sleeps.sleeper());
        carrier.waitEntered();
        source.Close();
        EXPECT_TRUE(log.contains("SPI receive thread did not stop within 1000 ms")) << log.text();
        EXPECT_TRUE(carrier.lineRequested());
        EXPECT_TRUE(carrier.spiOpen());
        carrier.release();
    }
    // The destructor waited for the thread and freed both.
    EXPECT_FALSE(carrier.lineRequested());
    EXPECT_FALSE(carrier.spiOpen());
}

TEST(SPIDataFrameDeathTest, TheDestructorEndsTheProcessRatherThanFreeUnderAHungThread) {
    // The default style forks without exec, which the emulated run also allows; death test
    // suites run first, before any test has left a thread behind.
    EXPECT_DEATH(
        {
            HangingCarrier carrier;
            carrier.queueBlock(Bytes{1});
            CountingSleeper sleeps;
            RawDataSource source(carrier, sleeps.sleeper());
            carrier.waitEntered();
        },
        "SPI receive thread did not stop within 1000 ms; ending the process");
}

}  // namespace
}  // namespace Kelvane::test
