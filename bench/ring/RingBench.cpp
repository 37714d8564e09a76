// Pushes and pops per second of the ring-file store, beside the floor: the same bytes copied
// with memcpy into (and out of) a shared mapping of a file of the same size.
//
//   bench_ring [--short] [directory] [data area MiB]     (default: $TMPDIR or /tmp, 64 MiB)
//
// --short: a 1 MiB area and one run of each.
//
// The push run writes four times the area, so most pushes also discard the oldest record; the pop
// run then empties the store. The full run does the same after a flush of the full store and one
// more pass over its area, as the device's store stands through a long outage: every push there
// discards records the header on the medium still counts, which must have gone from it first (the
// store syncs its header once a step). The pass keeps out of the figure the first write to each
// page the flush cleaned, which a store pays after every flush, full or not.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "FIFODatabase.h"
#include "ShortRun.h"

namespace {

using Clock = std::chrono::steady_clock;

inline void fence(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Figures {
    double pushesPerSecond;
    double popsPerSecond;
};

Figures best(Figures a, Figures b) {
    return Figures{std::max(a.pushesPerSecond, b.pushesPerSecond),
                   std::max(a.popsPerSecond, b.popsPerSecond)};
}

Figures runStore(const std::string& path, int64_t size, const std::vector<char>& payload, long pushes) {
    ::unlink(path.c_str());
    FIFODatabase db;
    if (db.open_db(path, size) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    // Touch every page once, so neither run pays for first faults the other does not.
    for (long i = 0; i < size / static_cast<long>(payload.size() + 4); ++i) {
        db.push(payload.data(), static_cast<uint32_t>(payload.size()));
    }
    while (db.pop() >= 0) {
    }
    auto start = Clock::now();
    for (long i = 0; i < pushes; ++i) {
        db.push(payload.data(), static_cast<uint32_t>(payload.size()));
    }
    double pushSeconds = secondsSince(start);
    long stored = db.itemCount();
    start = Clock::now();
    const char* record = nullptr;
    long popped = 0;
    while (db.peek(&record) > 0) {
        fence(record);
        db.pop();
        ++popped;
    }
    double popSeconds = secondsSince(start);
    if (popped != stored) {
        std::fprintf(stderr, "popped %ld of %ld records\n", popped, stored);
        std::exit(1);
    }
    Figures figures{pushes / pushSeconds, popped / popSeconds};
    db.close_db();
    ::unlink(path.c_str());
    return figures;
}

// Pushes per second into a store that is full and was flushed full.
double runFull(const std::string& path, int64_t size, const std::vector<char>& payload, long pushes) {
    ::unlink(path.c_str());
    FIFODatabase db;
    if (db.open_db(path, size) != 0) {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        std::exit(1);
    }
    const long fill = 2 * size / static_cast<long>(payload.size() + 12) + 1;
    for (long i = 0; i < fill; ++i) {
        db.push(payload.data(), static_cast<uint32_t>(payload.size()));
    }
    if (db.GetFIFOFullPercentage() < FIFODatabase::_DATAREPO_FULL_AT_N_PERCENT || db.flush() != 0) {
        std::fprintf(stderr, "the store did not fill (%d %%) or could not be flushed\n",
                     db.GetFIFOFullPercentage());
        std::exit(1);
    }
    const long pass = size / static_cast<long>(payload.size()) + 1;
    const auto pushAll = [&db, &payload](long count) {
        for (long i = 0; i < count; ++i) {
            if (db.push(payload.data(), static_cast<uint32_t>(payload.size())) < 0) {
                std::fprintf(stderr, "push %ld into the full store failed\n", i);
                std::exit(1);
            }
        }
    };
    pushAll(pass);
    auto start = Clock::now();
    pushAll(pushes);
    const double seconds = secondsSince(start);
    db.close_db();
    ::unlink(path.c_str());
    return pushes / seconds;
}

Figures runFloor(const std::string& path, int64_t size, const std::vector<char>& payload, long pushes) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::ftruncate(fd, size) != 0) {
        std::perror("floor file");
        std::exit(1);
    }
    auto* area = static_cast<char*>(
        ::mmap(nullptr, static_cast<size_t>(size), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0));
    if (area == MAP_FAILED) {
        std::perror("mmap");
        std::exit(1);
    }
    std::memset(area, 0, static_cast<size_t>(size));
    const size_t n = payload.size();
    const int64_t capacity = size / static_cast<int64_t>(n);
    auto start = Clock::now();
    int64_t at = 0;
    for (long i = 0; i < pushes; ++i) {
        if (at + static_cast<int64_t>(n) > size) {
            at = 0;
        }
        std::memcpy(area + at, payload.data(), n);
        fence(area + at);
        at += static_cast<int64_t>(n);
    }
    double pushSeconds = secondsSince(start);
    std::vector<char> out(n);
    start = Clock::now();
    for (int64_t i = 0; i < capacity; ++i) {
        std::memcpy(out.data(), area + i * static_cast<int64_t>(n), n);
        fence(out.data());
    }
    double popSeconds = secondsSince(start);
    ::munmap(area, static_cast<size_t>(size));
    ::close(fd);
    ::unlink(path.c_str());
    return Figures{pushes / pushSeconds, capacity / popSeconds};
}

}  // namespace

