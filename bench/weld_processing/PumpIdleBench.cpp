// The weld data pump's main-loop pass while a weld's end record is awaited and never comes (a
// module gone after the carrier's last packet): the CPU seconds the passing thread spends per
// second, waiting on the receiver's record event, beside its floor (passes with no weld at all)
// and the same passes pausing 100 us.
//
//   bench_weld_pump_idle [--short] [seconds per run]     (default 3; --short: 0.3)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

#include "KelvaneQuorvantine/WeldDataPump.h"
#include "KelvaneQuorvantine/WeldProcessing.h"
#include "ModuleWeldDataReceiver.h"
#include "ShortRun.h"
#include "ThreadCpu.h"

namespace {

using Kelvane::bench::cpuPerSecond;

class Receiver : public Kelvane::ModuleWeldDataReceiver {};

// A short weld's packets (zero samples), then nothing.
class Blocks : public RawBlockSource {
  public:
    Blocks() {
        for (uint16_t index : {1, 2, 3, 4, 5, 0xFFFF}) {
            std::vector<uint8_t> block(626, 0);
            block[2] = static_cast<uint8_t>(index & 0xFF);
            block[3] = static_cast<uint8_t>(index >> 8);
            mBlocks.push_back(block);
        }
    }
    bool IsDataAvailable() override { return !mBlocks.empty(); }
    const uint8_t* GetNextReadBuffer() override {
        mCurrent = mBlocks.front();
        mBlocks.pop_front();
        return mCurrent.data();
    }
    uint32_t GetReadBufferDataLenth() override { return static_cast<uint32_t>(mCurrent.size()); }

  private:
    std::deque<std::vector<uint8_t>> mBlocks;
    std::vector<uint8_t> mCurrent;
};

enum class Pass { NoWeld, OnTheEvent, Pausing };

// CPU seconds per second of passes for `seconds`, with a weld's end awaited throughout unless
// there is no weld at all.
double run(double seconds, Pass kind) {
    const bool onTheEvent = kind != Pass::Pausing;
    Receiver receiver;
    WeldProcessing processing;
    processing.SetReceiver(&receiver);
    Blocks blocks;
    WeldDataPump::Collaborators c;
    c.source = &blocks;
    c.receiver = &receiver;
    c.processing = &processing;
    c.monotonicNow = [] { return Kelvane::DateTime::Now(CLOCK_MONOTONIC); };
    c.wallNow = [] { return Kelvane::DateTime::Now(CLOCK_REALTIME); };
    c.sleep = [](std::chrono::microseconds pause) { std::this_thread::sleep_for(pause); };
    if (onTheEvent) {
        c.awaitRecord = [&receiver](uint64_t seen, std::chrono::microseconds pause) {
            receiver.WaitForWeldRecord(seen, pause);
        };
    } else {
        c.awaitRecord = [](uint64_t, std::chrono::microseconds) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        };
    }
    WeldDataPump pump(c);
    if (kind == Pass::NoWeld) {
        while (blocks.IsDataAvailable()) {
            blocks.GetNextReadBuffer();
        }
    }
    receiver.SetWeldData(Kelvane::WeldTriggerStart());
    while (pump.RunSpiSection()) {
    }
    if (kind != Pass::NoWeld && !pump.AreEndMetricsPending()) {
        std::fprintf(stderr, "the weld did not end\n");
        std::exit(1);
    }
    long passes = 0;
    const double cpu = cpuPerSecond(seconds, [&] {
        pump.RunSpiSection();
        ++passes;
    });
    const char* names[] = {"idle, no weld", "waiting on the record event", "pausing 100 us"};
    std::printf("  %-28s %8.0f passes/s  %.4f CPU s/s\n", names[static_cast<int>(kind)], passes / seconds,
                cpu);
    return cpu;
}

}  // namespace

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : brief ? 0.3 : 3.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_weld_pump_idle [--short] [seconds per run]\n");
        return 2;
    }
    std::printf("weld data pump, end record awaited, %.1f s each:\n", seconds);
    const double idle = run(seconds, Pass::NoWeld);
    const double event = run(seconds, Pass::OnTheEvent);
    const double spin = run(seconds, Pass::Pausing);
    std::printf("  awaiting on the event / idle: %.2f, / pausing 100 us: %.3f\n",
                idle > 0 ? event / idle : 0.0, spin > 0 ? event / spin : 0.0);
    return 0;
}
