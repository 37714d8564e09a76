#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "DurableSync.h"
#include "FIFODatabase.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "PowerCut.h"
#include "TempDir.h"

namespace {

using Kelvane::test::LogCapture;
using Kelvane::test::TempDir;

// Header fields as the file holds them (little-endian), read through the file, not the object.
struct Header {
    int64_t in;
    int64_t out;
    int32_t items;
    uint32_t sequence;
};

uint64_t le(const std::string& bytes, size_t at, int width) {
    uint64_t value = 0;
    for (int i = width - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes.at(at + i));
    }
    return value;
}

Header readHeader(const std::string& path) {
    std::string bytes = Kelvane::test::readFile(path);
    return Header{static_cast<int64_t>(le(bytes, 0, 8)), static_cast<int64_t>(le(bytes, 8, 8)),
                  static_cast<int32_t>(le(bytes, 16, 4)), static_cast<uint32_t>(le(bytes, 24, 4))};
}

void writeBytesAt(const std::string& path, off_t at, const void* bytes, size_t n) {
    int fd = ::open(path.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, bytes, n, at), static_cast<ssize_t>(n));
    ::close(fd);
}

void writeLe(const std::string& path, off_t at, uint64_t value, int width) {
    unsigned char bytes[8];
    for (int i = 0; i < width; ++i) {
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    }
    writeBytesAt(path, at, bytes, static_cast<size_t>(width));
}

std::string record(int index, size_t length) {
    std::string text = "record " + std::to_string(index) + " ";
    text.resize(length, static_cast<char>('a' + index % 26));
    return text;
}

int push(FIFODatabase& db, const std::string& text) {
    return db.push(text.data(), static_cast<uint32_t>(text.size()));
}

std::string peekText(FIFODatabase& db) {
    const char* payload = nullptr;
    int length = db.peek(&payload);
    if (length < 0) {
        return "<" + std::to_string(length) + ">";
    }
    return std::string(payload, static_cast<size_t>(length));
}

class FIFODatabaseTest : public ::testing::Test {
  protected:
    TempDir dir;
    std::string path = dir.file("repo.db");
    FIFODatabase db;
};

TEST_F(FIFODatabaseTest, FullAreaWrapsBehindMarkerAndKeepsTheNewest) {
    ASSERT_EQ(db.open_db(path, 1024), 0);
    for (int i = 0; i < 40; ++i) {
        ASSERT_GE(push(db, record(i, 20)), 0) << i;
    }
    EXPECT_EQ(db.GetFIFOFullPercentage(), 100);
    std::string bytes = Kelvane::test::readFile(path);
    EXPECT_EQ(le(bytes, 32 + 992, 4), 0xFFFFFFFFu);
    Header header = readHeader(path);
    EXPECT_EQ(header.items, 31);
    EXPECT_EQ(header.sequence, 40u);
    EXPECT_EQ(header.in, header.out);

    for (int i = 9; i < 40; ++i) {
        EXPECT_EQ(peekText(db), record(i, 20));
        ASSERT_GE(db.pop(), 0);
    }
    EXPECT_EQ(db.pop(), -22);
    EXPECT_EQ(db.GetFIFOFullPercentage(), 0);
}

TEST_F(FIFODatabaseTest, RecordsTakeWholeSlotsOf32Bytes) {
    // 12 bytes of length, sequence number and check value before the payload.
    struct Case {
        uint32_t length;
        int64_t in;
    } cases[] = {{1, 32}, {20, 32}, {21, 64}, {52, 64}, {53, 96}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        FIFODatabase store;
        std::string file = dir.file("slot" + std::to_string(c.length));
        ASSERT_EQ(store.open_db(file, 4096), 0);
        ASSERT_EQ(push(store, std::string(c.length, 'x')), 0);
        Header header = readHeader(file);
        EXPECT_EQ(header.in, c.in);
        EXPECT_EQ(le(Kelvane::test::readFile(file), 32, 4), c.length);
    }
}

TEST_F(FIFODatabaseTest, ArgumentAndStateErrors) {
    const char* payload = nullptr;
    EXPECT_EQ(db.open_db(path, 31), -22);
    EXPECT_EQ(db.open_db("", 1024), -22);
    EXPECT_EQ(db.open_db(dir.file("missing/dir/repo.db"), 1024), ENOENT);
    ASSERT_EQ(db.open_db(path, 1024), 0);
    EXPECT_EQ(db.open_db(path, 1024), -13);
    EXPECT_EQ(db.push(nullptr, 4), -22);
    EXPECT_EQ(db.push("abc", 0), -22);
    EXPECT_EQ(db.peek(nullptr), -22);
    EXPECT_EQ(db.peek(&payload), -22);
    EXPECT_EQ(db.pop(), -22);
}

TEST_F(FIFODatabaseTest, FullStateStartsAtNinetyPercentRounded) {
    // 179 slots of 32 bytes in 6400 bytes are 89.5 %: still below full.
    ASSERT_EQ(db.open_db(path, 6400), 0);
    for (int i = 0; i < 178; ++i) {
        ASSERT_EQ(push(db, record(i, 20)), 0);
    }
    EXPECT_EQ(push(db, record(178, 20)), 0);
    EXPECT_EQ(db.GetFIFOFullPercentage(), 89);
    EXPECT_EQ(push(db, record(179, 20)), FIFODatabase::_DATAREPO_FULL_MEMORY);
    EXPECT_EQ(db.GetFIFOFullPercentage(), 90);
    EXPECT_EQ(db.pop(), 0);
}

