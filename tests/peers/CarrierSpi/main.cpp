// carrier_spi: plays a weld-stream file, or one generated weld, as the carrier board's SPI
// raw-data stream, served on a Unix socket for a receiver built with the test seams
// (KELVANE_SPI_SOCKET=<socket>).
//
//   carrier_spi [--full-speed] [--clear-delay N] [--frame-size N] [--random-frames] <socket> <file>
//   carrier_spi [options] --weld <seconds> --rate 1k|10k [--waveform profile|constant|pulse|dips]
//               [--seed N] <socket>
//   carrier_spi [options] --script <weld file> --origin-unix-us N [--every SECONDS] [--rate 1k|10k]
//               <socket>
//
// --script plays the welds of machine_simulator --weld <weld file> --every SECONDS along with it:
// the same arcs, on the weld clock whose start the simulator prints ("weld clock origin unix-us
// N"), as one packet a tenth (1 kHz by default) until stopped.
//
// A generated weld is one raw-data packet a tenth, 100 ms apart, indices 1, 2, ... and 0xFFFF
// last; the waveform is the bridge's simulation profile by default.
//
// Playing starts when the receiver requests its line; blocks go out at their times in the file
// (--full-speed: at once), cut into frames of --frame-size bytes (default: one frame a block).
// Prints "played <n> blocks" once every block was taken, then serves until SIGINT or SIGTERM.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "CarrierSpi.h"
#include "CarrierSpiServer.h"
#include "RawPacketWriter.h"
#include "ScriptedWeldPlayer.h"
#include "WeldStreamFile.h"

using namespace Kelvane::test;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: carrier_spi [--full-speed] [--clear-delay N] [--frame-size N] [--random-frames] "
                 "<socket> <file>\n"
                 "       carrier_spi [options] --weld <seconds> --rate 1k|10k "
                 "[--waveform profile|constant|pulse|dips] [--seed N] <socket>\n"
                 "       carrier_spi [options] --script <weld file> --origin-unix-us N [--every SECONDS] "
                 "[--rate 1k|10k] <socket>\n");
    return 2;
}

// The packets of one weld, a tenth apart, as weld-stream records.
std::vector<WeldStreamRecord> generateWeld(int seconds, carrierspi::Rate rate, const std::string& waveform,
                                           uint32_t seed) {
    using namespace carrierspi;
    const int tenths = seconds * 10;
    const std::vector<uint16_t> indices = weldIndices(tenths, 1);
    WaveformOptions options;
    options.seed = seed;
    options.shape = waveform == "pulse" ? Waveform::Pulse
                    : waveform == "dips" ? Waveform::ShortCircuitDips
                                         : Waveform::Constant;
    WaveformWeld weld(rate, options);
    std::vector<WeldStreamRecord> records;
    for (int i = 0; i < tenths; ++i) {
        const RawTenth tenth =
            waveform == "profile" ? simulationProfile(rate, 1, indices[i]) : weld.tenth(i, 1, indices[i]);
        WeldStreamRecord record;
        record.timeMs = static_cast<uint32_t>(100 * i);
        record.kind = WeldStreamRecord::kSpiBlock;
        record.bytes = writePacket(rate, tenth);
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace

int main(int argc, char** argv) {
    CarrierSpi::Options options;
    bool fullSpeed = false;
    long weldSeconds = 0;
    std::string rate, waveform = "profile";
    uint32_t seed = 1;
    std::optional<WeldScript> script;
    long long originUs = -1;
    double everySeconds = 0;
    int arg = 1;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        const std::string name = argv[arg];
        if (name == "--full-speed") {
            fullSpeed = true;
        } else if (name == "--random-frames") {
            options.split = carrierspi::Split::Random;
        } else if (name == "--weld" && arg + 1 < argc) {
            weldSeconds = std::strtol(argv[++arg], nullptr, 10);
            if (weldSeconds < 1 || weldSeconds > 6553) {  // the index stays below 0xFFFF
                return usage();
            }
        } else if (name == "--script" && arg + 1 < argc) {
            std::ifstream file(argv[++arg]);
            std::string error = "cannot read the file";
            script = file ? parseWeldScript(std::string(std::istreambuf_iterator<char>(file), {}), &error)
                          : std::nullopt;
            if (!script) {
                std::fprintf(stderr, "carrier_spi: --script %s: %s\n", argv[arg], error.c_str());
                return 2;
            }
        } else if (name == "--origin-unix-us" && arg + 1 < argc) {
            originUs = std::strtoll(argv[++arg], nullptr, 10);
        } else if (name == "--every" && arg + 1 < argc) {
            char* end = nullptr;
            everySeconds = std::strtod(argv[++arg], &end);
            if (end == argv[arg] || *end != '\0' || !(everySeconds > 0) || everySeconds > 1e6) {
                return usage();
            }
        } else if (name == "--rate" && arg + 1 < argc) {
            rate = argv[++arg];
        } else if (name == "--waveform" && arg + 1 < argc) {
            waveform = argv[++arg];
        } else if (name == "--seed" && arg + 1 < argc) {
            seed = static_cast<uint32_t>(std::strtoul(argv[++arg], nullptr, 10));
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
    std::vector<WeldStreamRecord> records;
    if (script) {
        if (argc - arg != 1 || originUs < 0 || weldSeconds > 0 || (!rate.empty() && rate != "1k" && rate != "10k")) {
            return usage();
        }
        script->every1us = static_cast<uint64_t>(everySeconds * 1e6);
    } else if (originUs >= 0 || everySeconds > 0) {
        return usage();
    } else if (weldSeconds > 0) {
        const bool knownWaveform =
            waveform == "profile" || waveform == "constant" || waveform == "pulse" || waveform == "dips";
        if (argc - arg != 1 || (rate != "1k" && rate != "10k") || !knownWaveform) {
            return usage();
        }
        records = generateWeld(static_cast<int>(weldSeconds),
                               rate == "1k" ? carrierspi::Rate::k1kHz : carrierspi::Rate::k10kHz, waveform, seed);
    } else {
        if (argc - arg != 2 || !rate.empty()) {
            return usage();
        }
        std::string error;
        if (!readWeldStream(argv[arg + 1], records, error)) {
            std::fprintf(stderr, "carrier_spi: %s\n", error.c_str());
            return 1;
        }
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

    if (script) {
        const auto origin = std::chrono::system_clock::time_point(std::chrono::microseconds(originUs));
        ScriptedWeldPlayer player(carrier, rate == "10k" ? carrierspi::Rate::k10kHz : carrierspi::Rate::k1kHz,
                                  *script, origin);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        return 0;
    }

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
