// The SPI raw-data receive loop on the calling thread. The input's first 8 bytes are the
// flow-control line, one bit per look at it (repeating); the rest is what the bus clocks in. The
// loop ends when the bus has nothing more. Every error byte must be one the receiver defines, and
// every block handed out must fit its slot.

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "FuzzSupport.h"
#include "SPIDataFrame.h"

namespace {

constexpr size_t kLineBytes = 8;

class InputPort : public SpiGpioPort {
public:
    InputPort(const uint8_t* data, size_t size) {
        for (size_t i = 0; i < kLineBytes && i < size; ++i) {
            mLine |= uint64_t{data[i]} << (8 * i);
        }
        mData = data + (size < kLineBytes ? size : kLineBytes);
        mLeft = size < kLineBytes ? 0 : size - kLineBytes;
        // Enough looks at the line to go through the input, and bounded when the line stays clear.
        mLookBudget = 256 + 16 * size;
    }
    void attach(SPIDataFrame* frame) { mFrame = frame; }

    int RequestInputLine(uint32_t) override { return 0; }
    int ReadLine() override {
        if (mLeft == 0 || --mLookBudget == 0) {
            mFrame->RequestStop();
            return 0;
        }
        const int value = static_cast<int>(mLine >> (mLooks++ % 64) & 1);
        return value;
    }
    void FreeLine() override {}
    int OpenSpi(uint32_t, uint32_t) override { return 0; }
    int SetMode(const SpiMode&) override { return 0; }
    int SetBitsPerWord(uint8_t) override { return 0; }
    int SetSpeedHz(uint32_t) override { return 0; }
    int Read(uint8_t* data, size_t length) override {
        if (mLeft < length) {
            mLeft = 0;
            mFrame->RequestStop();
            return -5;
        }
        for (size_t i = 0; i < length; ++i) {
            data[i] = mData[i];
        }
        mData += length;
        mLeft -= length;
        return 0;
    }
    int Write(const uint8_t* data, size_t length) override {
        for (size_t i = 0; i < length; ++i) {
            const uint8_t error = data[i];
            if (error != SPIDataFrame::PayloadSizeTooBig && error != SPIDataFrame::InvalidCRC &&
                error != SPIDataFrame::SPI_DriverError && error != SPIDataFrame::OverflowError) {
                std::abort();
            }
        }
        return 0;
    }
    void CloseSpi() override {}

private:
    uint64_t mLine = 0;
    uint64_t mLooks = 0;
    size_t mLookBudget = 0;
    const uint8_t* mData = nullptr;
    size_t mLeft = 0;
    SPIDataFrame* mFrame = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    // The receiver's console lines would drown the fuzzer's own output.
    static const bool quiet = std::freopen("/dev/null", "w", stdout) != nullptr;
    (void)quiet;

    InputPort port(data, size);
    SPIDataFrame* frame = nullptr;
    size_t waits = 0;
    // Each wait is also a turn of the consumer, which takes whatever block is ready.
    auto consumer = [&frame, &waits, size](std::chrono::microseconds) {
        if (++waits > 256 + 16 * size) {
            frame->RequestStop();
        }
        if (frame->IsDataAvailable()) {
            frame->GetNextReadBuffer();
            if (frame->GetReadBufferDataLenth() >= SPIDataFrame::kBufferSize) {
                std::abort();
            }
        }
    };
    auto owned = std::make_unique<SPIDataFrame>(port, consumer);
    frame = owned.get();
    port.attach(frame);
    if (frame->Init() != 0) {
        std::abort();
    }
    frame->RxThread();
    frame->ComputeFillLevel();
    return 0;
}