TEST_F(FIFODatabaseTest, ReopeningKeepsRecordsUnlessTheAreaMustGrow) {
    ASSERT_EQ(db.open_db(path, 2048), 0);
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(push(db, record(i, 100)), 0);
    }
    ASSERT_EQ(db.pop(), 0);
    db.close_db();

    ASSERT_EQ(db.open_db(path, 1024), 0);  // smaller: the larger file and its records stay
    EXPECT_EQ(db.dataSize(), 2048);
    EXPECT_EQ(db.itemCount(), 2);
    EXPECT_EQ(peekText(db), record(1, 100));
    db.close_db();

    ASSERT_EQ(db.open_db(path, 4096), 0);  // larger: made anew
    EXPECT_EQ(db.dataSize(), 4096);
    EXPECT_EQ(db.itemCount(), 0);
    EXPECT_EQ(readHeader(path).sequence, 0u);
}

TEST_F(FIFODatabaseTest, RecordThatCanNeverFitIsRefusedBeforeAnythingIsDiscarded) {
    ASSERT_EQ(db.open_db(path, 1024), 0);
    ASSERT_EQ(push(db, record(0, 100)), 0);
    ASSERT_EQ(push(db, record(1, 100)), 0);
    // 1012 payload bytes make a 1024-byte slot: it would end exactly at the end of the area.
    EXPECT_EQ(push(db, std::string(1012, 'x')), -12);
    EXPECT_EQ(push(db, std::string(5000, 'x')), -12);
    EXPECT_EQ(db.itemCount(), 2);
    EXPECT_EQ(peekText(db), record(0, 100));
    // The largest record that fits takes the whole area, whatever stood there.
    EXPECT_EQ(push(db, std::string(980, 'y')), FIFODatabase::_DATAREPO_FULL_MEMORY);
    EXPECT_EQ(db.itemCount(), 1);
    EXPECT_EQ(peekText(db), std::string(980, 'y'));
}

TEST_F(FIFODatabaseTest, EmptyStoreStartsAtZeroWhereverTheLastRecordsLay) {
    ASSERT_EQ(db.open_db(path, 1024), 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(push(db, record(i, 20)), 0);
    }
    for (int i = 0; i < 20; ++i) {
        ASSERT_GE(db.pop(), 0);
    }
    // 960 bytes fit an empty 1024-byte area only when placed at 0.
    EXPECT_EQ(push(db, std::string(948, 'z')), FIFODatabase::_DATAREPO_FULL_MEMORY);
    EXPECT_EQ(peekText(db), std::string(948, 'z'));
    Header header = readHeader(path);
    EXPECT_EQ(header.out, 0);
    EXPECT_EQ(header.in, 960);
}

TEST_F(FIFODatabaseTest, SequenceCountsUnsignedAndWraps) {
    ASSERT_EQ(db.open_db(path, 1024), 0);
    db.close_db();
    writeLe(path, 24, 0x7FFFFFFF, 4);
    ASSERT_EQ(db.open_db(path, 1024), 0);
    ASSERT_EQ(push(db, "a"), 0);
    EXPECT_EQ(readHeader(path).sequence, 0x80000000u);
    db.close_db();
    writeLe(path, 24, 0xFFFFFFFF, 4);
    ASSERT_EQ(db.open_db(path, 1024), 0);
    ASSERT_EQ(push(db, "b"), 0);
    EXPECT_EQ(readHeader(path).sequence, 0u);
}

// An independent model of the layout: records in order with their offsets; a new record goes at
// the writing position (or at 0 when its slot would reach the end), and records are displaced
// oldest first until none overlaps it.
class RingModel {
  public:
    explicit RingModel(int64_t size) : mSize(size) {}

    // The push result the store should give, or -12. A push that writes over what was live at
    // the last flush first frees a tenth of the area (keeping the newest record) and flushes.
    bool push(const std::string& text) {
        const int64_t slot = (static_cast<int64_t>(text.size()) + 12 + 31) / 32 * 32;
        if (slot >= mSize) {
            return false;
        }
        if (mRecords.empty()) {
            mIn = 0;
        }
        int64_t start = mIn;
        bool wraps = start + slot >= mSize;
        int64_t at = wraps ? 0 : start;
        while (anyOverlaps(at, slot)) {
            mRecords.pop_front();
        }
        if (mRecords.empty()) {
            start = 0;
            wraps = false;
            at = 0;
        }
        if (overlapsFlushed(at, slot) || (wraps && overlapsFlushed(start, 4))) {
            const int64_t next = wrap(at + slot);
            while (mRecords.size() > 1) {
                const int64_t out = mRecords.front().at;
                if ((out >= next ? out - next : mSize - next + out) >= mSize / 10) {
                    break;
                }
                mRecords.pop_front();
            }
            markFlushed();
        }
        mLastWrapped = at == 0 && mIn != 0;
        mRecords.push_back({at, slot, text});
        mIn = wrap(at + slot);
        return true;
    }
    // What the store counts as live at a flush (an open flushes too).
    void markFlushed() {
        mFlushedLive = !mRecords.empty();
        if (mFlushedLive) {
            mFlushedOut = mRecords.front().at;
            mFlushedIn = mIn;
        }
    }
    void pop() { mRecords.pop_front(); }
    bool empty() const { return mRecords.empty(); }
    size_t size() const { return mRecords.size(); }
    const std::string& front() const { return mRecords.front().text; }
    bool lastWrapped() const { return mLastWrapped; }
    std::vector<std::string> texts() const {
        std::vector<std::string> all;
        for (const Entry& e : mRecords) {
            all.push_back(e.text);
        }
        return all;
    }

