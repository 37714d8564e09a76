// Time per trace sample of the weld-data sampler, beside the floor: writing the same state
// file texts durably in place (open, write, fsync, close, rename, fsync of the directory) and
// nothing else. On a RAM file system (/dev/shm) the syncs cost nothing and the ratio shows
// the sampler's own work: accumulating, encoding and printing the state.
//
// Then a weld's records (start, samples, end) through the sampler and the web client's batch
// file, each body appended and synced before it counts as stored, beside the floor of the same
// bytes: each record's state file written durably in place and each body appended and synced
// (the directory too where the append created the file).
//
//   bench_sampler [--short] [directory] [welds]     (default: $TMPDIR or /tmp, 3; --short: /dev/shm, 2)
//
// Each weld of the first part is one start and 200 samples of 100 ms, one full trace body cycle,
// so the state file grows from a few hundred bytes to 200 pending rows as it does on the device.
// Each weld of the second is one start, 150 samples and the end: its three bodies stay below the
// size at which the batch is posted (the batch file is removed between welds, as a post does).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BatchFile.h"
#include "FileReplacement.h"
#include "KelvaneWebInterface.h"
#include "Sampler.h"
#include "ShortRun.h"
#include "SystemPaths.h"

namespace {

using Clock = std::chrono::steady_clock;

class NullUploader : public KelvaneVIRN::CloudUploader {
  public:
    int TransmitData(KelvaneVIRN::KelvaneVIRNDataBody*, bool, unsigned int) override { return 0; }
    int TransmitEvent(KelvaneVIRN::KelvaneVIRNDataBody*, bool, unsigned int) override { return 0; }
    void setMessageSerial(unsigned int) override {}
    std::optional<unsigned int> newMessageSerial() override { return std::nullopt; }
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

// Welds as KelvaneModule and the repository make them: each start has its own time and tag (the
// module counts its welds), its samples and its end name it by both, and every record has a
// serial of its own from the repository's counter, the end two (the one below is its last
// rows').
class WeldMaker {
  public:
    Kelvane::WeldTriggerStart start() {
        ++mTag;
        mStartMs += 60000;
        Kelvane::WeldTriggerStart start;
        start.setId("bench-weld-" + std::to_string(mTag));
        start.set_tag(mTag);
        start.set_timestamp(at(mStartMs));
        start.set_samplePeriodus(100000);
        start.set_messageSerial(++mSerial);
        return start;
    }

    // Sample i of the weld: 100 ms apart, figures with the decimals the machine gives.
    Kelvane::WeldTraceData sample(int i) {
        Kelvane::WeldTraceData sample;
        sample.set_sequence(i);
        sample.set_timestamp(at(mStartMs + 100 * (i + 1)));
        Kelvane::WeldTraceDataPoint& point = sample.get_data();
        point.set_amps(200.123 + i);
        point.set_volts(21.456);
        point.set_wfs(310.5);
        point.set_gas(35.25);
        point.set_heat(4321.75);
        sample.set_tag(mTag);
        sample.set_startTimestamp(at(mStartMs));
        sample.set_messageSerial(++mSerial);
        return sample;
    }

    Kelvane::WeldTriggerEnd end(int samples) {
        Kelvane::WeldTriggerEnd end;
        end.set_timestamp(at(mStartMs + 100 * (samples + 1)));
        end.set_tag(mTag);
        end.set_startTimestamp(at(mStartMs));
        mSerial += 2;
        end.set_messageSerial(mSerial);
        return end;
    }