int main(int argc, char** argv) {
    const bool brief = Kelvane::bench::takeShortFlag(argc, argv);
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = argc > 1 ? argv[1] : (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    int64_t size = (argc > 2 ? std::atol(argv[2]) : brief ? 1 : 64) * 1048576;
    std::string path = dir + "/bench_ring." + std::to_string(::getpid());

    const size_t sizes[] = {200, 4096};
    Figures store[2];
    Figures floor[2];
    double full[2] = {0, 0};
    {
        // The store reports its fill level on standard output; keep the table readable.
        std::fflush(stdout);
        int savedStdout = ::dup(STDOUT_FILENO);
        int devNull = ::open("/dev/null", O_WRONLY);
        ::dup2(devNull, STDOUT_FILENO);
        for (int i = 0; i < 2; ++i) {
            std::vector<char> payload(sizes[i], 'x');
            long pushes = static_cast<long>(4 * size / static_cast<int64_t>(sizes[i]));
            // Best of three runs each, alternating, so a busy machine disturbs both sides alike.
            store[i] = Figures{0, 0};
            floor[i] = Figures{0, 0};
            for (int run = 0; run < (brief ? 1 : 3); ++run) {
                store[i] = best(store[i], runStore(path, size, payload, pushes));
                floor[i] = best(floor[i], runFloor(path, size, payload, pushes));
                full[i] = std::max(full[i], runFull(path, size, payload, pushes));
            }
        }
        std::fflush(stdout);
        ::dup2(savedStdout, STDOUT_FILENO);
        ::close(savedStdout);
        ::close(devNull);
    }
    std::printf("ring-file store, %lld MiB data area in %s\n", static_cast<long long>(size / 1048576),
                dir.c_str());
    std::printf("%-8s %-5s %14s %14s %8s\n", "record", "op", "store ops/s", "memcpy ops/s", "ratio");
    for (int i = 0; i < 2; ++i) {
        std::printf("%-8zu %-5s %14.0f %14.0f %8.2f\n", sizes[i], "push", store[i].pushesPerSecond,
                    floor[i].pushesPerSecond, floor[i].pushesPerSecond / store[i].pushesPerSecond);
        std::printf("%-8zu %-5s %14.0f %14.0f %8.2f\n", sizes[i], "pop", store[i].popsPerSecond,
                    floor[i].popsPerSecond, floor[i].popsPerSecond / store[i].popsPerSecond);
    }
    for (int i = 0; i < 2; ++i) {
        std::printf("%-8zu %-5s %14.0f %14.0f %8.2f\n", sizes[i], "full", full[i], floor[i].pushesPerSecond,
                    floor[i].pushesPerSecond / full[i]);
    }
    std::printf("ratio = memcpy ops/s / store ops/s (1.00 = as fast as the floor)\n");
    std::printf(
        "full = pushes into a full store, flushed full and written over once before the run; its push "
        "against the push above:");
    for (int i = 0; i < 2; ++i) {
        std::printf(" %.2fx slower (%zu bytes)", store[i].pushesPerSecond / full[i], sizes[i]);
    }
    std::printf("\n");
    return 0;
}