  private:
    struct Entry {
        int64_t at;
        int64_t slot;
        std::string text;
    };
    int64_t wrap(int64_t position) const { return mSize - position < 32 ? 0 : position; }
    bool overlapsFlushed(int64_t at, int64_t length) const {
        const auto overlaps = [at, length](int64_t begin, int64_t end) {
            return at < end && begin < at + length;
        };
        if (!mFlushedLive) {
            return false;
        }
        if (mFlushedOut < mFlushedIn) {
            return overlaps(mFlushedOut, mFlushedIn);
        }
        return overlaps(mFlushedOut, mSize) || overlaps(0, mFlushedIn);
    }
    bool anyOverlaps(int64_t at, int64_t slot) const {
        for (const Entry& e : mRecords) {
            if (e.at < at + slot && at < e.at + e.slot) {
                return true;
            }
        }
        return false;
    }

    int64_t mSize;
    int64_t mIn = 0;
    bool mLastWrapped = false;
    bool mFlushedLive = false;
    int64_t mFlushedOut = 0;
    int64_t mFlushedIn = 0;
    std::deque<Entry> mRecords;
};

// Once full, a store stays full through a long outage: every push discards records the last
// flush covered. It frees room in steps and flushes once a step, not once a push.
TEST_F(FIFODatabaseTest, FullStoreFlushesOncePerStepAndKeepsTheNewest) {
    ASSERT_EQ(db.open_db(path, 1048576), 0);
    RingModel model(1048576);
    int index = 0;
    for (; model.size() == static_cast<size_t>(index); ++index) {  // until the first discard
        ASSERT_GE(push(db, record(index, 1000)), 0);
        model.push(record(index, 1000));
    }
    ASSERT_EQ(db.flush(), 0);
    const size_t syncsBefore = Kelvane::syncCount(path);
    for (int i = 0; i < 1000; ++i, ++index) {
        ASSERT_GE(push(db, record(index, 1000)), 0) << i;
    }
    const size_t syncs = Kelvane::syncCount(path) - syncsBefore;
    EXPECT_LE(syncs, 20u);
    EXPECT_GE(syncs, 1u);
    // What is left is the newest records, in order, at least nine tenths of what fits.
    const int32_t kept = db.itemCount();
    EXPECT_GE(kept, static_cast<int32_t>(model.size() * 9 / 10) - 1);
    for (int i = index - kept; i < index; ++i) {
        ASSERT_EQ(peekText(db), record(i, 1000));
        ASSERT_GE(db.pop(), 0);
    }
}

// The flush before records the last flush covered are written over fails (a card that cannot
// store): nothing is discarded or written, the push says so, and a later push goes through.
TEST_F(FIFODatabaseTest, FailedFlushStopsTheOverwrite) {
    ASSERT_EQ(db.open_db(path, 4096), 0);
    for (int i = 0; i < 40; ++i) {  // 32 fit: full
        ASSERT_GE(push(db, record(i, 100)), 0);
    }
    ASSERT_EQ(db.flush(), 0);
    const int32_t items = db.itemCount();
    const std::string before = Kelvane::test::readFile(path);
    Kelvane::setSyncFailure(path, EIO);
    LogCapture log;
    EXPECT_EQ(push(db, record(40, 100)), -EIO);
    EXPECT_EQ(push(db, record(40, 500)), -EIO);
    Kelvane::setSyncFailure("", 0);
    EXPECT_EQ(db.failedFlushes(), 2u);
    EXPECT_EQ(log.count("[error] FIFODatabase::flush"), 2) << log.text();
    EXPECT_TRUE(Kelvane::test::readFile(path) == before) << "the file was written";
    EXPECT_EQ(db.itemCount(), items);
    EXPECT_EQ(peekText(db), record(40 - items, 100));

    ASSERT_GE(push(db, record(40, 100)), 0);
    const int32_t kept = db.itemCount();
    for (int i = 41 - kept; i <= 40; ++i) {
        ASSERT_EQ(peekText(db), record(i, 100));
        ASSERT_GE(db.pop(), 0);
    }
}

// The record check is the standard CRC-32 (zlib's) over sequence, length and payload, all
// little-endian: a file written by another implementation of it opens with its records. The check
// values come from Python's zlib.crc32.
TEST_F(FIFODatabaseTest, RecordsCheckedWithTheStandardCrcOpen) {
    struct Written {
        std::string text;
        uint32_t check;
    } const written[] = {
        {R"({"channel":"weld_trace_data","data":{"sequence":1}})", 0x96324f26},
        {R"({"channel":"error_log","data":{}})", 0x1b990d3e},
        {std::string(100, 'x'), 0x781ece10},
    };
    ASSERT_TRUE(Kelvane::test::writeFile(path, std::string(32 + 1024, '\0')));
    int64_t at = 0;
    uint32_t sequence = 0;
    for (const Written& w : written) {
        writeLe(path, 32 + at, w.text.size(), 4);
        writeLe(path, 32 + at + 4, sequence++, 4);
        writeLe(path, 32 + at + 8, w.check, 4);
        writeBytesAt(path, 32 + at + 12, w.text.data(), w.text.size());
        at += (static_cast<int64_t>(w.text.size()) + 12 + 31) / 32 * 32;
    }
    writeLe(path, 0, static_cast<uint64_t>(at), 8);
    writeLe(path, 16, 3, 4);
    writeLe(path, 20, FIFODatabase::kCheckedRecords, 4);
    writeLe(path, 24, 3, 4);
    LogCapture log;
    ASSERT_EQ(db.open_db(path, 1024), 0);
    EXPECT_EQ(log.count("[warning]") + log.count("[error]"), 0) << log.text();
    ASSERT_EQ(db.itemCount(), 3);
    for (const Written& w : written) {
        EXPECT_EQ(peekText(db), w.text);
        ASSERT_GE(db.pop(), 0);
    }
}

