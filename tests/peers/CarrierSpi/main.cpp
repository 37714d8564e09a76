// carrier_spi: plays a weld-stream file as the carrier board's SPI raw-data stream, served on a
// Unix socket for a receiver built with the test seams (KELVANE_SPI_SOCKET=<socket>).
//
//   carrier_spi [--full-speed] [--clear-delay N] [--frame-size N] [--random-frames] <socket> <file>
//
// Playing starts when the receiver requests its line; blocks go out at their times in the file
// (--full-speed: at once), cut into frames of --frame-size bytes (default: one frame a block).
// Prints "played <n> blocks" once every block was taken, then serves until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "CarrierSpi.h"
#include "CarrierSpiServer.h"
#include "WeldStreamFile.h"

using namespace Kelvane::test;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: carrier_spi [--full-speed] [--clear-delay N] [--frame-size N] [--random-frames] "
                 "<socket> <file>\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CarrierSpi::Options options;
    bool fullSpeed = false;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        const std::string name = argv[arg];
        if (name == "--full-speed") {
            fullSpeed = true;
        } else if (name == "--random-frames") {
            options.split = carrierspi::Split::Random;
        } else if ((name == "--clear-delay" || name == "--frame-size") && arg + 1 < argc) {
            const long value = std::strtol(argv[++arg], nullptr, 10);
            if (value < 0 || value > 5120) {
                return usage();
            }
            if (name == "--clear-delay") {
                options.clearDelay = static_cast<int>(value);
            } else {
                options.frameSize = static_cast<size_t>(value);
                if (options.split == carrierspi::Split::OneFrame) {
                    options.split = carrierspi::Split::FixedSize;
                }
            }
        } else {
            return usage();
        }
    }
    if (argc - arg != 2) {
        return usage();
    }
    std::vector<WeldStreamRecord> records;
    std::string error;
    if (!readWeldStream(argv[arg + 1], records, error)) {
        std::fprintf(stderr, "carrier_spi: %s\n", error.c_str());
        return 1;
    }

    // Signals are taken by sigwait below, not by a handler.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CarrierSpi carrier(options);
    CarrierSpiServer server(carrier, argv[arg]);
    if (!server.listening()) {
        std::fprintf(stderr, "carrier_spi: cannot serve on %s\n", argv[arg]);
        return 1;
    }
    std::printf("serving %s\n", argv[arg]);
    std::fflush(stdout);

    std::thread player([&] {
        using Clock = std::chrono::steady_clock;
        while (!carrier.lineRequested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        const Clock::time_point start = Clock::now();
        int blocks = 0;
        for (const WeldStreamRecord& record : records) {
            if (record.kind != WeldStreamRecord::kSpiBlock) {
                continue;
            }
            if (!fullSpeed) {
                std::this_thread::sleep_until(start + std::chrono::milliseconds(record.timeMs));
            }
            carrier.queueBlock(record.bytes);
            ++blocks;
        }
        while (!carrier.waitIdle(std::chrono::milliseconds(100))) {
        }
        std::printf("played %d blocks\n", blocks);
        std::fflush(stdout);
    });
    player.detach();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    return 0;
}
