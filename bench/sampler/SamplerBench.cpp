// Time per trace sample of the weld-data sampler, beside the floor: writing the same state
// file texts durably in place (open, write, fsync, close, rename, fsync of the directory) and
// nothing else. On a RAM file system (/dev/shm) the syncs cost nothing and the ratio shows
// the sampler's own work: accumulating, encoding and printing the state.
//
//   bench_sampler [directory] [welds]     (default: $TMPDIR or /tmp, 3)
//
// Each weld is one start and 200 samples of 100 ms, one full trace body cycle, so the state
// file grows from a few hundred bytes to 200 pending rows as it does on the device.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Common/Helper/FileReplacement.h"
#include "Sampler.h"

namespace {

using Clock = std::chrono::steady_clock;

class NullUploader : public KelvaneVIRN::CloudUploader {
  public:
    int TransmitData(KelvaneVIRN::KelvaneVIRNDataBody*, bool, unsigned int) override { return 0; }
    int TransmitEvent(KelvaneVIRN::KelvaneVIRNDataBody*, bool, unsigned int) override { return 0; }
    void setMessageSerial(unsigned int) override {}
    unsigned int newMessageSerial() override { return 0; }
};

class NullKeepAlive : public KelvaneVIRN::KeepAliveControl {
  public:
    void DelayKeepAlive() override {}
    int get_ttl() override { return 10; }
    void forceTimeSync() override {}
    bool isConnectedBetweenCycles() override { return true; }
};

constexpr int kSamplesPerWeld = 200;

Kelvane::DateTime at(int64_t ms) {
    return Kelvane::DateTime(Kelvane::Timespec64(ms / 1000, static_cast<int32_t>(ms % 1000) * 1000000),
                             false);
}

std::string readAll(const std::string& path) {
    std::string text;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            text.append(chunk, n);
        }
        std::fclose(file);
    }
    return text;
}

// Runs the welds; returns the seconds spent in accept_weldData, and collects the state file
// after each sample when `texts` is given (outside the timed calls).
double runWelds(const std::string& path, int welds, std::vector<std::string>* texts) {
    NullUploader uploader;
    NullKeepAlive keepalive;
    ::unlink(path.c_str());
    Sampler sampler(&uploader, &keepalive, path);
    double seconds = 0;
    for (int w = 0; w < welds; ++w) {
        Kelvane::WeldTriggerStart start;
        start.setId("bench-weld");
        start.set_timestamp(at(1750000000000));
        start.set_samplePeriodus(100000);
        start.set_messageSerial(1);
        sampler.accept_startWeld(&start);
        for (int i = 0; i < kSamplesPerWeld; ++i) {
            Kelvane::WeldTraceData sample;
            sample.set_sequence(i);
            sample.set_timestamp(at(1750000000100 + 100 * i));
            Kelvane::WeldTraceDataPoint& point = sample.get_data();
            point.set_amps(200.123 + i);
            point.set_volts(21.456);
            point.set_wfs(310.5);
            point.set_gas(35.25);
            point.set_heat(4321.75);
            const auto begin = Clock::now();
            if (sampler.accept_weldData(&sample) != 0) {
                std::fprintf(stderr, "sample %d of weld %d not taken\n", i, w);
                std::exit(1);
            }
            seconds += std::chrono::duration<double>(Clock::now() - begin).count();
            if (texts != nullptr) {
                texts->push_back(readAll(path));
            }
        }
        Kelvane::WeldTriggerEnd end;
        end.set_timestamp(at(1750000030000));
        end.set_messageSerial(2);
        sampler.accept_endWeld(&end);
    }
    return seconds;
}

double runFloor(const std::string& dir, const std::string& path, const std::vector<std::string>& texts) {
    const std::string temporary = path + ".floor";
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto begin = Clock::now();
    for (const std::string& text : texts) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0 ||
            ::fsync(dirFd) != 0) {
            std::perror("floor");
            std::exit(1);
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    ::close(dirFd);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string dir = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
    const int welds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string path = dir + "/bench_sampler_" + std::to_string(::getpid()) + ".nv";

    std::vector<std::string> texts;
    runWelds(path, 1, &texts);  // warm-up, and the texts the floor writes
    const double samplerSeconds = runWelds(path, welds, nullptr);
    std::vector<std::string> floorTexts;
    for (int w = 0; w < welds; ++w) {
        floorTexts.insert(floorTexts.end(), texts.begin(), texts.end());
    }
    const double floorSeconds = runFloor(dir, path, floorTexts);
    ::unlink(path.c_str());

    const double samples = static_cast<double>(welds) * kSamplesPerWeld;
    size_t largest = 0;
    for (const std::string& text : texts) {
        largest = text.size() > largest ? text.size() : largest;
    }
    std::printf("state file %zu to %zu bytes over %d samples per weld, %d welds, in %s\n",
                texts.front().size(), largest, kSamplesPerWeld, welds, dir.c_str());
    std::printf("sampler: %.1f us per sample\n", samplerSeconds / samples * 1e6);
    std::printf("floor (same bytes written, synced, renamed, directory synced): %.1f us per sample\n",
                floorSeconds / samples * 1e6);
    std::printf("ratio: %.2f\n", samplerSeconds / floorSeconds);
    return 0;
}