// Written by the earlier check (a hash of our own): the file of three records that store left.
TEST_F(FIFODatabaseTest, FileOfTheHashedFormatOpensWithItsRecordsAndTakesTheCrcOnceEmpty) {
    const std::string head =
        "000100000000000000000000000000000300000046434b3103000000000000003300000000000000ed986f8b7b2263"
        "68616e6e656c223a2277656c645f74726163655f64617461222c2264617461223a7b2273657175656e6365223a31"
        "7d7d002100000001000000eaf98a057b226368616e6e656c223a226572726f725f6c6f67222c2264617461223a7b"
        "7d7d000000000000000000000000000000000000006400000002000000e3da2521";
    std::string bytes;
    for (size_t i = 0; i < head.size(); i += 2) {
        bytes.push_back(static_cast<char>(std::stoi(head.substr(i, 2), nullptr, 16)));
    }
    bytes += std::string(100, 'x');
    bytes.resize(32 + 1024, '\0');
    ASSERT_TRUE(Kelvane::test::writeFile(path, bytes));

    LogCapture log;
    ASSERT_EQ(db.open_db(path, 1024), 0);
    EXPECT_EQ(log.count("[warning]") + log.count("[error]"), 0) << log.text();
    ASSERT_EQ(db.itemCount(), 3);
    ASSERT_GE(push(db, record(3, 28)), 0);  // still checked as the file's records are
    db.close_db();
    ASSERT_EQ(db.open_db(path, 1024), 0);
    EXPECT_EQ(log.count("[warning]") + log.count("[error]"), 0) << log.text();
    for (const std::string& text :
         {std::string(R"({"channel":"weld_trace_data","data":{"sequence":1}})"),
          std::string(R"({"channel":"error_log","data":{}})"), std::string(100, 'x'), record(3, 28)}) {
        EXPECT_EQ(peekText(db), text);
        ASSERT_GE(db.pop(), 0);
    }
    EXPECT_EQ(le(Kelvane::test::readFile(path), 20, 4), FIFODatabase::kCheckedRecords);
    ASSERT_EQ(push(db, record(4, 28)), 0);
    db.close_db();
    ASSERT_EQ(db.open_db(path, 1024), 0);
    EXPECT_EQ(peekText(db), record(4, 28));
}

// The header page copied while a push or a removal changed it: its fields come from either side
// of any of that operation's stores. No record the records' own checks accept is lost.
TEST_F(FIFODatabaseTest, HeaderTornWithinItselfCostsNoSoundRecord) {
    // Three 100-byte records (slots of 128), numbered 0 to 2; one popped in some cases.
    struct Case {
        const char* name;
        int pops;
        int64_t out;
        int32_t items;
        uint32_t sequence;
        int first;  // the first record that comes back
        int found;
    } cases[] = {
        {"push counted before numbered", 0, 0, 3, 2, 0, 3},
        {"push numbered before counted", 0, 0, 2, 3, 0, 3},
        {"removal moved out before counting", 1, 256, 2, 3, 2, 1},
        {"removal counted before moving out", 1, 128, 1, 3, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.file(std::string("torn-header-") + c.name);
        {
            FIFODatabase store;
            ASSERT_EQ(store.open_db(file, 1024), 0);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(push(store, record(i, 100)), 0);
            }
            for (int i = 0; i < c.pops; ++i) {
                ASSERT_EQ(store.pop(), 0);
            }
        }
        writeLe(file, 8, static_cast<uint64_t>(c.out), 8);
        writeLe(file, 16, static_cast<uint32_t>(c.items), 4);
        writeLe(file, 24, c.sequence, 4);
        FIFODatabase store;
        ASSERT_EQ(store.open_db(file, 1024), 0);
        EXPECT_EQ(store.itemCount(), c.found);
        for (int i = 0; i < c.found; ++i) {
            EXPECT_EQ(peekText(store), record(c.first + i, 100));
            ASSERT_GE(store.pop(), 0);
        }
        ASSERT_EQ(push(store, record(9, 10)), 0);
        EXPECT_EQ(peekText(store), record(9, 10));
    }
}

// A file left sparse (as stores were made before) gets its blocks when it is opened, and a new
// file the medium cannot hold is an error at open and left empty, taking no room meanwhile.
TEST_F(FIFODatabaseTest, EveryBlockOfTheFileIsAllocatedAtOpen) {
    {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 1024 * 1024 + FIFODatabase::kHeaderSize), 0);
        ::close(fd);
    }
    ASSERT_EQ(db.open_db(path, 1024 * 1024), 0);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_GE(static_cast<int64_t>(info.st_blocks) * 512, info.st_size);
    db.close_db();

    const std::string fresh = dir.file("fresh.db");
    {
        Kelvane::test::FileSizeLimit limit(64 * 1024);
        EXPECT_EQ(db.open_db(fresh, 1024 * 1024), EFBIG);
    }
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(std::filesystem::file_size(fresh), 0u);
}