  private:
    int32_t mTag = 0;
    int64_t mStartMs = 1750000000000;
    unsigned mSerial = 0;
};

// Ends the run when the sampler did not take a record (sample `i`, or the start or end when -1),
// or left the weld in the wrong state.
void expectTaken(int result, const Sampler& sampler, SamplerState after, const char* what, int i, int weld) {
    if (result != 0 || sampler.getState() != after) {
        const std::string record = i >= 0 ? what + (" " + std::to_string(i)) : what;
        std::fprintf(stderr, "%s of weld %d not taken (result %d, state %d)\n", record.c_str(), weld, result,
                     static_cast<int>(sampler.getState()));
        std::exit(1);
    }
}

// Runs the welds; returns the seconds spent in accept_weldData, and collects the state file
// after each sample when `texts` is given (outside the timed calls).
double runWelds(const std::string& path, int welds, std::vector<std::string>* texts) {
    NullUploader uploader;
    NullKeepAlive keepalive;
    ::unlink(path.c_str());
    Sampler sampler(&uploader, &keepalive, path);
    WeldMaker maker;
    double seconds = 0;
    for (int w = 0; w < welds; ++w) {
        Kelvane::WeldTriggerStart start = maker.start();
        expectTaken(sampler.accept_startWeld(&start), sampler, Welding, "start", -1, w);
        for (int i = 0; i < kSamplesPerWeld; ++i) {
            Kelvane::WeldTraceData sample = maker.sample(i);
            const auto begin = Clock::now();
            const int result = sampler.accept_weldData(&sample);
            seconds += std::chrono::duration<double>(Clock::now() - begin).count();
            expectTaken(result, sampler, Welding, "sample", i, w);
            if (texts != nullptr) {
                texts->push_back(readAll(path));
            }
        }
        Kelvane::WeldTriggerEnd end = maker.end(kSamplesPerWeld);
        expectTaken(sampler.accept_endWeld(&end), sampler, Idle, "end", -1, w);
    }
    return seconds;
}

// The floor's durable replacement of a file: what FileReplacement does, with nothing around it.
void replaceDurably(int dirFd, const std::string& temporary, const std::string& path,
                    const std::string& text) {
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(temporary.c_str(), path.c_str()) != 0 ||
        ::fsync(dirFd) != 0) {
        std::perror("floor");
        std::exit(1);
    }
}

double runFloor(const std::string& dir, const std::string& path, const std::vector<std::string>& texts) {
    const std::string temporary = path + ".floor";
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const auto begin = Clock::now();
    for (const std::string& text : texts) {
        replaceDurably(dirFd, temporary, path, text);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    ::close(dirFd);
    return seconds;
}

constexpr int kSamplesPerBatchedWeld = 150;

// What one weld record left on the medium: the state file's text, and the bytes appended to the
// batch file (empty when the record queued no body).
struct RecordWrites {
    std::string state;
    std::string appended;
};

// Runs welds through the sampler and the real web client, whose batch file lies under `root`;
// returns the seconds spent in the sampler's three entry points, and collects each record's
// writes when `writes` is given (outside the timed calls).
double runBatchedWelds(const std::string& root, int welds, std::vector<RecordWrites>* writes) {
    Kelvane::setSystemRoot(root);
    const std::string statePath = root + "/Kelvane/virn_accumulator.nv";
    const std::string batchPath = Kelvane::systemPath(KelvaneVIRN::kBatchFilePath);
    ::unlink(statePath.c_str());
    // Never contacted: no batch reaches the size at which it is posted.
    KelvaneVIRN::KelvaneWebInterface web("http://127.0.0.1:9", "BENCH-SN", "", "", 0);
    KelvaneVIRN::CloudUploaderFor<KelvaneVIRN::KelvaneWebInterface> uploader(web);
    NullKeepAlive keepalive;
    Sampler sampler(&uploader, &keepalive, statePath);
    WeldMaker maker;
    double seconds = 0;
    size_t batchSize = 0;
    auto timed = [&](const char* what, int i, int w, SamplerState after, auto&& call) {
        const auto begin = Clock::now();
        const int result = call();
        seconds += std::chrono::duration<double>(Clock::now() - begin).count();
        expectTaken(result, sampler, after, what, i, w);
        if (writes != nullptr) {
            const std::string batch = readAll(batchPath);
            writes->push_back({readAll(statePath), batch.substr(batchSize)});
            batchSize = batch.size();
        }
    };
    for (int w = 0; w < welds; ++w) {
        ::unlink(batchPath.c_str());
        batchSize = 0;
        Kelvane::WeldTriggerStart start = maker.start();
        timed("start", -1, w, Welding, [&] { return sampler.accept_startWeld(&start); });
        for (int i = 0; i < kSamplesPerBatchedWeld; ++i) {
            Kelvane::WeldTraceData sample = maker.sample(i);
            timed("sample", i, w, Welding, [&] { return sampler.accept_weldData(&sample); });
        }
        Kelvane::WeldTriggerEnd end = maker.end(kSamplesPerBatchedWeld);
        timed("end", -1, w, Idle, [&] { return sampler.accept_endWeld(&end); });
    }
    ::unlink(batchPath.c_str());
    ::unlink(statePath.c_str());
    return seconds;
}

// The same bytes, each record's in the order the sampler wrote them: the state file replaced
// durably, then the body appended and synced (its directory as well where the append created
// the file).
double runBatchedFloor(const std::string& root, const std::vector<RecordWrites>& writes) {
    const std::string dir = root + "/Kelvane";
    const std::string statePath = dir + "/floor.nv";
    const std::string batchPath = dir + "/floorBatch";
    const int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    double seconds = 0;
    auto begin = Clock::now();
    for (size_t i = 0; i < writes.size(); ++i) {
        const RecordWrites& record = writes[i];
        if (i > 0 && writes[i - 1].appended.find("EndWeldBody_v1") != std::string::npos) {
            // A weld ended: its batch went, outside the time as for the sampler.
            seconds += std::chrono::duration<double>(Clock::now() - begin).count();
            ::unlink(batchPath.c_str());
            begin = Clock::now();
        }
        replaceDurably(dirFd, statePath + ".tmp", statePath, record.state);
        if (record.appended.empty()) {
            continue;
        }
        const bool create = ::access(batchPath.c_str(), F_OK) != 0;
        const int fd = ::open(batchPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0 ||
            ::write(fd, record.appended.data(), record.appended.size()) !=
                static_cast<ssize_t>(record.appended.size()) ||
            ::fsync(fd) != 0 || ::close(fd) != 0 || (create && ::fsync(dirFd) != 0)) {
            std::perror("batch floor");
            std::exit(1);
        }
    }
    seconds += std::chrono::duration<double>(Clock::now() - begin).count();
    ::close(dirFd);
    ::unlink(statePath.c_str());
    ::unlink(batchPath.c_str());
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    // The short form checks the work, not its cost: on a RAM file system its syncs wait for no disk.
    struct stat shm {};
    const bool onShm = brief && ::stat("/dev/shm", &shm) == 0 && S_ISDIR(shm.st_mode);
    const std::string dir = argc > 1 ? argv[1] : onShm ? "/dev/shm" : (tmp != nullptr ? tmp : "/tmp");
    // The short form's second weld is the one a sampler that took it for a copy of the first fails.
    const int welds = argc > 2 ? std::atoi(argv[2]) : brief ? 2 : 3;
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

    const std::string root = dir + "/bench_sampler_root_" + std::to_string(::getpid());
    if (Kelvane::makeDirectories(root + "/Kelvane") != 0) {
        std::perror(root.c_str());
        return 1;
    }
    std::vector<RecordWrites> writes;
    runBatchedWelds(root, 1, &writes);  // warm-up, and the bytes the floor writes
    const double batchedSeconds = runBatchedWelds(root, welds, nullptr);
    std::vector<RecordWrites> floorWrites;
    size_t bodies = 0;
    size_t bodyBytes = 0;
    for (int w = 0; w < welds; ++w) {
        floorWrites.insert(floorWrites.end(), writes.begin(), writes.end());
    }
    for (const RecordWrites& record : writes) {
        for (size_t at = record.appended.find("\"Body\""); at != std::string::npos;
             at = record.appended.find("\"Body\"", at + 1)) {
            ++bodies;
        }
        bodyBytes += record.appended.size();
    }
    const double batchedFloorSeconds = runBatchedFloor(root, floorWrites);
    ::rmdir((root + "/Kelvane").c_str());
    ::rmdir(root.c_str());
    std::printf("weld of %d records (start, %d samples, end), %zu bodies of %zu bytes in the batch file\n",
                kSamplesPerBatchedWeld + 2, kSamplesPerBatchedWeld, bodies, bodyBytes);
    std::printf("sampler and batch file: %.2f ms per weld\n", batchedSeconds / welds * 1e3);
    std::printf(
        "floor (same state files replaced durably, same bodies appended and synced): %.2f ms per weld\n",
        batchedFloorSeconds / welds * 1e3);
    std::printf("ratio: %.2f\n", batchedSeconds / batchedFloorSeconds);
    return 0;
}
