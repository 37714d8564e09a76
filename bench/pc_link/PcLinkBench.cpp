// The PC link's own work per frame, beside the floor of copying the same bytes with memcpy:
//   receive: frames per second through the frame reader (check, copy into a record, queue),
//            fed in 64 KiB reads, against memcpy of the same stream in the same reads;
//   send:    272- and 818-byte weld reports serialised, framed and queued per second, against
//            memcpy of the same bodies.
//
//   bench_pc_link [--short] [seconds per figure]     (default 1; --short: 0.05)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "KelvaneQuorvantine/PcFrame.h"
#include "KelvaneQuorvantine/PcSendQueue.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/PrePackedMessages.h"
#include "ShortRun.h"

namespace {

using Clock = std::chrono::steady_clock;
using Quorvantine::quorvantine_msg;

// The empty asm emits no instruction, but it takes the pointer and clobbers memory, so the
// compiler must assume the bytes behind it are read. Without it, a copy whose result nobody uses
// could be optimised away.
inline void fence(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs `round` (which handles `perRound` items) until `seconds` pass; items per second.
template <typename Round>
double rate(double seconds, long perRound, Round round) {
    long items = 0;
    const auto start = Clock::now();
    // The clock is read once per round, not per item, which keeps its cost out of the figure. At
    // least one round runs, however small `seconds` is.
    do {
        round();
        items += perRound;
    } while (secondsSince(start) < seconds);
    // The elapsed time is taken again here, so the last round's overrun past `seconds` counts
    // along with its items.
    return items / secondsSince(start);
}

// The ratio is floor over ours, so it says how many times slower the link is: 1,000,000 /s against
// a memcpy of 4,000,000 /s prints 4.00.
void print(const char* what, double ours, double floor) {
    std::printf("%-44s %12.0f /s   memcpy %12.0f /s   ratio %.2f\n", what, ours, floor, floor / ours);
}

std::vector<uint8_t> streamOf(size_t bodySize, long frames) {
    std::vector<uint8_t> body(bodySize);
    for (size_t i = 0; i < body.size(); ++i) {
        // The cast keeps the low byte, so index 37 gives 259 - 256 = 3. As 7 is odd, the pattern
        // repeats only after 256 bytes.
        body[i] = static_cast<uint8_t>(i * 7);
    }
    const auto frame = Quorvantine::FrameNewFormatMessage(0, 0x20, body.data(), body.size());
    std::vector<uint8_t> stream;
    stream.reserve(frame.size() * static_cast<size_t>(frames));
    for (long i = 0; i < frames; ++i) {
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    return stream;
}

void benchReceive(double seconds, size_t bodySize) {
    constexpr long kFrames = 4096;
    constexpr size_t kRead = 64 * 1024;
    const std::vector<uint8_t> stream = streamOf(bodySize, kFrames);
    std::deque<std::shared_ptr<quorvantine_msg>> queue;
    const double ours = rate(seconds, kFrames, [&] {
        // A new reader each round, so nothing carries over from the previous pass over the stream.
        Quorvantine::PcFrameReader reader;
        long taken = 0;
        for (size_t at = 0; at < stream.size(); at += kRead) {
            reader.feed(stream.data() + at, std::min(kRead, stream.size() - at));
            // One read holds many frames and may end inside one, so frames are drawn until the
            // reader has no complete one to give. Any other verdict also ends the loop, and the
            // count below then comes up short.
            for (;;) {
                // Allocated for each attempt, including the last one of a read that yields no
                // frame, so that cost is part of the figure.
                auto record = std::make_shared<quorvantine_msg>();
                if (reader.next(*record) != Quorvantine::PcFrameReader::Verdict::Frame) {
                    break;
                }
                queue.push_back(std::move(record));
                // The main loop drains the queue as fast as frames come.
                if (queue.size() >= 64) {
                    taken += static_cast<long>(queue.size());
                    queue.clear();
                }
            }
        }
        // Picks up what is left below the threshold of 64. With all 4096 frames read this adds 0,
        // since 4096 is 64 times 64.
        taken += static_cast<long>(queue.size());
        queue.clear();
        // The rate credits kFrames per round whatever was read, so a short count must end the run.
        if (taken != kFrames) {
            std::fprintf(stderr, "read %ld of %ld frames\n", taken, kFrames);
            std::exit(1);
        }
    });
    std::vector<uint8_t> copy(kRead);
    const double floor = rate(seconds, kFrames, [&] {
        for (size_t at = 0; at < stream.size(); at += kRead) {
            std::memcpy(copy.data(), stream.data() + at, std::min(kRead, stream.size() - at));
            fence(copy.data());
        }
    });
    char what[64];
    std::snprintf(what, sizeof what, "receive: %zu-byte bodies, frames", bodySize);
    print(what, ours, floor);
}

void benchSend(double seconds, size_t bodySize) {
    constexpr long kPerRound = 1024;
    std::vector<uint8_t> body(bodySize, 0x5A);
    Quorvantine::QuorvantineMessage_WeldReport message(static_cast<uint16_t>(bodySize), body.data());
    Quorvantine::PcSendQueue queue(1024 * 1024 * 1024);
    const double ours = rate(seconds, kPerRound, [&] {
        for (long i = 0; i < kPerRound; ++i) {
            quorvantine_msg record;
            message.SerializeTo_RawMessageBuffer(&record);
            queue.push(Quorvantine::FrameNewFormatMessage(72, message.GetMessageType(), record.body.get(),
                                                          record.message_len));
        }
        std::vector<uint8_t> frame;
        while (queue.take(frame)) {
            fence(frame.data());
            queue.done(frame.size());
        }
    });
    std::vector<uint8_t> copy(bodySize);
    // Only the bodies are copied here, without frame headers; one copy counts as one message.
    const double floor = rate(seconds, kPerRound, [&] {
        for (long i = 0; i < kPerRound; ++i) {
            std::memcpy(copy.data(), body.data(), bodySize);
            fence(copy.data());
        }
    });
    char what[64];
    std::snprintf(what, sizeof what, "send: %zu-byte messages framed and queued", bodySize);
    print(what, ours, floor);
}

}  // namespace

int main(int argc, char* argv[]) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    // A number on the command line wins over the short form's default. Text that atof cannot read
    // becomes 0 and ends in the usage message.
    const double seconds = argc > 1 ? std::atof(argv[1]) : brief ? 0.05 : 1.0;
    if (seconds <= 0) {
        std::fprintf(stderr, "usage: bench_pc_link [seconds per figure]\n");
        return 2;
    }
    benchReceive(seconds, 240);
    benchReceive(seconds, 818);
    benchSend(seconds, 272);
    benchSend(seconds, 818);
    return 0;
}