// In a child with a card of its own: a small tmpfs mounted in a user namespace. 0 when all went
// as it should, 77 when the system lets no unprivileged process mount one, else the failed step.
int onASmallCard(const std::string& mountPoint) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return 77;
    }
    const auto put = [](const char* file, const std::string& text) {
        return Kelvane::test::writeFile(file, text);
    };
    if (!put("/proc/self/setgroups", "deny") ||
        !put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1") ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("card", mountPoint.c_str(), "tmpfs", 0, "size=512k") != 0) {
        return 77;
    }
    const auto fill = [&mountPoint] {
        const int fd = ::open((mountPoint + "/filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        static const char block[4096] = {};
        for (int i = 0; i < 1024; ++i) {  // 4 MiB at most: more than the card holds
            if (::write(fd, block, sizeof block) != static_cast<ssize_t>(sizeof block)) {
                break;
            }
        }
        ::close(fd);
    };
    {
        // Opened while there is room, then the card fills up: pushes over the whole area go on.
        FIFODatabase store;
        if (store.open_db(mountPoint + "/repo.db", 256 * 1024) != 0) {
            return 1;
        }
        fill();
        for (int i = 0; i < 2000; ++i) {
            const std::string text = record(i, 300);
            if (store.push(text.data(), static_cast<uint32_t>(text.size())) < 0) {
                return 2;
            }
            if (i % 3 == 0 && store.pop() < 0) {
                return 3;
            }
        }
    }
    // Opened on the full card: refused, nothing written.
    FIFODatabase store;
    if (store.open_db(mountPoint + "/other.db", 256 * 1024) != ENOSPC) {
        return 4;
    }
    return store.isOpen() ? 5 : 0;
}

TEST(FIFODatabaseFullCard, StoreOnAFullCardNeverFaults) {
    TempDir dir;
    const std::string mountPoint = dir.file("card");
    ASSERT_TRUE(std::filesystem::create_directory(mountPoint));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::_exit(onASmallCard(mountPoint));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == 77) {
        GTEST_SKIP() << "no small file system can be mounted here without privileges";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FIFODatabaseTest, RandomOperationsMatchTheModel) {
    for (int64_t size : {1024, 1000, 4096 + 17}) {
        SCOPED_TRACE(size);
        std::string file = dir.file("random" + std::to_string(size));
        FIFODatabase store;
        ASSERT_EQ(store.open_db(file, size), 0);
        RingModel model(size);
        std::mt19937 random(static_cast<unsigned>(size));
        for (int step = 0; step < 4000; ++step) {
            SCOPED_TRACE(step);
            int choice = static_cast<int>(random() % 100);
            if (choice < 55) {
                size_t length = 1 + random() % (random() % 8 == 0 ? size : 200);
                std::string text = record(step, length);
                int result = push(store, text);
                if (model.push(text)) {
                    ASSERT_GE(result, 0);
                } else {
                    ASSERT_EQ(result, -12);
                }
            } else if (choice < 85) {
                int result = store.pop();
                if (model.empty()) {
                    ASSERT_EQ(result, -22);
                } else {
                    ASSERT_GE(result, 0);
                    model.pop();
                }
            } else if (choice < 97) {
                ASSERT_EQ(peekText(store), model.empty() ? "<-22>" : model.front());
            } else {
                store.close_db();
                ASSERT_EQ(store.open_db(file, size), 0);
                model.markFlushed();
            }
            ASSERT_EQ(store.itemCount(), static_cast<int32_t>(model.size()));
        }
    }
}

struct Damage {
    const char* name;
    off_t offset;  // file offset
    uint64_t value;
    int width;
    int kept;    // records that come back
    bool error;  // the header is not usable: an error, else one warning
};

TEST_F(FIFODatabaseTest, DamagedFileKeepsTheSoundRecordsBeforeTheDamage) {
    // Three 100-byte records (slots of 128) at data offsets 0, 128 and 256; `in` 384. A record's
    // payload starts 12 bytes into its slot.
    const Damage cases[] = {
        {"in past the area", 0, 5000, 8, 3, false},
        {"in negative", 0, static_cast<uint64_t>(-32), 8, 3, false},
        {"in not on a slot", 0, 100, 8, 3, false},
        {"in beyond 32 bits", 0, (uint64_t{1} << 32) + 384, 8, 3, false},
        {"out past the area", 8, 1u << 30, 8, 0, true},
        {"out not on a slot", 8, 4, 8, 0, true},
        // The true position plus 2^32: read through 32 bits anywhere, it would pass as sound.
        {"out beyond 32 bits", 8, uint64_t{1} << 32, 8, 0, true},
        {"items negative", 16, 0xFFFFFFFF, 4, 0, true},
        {"items beyond any area", 16, 0x7FFFFFFF, 4, 0, true},
        // As a push counted before it was numbered leaves it: the records all check.
        {"items more than the records", 16, 4, 4, 3, false},
        {"length zero", 32 + 128, 0, 4, 1, false},
        {"length negative", 32 + 128, static_cast<uint32_t>(-7), 4, 1, false},
        {"length -2", 32 + 128, static_cast<uint32_t>(-2), 4, 1, false},
        {"length past the area", 32 + 256, 0x7FFFFFF0, 4, 2, false},
        {"length running into free space", 32 + 256, 200, 4, 2, false},
        {"length shorter", 32 + 256, 99, 4, 2, false},
        {"sequence number", 32 + 128 + 4, 7, 4, 1, false},
        {"check value", 32 + 256 + 8, 0, 4, 2, false},
        {"payload byte", 32 + 128 + 12 + 50, 'X', 1, 1, false},
        {"wrap marker with records ahead", 32 + 0, 0xFFFFFFFF, 4, 0, false},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        std::string file = dir.file(std::string("damaged-") + d.name);
        {
            FIFODatabase store;
            ASSERT_EQ(store.open_db(file, 1024), 0);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(push(store, record(i, 100)), 0);
            }
        }
        writeLe(file, d.offset, d.value, d.width);
        LogCapture log;
        FIFODatabase store;
        ASSERT_EQ(store.open_db(file, 1024), 0);
        EXPECT_EQ(log.count("[error] FIFODatabase::open_db"), d.error ? 1 : 0) << log.text();
        EXPECT_EQ(log.count("[warning] FIFODatabase::open_db"), d.error ? 0 : 1) << log.text();
        EXPECT_EQ(store.itemCount(), d.kept);
        for (int i = 0; i < d.kept; ++i) {
            EXPECT_EQ(peekText(store), record(i, 100));
            ASSERT_GE(store.pop(), 0);
        }
        EXPECT_EQ(peekText(store), "<-22>");
        ASSERT_EQ(push(store, record(9, 50)), 0);
        EXPECT_EQ(peekText(store), record(9, 50));
    }
}

// A file written before records carried a check: {length, payload} in slots of length + 4, the
// header's format word 0.
TEST_F(FIFODatabaseTest, FileFromBeforeChecksOpensWithItsRecordsAndIsCheckedOnceEmpty) {
    const std::string texts[] = {record(0, 28), record(1, 100), record(2, 3)};
    std::string bytes(32 + 1024, '\0');
    int64_t at = 0;
    for (const std::string& text : texts) {
        for (int i = 0; i < 4; ++i) {
            bytes[32 + at + i] = static_cast<char>(text.size() >> (8 * i));
        }
        bytes.replace(32 + at + 4, text.size(), text);
        at += (static_cast<int64_t>(text.size()) + 4 + 31) / 32 * 32;
    }
    ASSERT_TRUE(Kelvane::test::writeFile(path, bytes));
    writeLe(path, 0, static_cast<uint64_t>(at), 8);
    writeLe(path, 16, 3, 4);
    writeLe(path, 24, 3, 4);

    LogCapture log;
    ASSERT_EQ(db.open_db(path, 1024), 0);
    EXPECT_EQ(log.count("[warning]") + log.count("[error]"), 0) << log.text();
    ASSERT_EQ(db.itemCount(), 3);
    EXPECT_EQ(peekText(db), texts[0]);
    ASSERT_EQ(push(db, record(3, 28)), 0);  // still in the file's own layout: 28 bytes, one slot
    EXPECT_EQ(readHeader(path).in, at + 32);
    db.close_db();
    ASSERT_EQ(db.open_db(path, 1024), 0);
    for (const std::string& text : {texts[0], texts[1], texts[2], record(3, 28)}) {
        EXPECT_EQ(peekText(db), text);
        ASSERT_GE(db.pop(), 0);
    }
    EXPECT_EQ(le(Kelvane::test::readFile(path), 20, 4), FIFODatabase::kCheckedRecords);
    ASSERT_EQ(push(db, record(4, 28)), 0);
    EXPECT_EQ(readHeader(path).in, 64);
    db.close_db();
    ASSERT_EQ(db.open_db(path, 1024), 0);
    EXPECT_EQ(peekText(db), record(4, 28));
}

TEST_F(FIFODatabaseTest, UpdateInterruptedBetweenHeaderStoresIsCompletedAtOpen) {
    // Three 100-byte records, some popped; the program stopped with the header half updated.
    struct Case {
        const char* name;
        int pops;
        int32_t items;  // what the header counts
        int32_t found;  // what open makes of it
        bool warns;
    } cases[] = {
        {"push stopped before counting its record", 0, 2, 3, true},
        {"pop stopped before moving out", 1, 1, 2, true},  // the record comes back and is sent again
        {"emptying stopped before resetting positions", 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.file(std::string("torn-") + c.name);
        {
            FIFODatabase store;
            ASSERT_EQ(store.open_db(file, 1024), 0);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(push(store, record(i, 100)), 0);
            }
            for (int i = 0; i < c.pops; ++i) {
                ASSERT_EQ(store.pop(), 0);
            }
        }
        writeLe(file, 16, static_cast<uint32_t>(c.items), 4);
        LogCapture log;
        FIFODatabase store;
        ASSERT_EQ(store.open_db(file, 1024), 0);
        EXPECT_EQ(store.itemCount(), c.found);
        EXPECT_EQ(log.count("[warning] FIFODatabase::open_db"), c.warns ? 1 : 0) << log.text();
        EXPECT_EQ(log.count("[error]"), 0) << log.text();
        for (int i = 0; i < c.found; ++i) {
            EXPECT_EQ(peekText(store), record(3 - c.found + i, 100));
            ASSERT_GE(store.pop(), 0);
        }
    }
}

TEST_F(FIFODatabaseTest, RecordDamagedWhileOpenIsReportedByItsReader) {
    struct Case {
        const char* name;
        bool viaPop;
    } cases[] = {{"peek", false}, {"pop", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string file = dir.file(std::string("open-") + c.name);
        FIFODatabase store;
        ASSERT_EQ(store.open_db(file, 1024), 0);
        ASSERT_EQ(push(store, record(0, 100)), 0);
        ASSERT_EQ(push(store, record(1, 100)), 0);
        writeLe(file, 32, 0x40000000, 4);  // the shared mapping sees the file's bytes
        LogCapture log;
        const char* payload = nullptr;
        EXPECT_EQ(c.viaPop ? store.pop() : store.peek(&payload), -14);
        EXPECT_GT(log.count(std::string("[error] FIFODatabase::") + c.name), 0) << log.text();
        EXPECT_EQ(store.itemCount(), 0);
        EXPECT_EQ(push(store, record(2, 10)), 0);
        EXPECT_EQ(peekText(store), record(2, 10));
    }
}

TEST_F(FIFODatabaseTest, RandomBytesOverHeaderOrLengthsNeverReadOutsideTheArea) {
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        std::string file = dir.file("fuzz" + std::to_string(round));
        const int64_t size = 1024 + 32 * (round % 5) + round % 7;
        {
            FIFODatabase store;
            ASSERT_EQ(store.open_db(file, size), 0);
            int records = static_cast<int>(random() % 40);
            for (int i = 0; i < records; ++i) {
                push(store, record(i, 1 + random() % 90));
            }
            for (int i = random() % 5; i > 0; --i) {
                store.pop();
            }
        }
        // Random bytes over part of the header or over a length field at a slot boundary.
        unsigned char noise[8];
        for (auto& byte : noise) {
            byte = static_cast<unsigned char>(random());
        }
        off_t at = random() % 2 == 0 ? static_cast<off_t>(random() % 28) : 32 + 32 * (random() % (size / 32));
        writeBytesAt(file, at, noise, 4 + random() % 5);

        LogCapture log;
        FIFODatabase store;
        ASSERT_EQ(store.open_db(file, size), 0);
        for (int step = 0; step < 60 && store.itemCount() > 0; ++step) {
            const char* payload = nullptr;
            int length = store.peek(&payload);
            if (length > 0) {
                ASSERT_LE(length, store.dataSize() - 4);
                volatile char sink = payload[0] ^ payload[length - 1];  // ASan/segfault on a bad pointer
                (void)sink;
            }
            store.pop();
        }
        ASSERT_GE(push(store, record(1, 40)), 0);
        EXPECT_EQ(peekText(store).substr(0, 9), "record 1 ");
    }
}

// Drives a store and a model of it side by side, remembering every record pushed and what was
// live when the store was last flushed.
struct CutDriver {
    FIFODatabase& db;
    RingModel model;
    std::vector<std::string> pushed;
    std::vector<std::string> liveAtFlush;
    int pass = 0;  // bumped for each round of the area, so a record's text names its pass

    void push(int length) {
        const std::string text =
            "pass " + std::to_string(pass) + " record " + std::to_string(pushed.size()) + " ";
        const std::string padded =
            text + std::string(static_cast<size_t>(length) - text.size(), 'a' + pushed.size() % 26);
        ASSERT_GE(db.push(padded.data(), static_cast<uint32_t>(padded.size())), 0);
        model.push(padded);
        pass += model.lastWrapped() ? 1 : 0;
        pushed.push_back(padded);
    }
    void pushSome(int count) {
        for (int i = 0; i < count; ++i) {
            push(500 + static_cast<int>(pushed.size() * 137 % 400));
        }
    }
    void pushUntilWrapped() {
        for (int i = 0; i < 100; ++i) {
            pushSome(1);
            if (model.lastWrapped()) {
                return;
            }
        }
        FAIL() << "no push wrapped";
    }
    void pop(int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_GE(db.pop(), 0);
            model.pop();
        }
    }
    void flush() {
        ASSERT_EQ(db.flush(), 0);
        model.markFlushed();
        liveAtFlush = model.texts();
    }
};

struct CutCase {
    const char* name;
    std::function<void(CutDriver&)> beforeFlush;
    std::function<void(CutDriver&)> afterFlush;  // what the cut falls in
};

// A wrap marker left by an earlier pass where a record now lies that never reached the medium:
// the jump over it must not bring back a record that was removed.
TEST(FIFODatabasePowerCut, RemovedRecordDoesNotComeBackOverAStaleWrapMarker) {
    TempDir dir;
    Kelvane::test::PowerCut power(dir.path());
    const int64_t page = static_cast<int64_t>(Kelvane::test::PowerCut::pageSize());
    const int64_t size = 4 * page - FIFODatabase::kHeaderSize;
    const int64_t lastPage = 3 * page - FIFODatabase::kHeaderSize;  // data offset of the last page
    const std::string file = dir.file("repo.db");
    const auto text = [](char fill, int64_t slot) {
        return std::string(static_cast<size_t>(slot - 12), fill);
    };
    {
        FIFODatabase store;
        ASSERT_EQ(store.open_db(file, size), 0);
        ASSERT_EQ(push(store, text('w', page + 32)), 0);
        ASSERT_EQ(push(store, text('x', lastPage - page - 32)), 0);  // `in` on the last page's boundary
        ASSERT_GE(push(store, text('y', page + 32)), 0);             // wraps: its marker on that boundary
        ASSERT_GE(store.pop(), 0);
        ASSERT_GE(store.pop(), 0);
        ASSERT_EQ(store.itemCount(), 0);
        ASSERT_EQ(store.flush(), 0);
        ASSERT_GE(push(store, text('A', lastPage)), 0);
        ASSERT_GE(push(store, text('B', 32)), 0);  // where the old marker stands
        ASSERT_GE(store.pop(), 0);                 // A is removed
        // The cut keeps the first pages new (A's removal among them), the last one old: B's
        // bytes never got there.
        power.cutPages(file, [](size_t index) { return index < 3; });
    }
    FIFODatabase store;
    ASSERT_EQ(store.open_db(file, size), 0);
    for (int i = 0; i < 4 && store.itemCount() > 0; ++i) {
        EXPECT_NE(peekText(store).substr(0, 1), "A");
        ASSERT_GE(store.pop(), 0);
    }
}

// A cut while the kernel writes the mapping back: each page of the file is the last flush's or
// the newest. Whatever pages made it, every record live at the flush and still stored at the cut
// comes back once, in order, nothing of an earlier pass comes back, and of the records stored
// since the flush some first ones come back whole.
TEST(FIFODatabasePowerCut, RecordsFlushedBeforeACutComeBackWhateverPagesReachedTheMedium) {
    const CutCase cases[] = {
        {"push", [](CutDriver& d) { d.pushSome(12); }, [](CutDriver& d) { d.pushSome(3); }},
        {"push after earlier passes",
         [](CutDriver& d) {
             d.pushSome(50);
             d.pop(10);
         },
         [](CutDriver& d) { d.pushSome(2); }},
        {"pop", [](CutDriver& d) { d.pushSome(12); }, [](CutDriver& d) { d.pop(5); }},
        {"pop to empty, then push",
         [](CutDriver& d) {
             d.pushSome(30);
             d.pop(20);
         },
         [](CutDriver& d) {
             d.pop(d.model.size());
             d.pushSome(3);
         }},
        {"wrap", [](CutDriver& d) { d.pushSome(9); }, [](CutDriver& d) { d.pushUntilWrapped(); }},
        {"wrap over records pushed before the flush", [](CutDriver& d) { d.pushSome(45); },
         [](CutDriver& d) { d.pushUntilWrapped(); }},
        // A full store's steps sync only its header: the pages of the records between stay old.
        {"a full store's step after the flush", [](CutDriver& d) { d.pushSome(45); },
         [](CutDriver& d) { d.pushSome(5); }},
        {"a full store's steps round the area after the flush", [](CutDriver& d) { d.pushSome(45); },
         [](CutDriver& d) { d.pushSome(30); }},
        {"pop, then push over what was popped", [](CutDriver& d) { d.pushSome(40); },
         [](CutDriver& d) {
             d.pop(4);
             d.pushSome(3);
         }},
    };
    TempDir dir;
    Kelvane::test::PowerCut power(dir.path());
    const size_t page = Kelvane::test::PowerCut::pageSize();
    const size_t pages = 4;
    const int64_t size = static_cast<int64_t>(pages * page) - FIFODatabase::kHeaderSize;
    for (const CutCase& c : cases) {
        for (unsigned written = 0; written < (1u << pages); ++written) {
            SCOPED_TRACE(std::string(c.name) + ", pages written back " + std::to_string(written));
            // A directory each: the cut's images of a directory are rewritten at each of its syncs.
            const std::string folder = dir.file(std::string(c.name) + "-" + std::to_string(written));
            ASSERT_TRUE(std::filesystem::create_directory(folder));
            const std::string file = folder + "/repo.db";
            std::vector<std::string> pushed, liveAtFlush, liveAtCut;
            {
                FIFODatabase store;
                ASSERT_EQ(store.open_db(file, size), 0);
                CutDriver driver{store, RingModel(size), {}, {}};
                c.beforeFlush(driver);
                driver.flush();
                c.afterFlush(driver);
                ASSERT_FALSE(::testing::Test::HasFatalFailure());
                power.cutPages(file, [written](size_t index) { return (written >> index & 1u) != 0; });
                pushed = driver.pushed;
                liveAtFlush = driver.liveAtFlush;
                liveAtCut = driver.model.texts();
            }
            FIFODatabase store;
            ASSERT_EQ(store.open_db(file, size), 0);
            std::vector<size_t> back;  // index into `pushed` of each record that came back
            for (int i = 0; i < 200 && store.itemCount() > 0; ++i) {
                const std::string text = peekText(store);
                const auto found = std::find(pushed.begin(), pushed.end(), text);
                ASSERT_NE(found, pushed.end()) << "not a record ever pushed: " << text.substr(0, 40);
                back.push_back(static_cast<size_t>(found - pushed.begin()));
                ASSERT_GE(store.pop(), 0);
            }
            ASSERT_EQ(store.itemCount(), 0);
            const size_t firstAtFlush =
                liveAtFlush.empty()
                    ? pushed.size()
                    : static_cast<size_t>(std::find(pushed.begin(), pushed.end(), liveAtFlush.front()) -
                                          pushed.begin());
            for (size_t i = 0; i < back.size(); ++i) {
                EXPECT_GE(back[i], firstAtFlush)
                    << "from before the flush's oldest: " << pushed[back[i]].substr(0, 30);
                if (i > 0) {
                    EXPECT_EQ(back[i], back[i - 1] + 1) << "out of order or a gap";
                }
            }
            for (const std::string& text : liveAtFlush) {
                if (std::find(liveAtCut.begin(), liveAtCut.end(), text) != liveAtCut.end()) {
                    const size_t index =
                        static_cast<size_t>(std::find(pushed.begin(), pushed.end(), text) - pushed.begin());
                    EXPECT_NE(std::find(back.begin(), back.end(), index), back.end())
                        << "lost: " << text.substr(0, 30);
                }
            }
        }
    }
}

}  // namespace
