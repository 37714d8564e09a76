#include "FIFODatabase.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "DurableSync.h"
#include "KelvaneErrorLog.h"

namespace {

constexpr int64_t kInOffset = 0;
constexpr int64_t kOutOffset = 8;
constexpr int64_t kItemsOffset = 16;
constexpr int64_t kFormatOffset = 20;
constexpr int64_t kSequenceOffset = 24;
constexpr int32_t kWrapMarker = -1;
constexpr int kOpenAttempts = 6;

// The file is little-endian on every target; on ours each of these is one plain load or store.
template <typename T>
T loadLe(const unsigned char* p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    if constexpr (sizeof(T) == 8) {
        return static_cast<T>(le64toh(static_cast<uint64_t>(value)));
    } else {
        return static_cast<T>(le32toh(static_cast<uint32_t>(value)));
    }
}

template <typename T>
void storeLe(unsigned char* p, T value) {
    if constexpr (sizeof(T) == 8) {
        value = static_cast<T>(htole64(static_cast<uint64_t>(value)));
    } else {
        value = static_cast<T>(htole32(static_cast<uint32_t>(value)));
    }
    std::memcpy(p, &value, sizeof value);
}

// The file stays readable whenever the program stops, because every change is made in one order
// (see recover). The kernel's writeback may copy a page on another core while it changes, so the
// order must hold for other cores too, not only for the compiler.
inline void keepStoreOrder() { std::atomic_thread_fence(std::memory_order_release); }

// A full store frees this share of its area at once when it must write over records the last
// flush covered, so that it flushes once per step, not once per push.
constexpr int64_t kEvictionStepDivisor = 10;

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;

inline uint64_t rotateLeft(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

inline uint64_t mixWord(uint64_t lane, uint64_t word) {
    return rotateLeft(lane + word * kPrime2, 31) * kPrime1;
}

// The check of the records of format kHashedRecords, still read in files written with it.
uint32_t hashedRecordCheck(uint32_t sequence, int32_t length, const unsigned char* payload) {
    uint64_t lanes[4] = {kPrime1 ^ ((static_cast<uint64_t>(sequence) << 32) | static_cast<uint32_t>(length)),
                         kPrime2, kPrime1 + kPrime2, ~kPrime1};
    size_t left = static_cast<size_t>(length);
    const unsigned char* at = payload;
    for (; left >= 32; left -= 32, at += 32) {
        for (int lane = 0; lane < 4; ++lane) {
            lanes[lane] = mixWord(lanes[lane], loadLe<uint64_t>(at + 8 * lane));
        }
    }
    uint64_t hash = lanes[0] ^ rotateLeft(lanes[1], 7) ^ rotateLeft(lanes[2], 19) ^ rotateLeft(lanes[3], 37);
    for (; left >= 8; left -= 8, at += 8) {
        hash = mixWord(hash, loadLe<uint64_t>(at));
    }
    for (; left > 0; --left, ++at) {
        hash = (hash ^ *at) * kPrime1;
    }
    hash ^= hash >> 33;
    hash *= kPrime2;
    hash ^= hash >> 29;
    return static_cast<uint32_t>(hash ^ (hash >> 32));
}

// Tells a record's bytes from torn or stale ones (not from deliberate forgeries): the CRC-32 of
// zlib over the sequence number, the length and the payload, so that a sound record of an earlier
// pass never checks under the number the walk expects.
uint32_t crcRecordCheck(uint32_t sequence, int32_t length, const unsigned char* payload) {
    unsigned char head[8];
    storeLe(head, sequence);
    storeLe(head + 4, length);
    uLong crc = ::crc32(0L, head, sizeof head);
    // crc32 takes its length as uInt: a payload beyond it goes in parts.
    size_t left = static_cast<size_t>(length);
    while (left > 0) {
        const uInt part = static_cast<uInt>(std::min<size_t>(left, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, payload, part);
        payload += part;
        left -= part;
    }
    return static_cast<uint32_t>(crc);
}

}  // namespace

FIFODatabase::~FIFODatabase() { close_db(); }

int64_t FIFODatabase::loadIn() const { return loadLe<int64_t>(fp_head + kInOffset); }
int64_t FIFODatabase::loadOut() const { return loadLe<int64_t>(fp_head + kOutOffset); }
void FIFODatabase::storeIn(int64_t value) { storeLe(fp_head + kInOffset, value); }
void FIFODatabase::storeOut(int64_t value) { storeLe(fp_head + kOutOffset, value); }
void FIFODatabase::storeItems(int32_t value) { storeLe(fp_head + kItemsOffset, value); }
void FIFODatabase::storeSequence(uint32_t value) { storeLe(fp_head + kSequenceOffset, value); }
void FIFODatabase::storeFormat(uint32_t value) { storeLe(fp_head + kFormatOffset, value); }
uint32_t FIFODatabase::loadFormat() const { return loadLe<uint32_t>(fp_head + kFormatOffset); }
uint32_t FIFODatabase::loadU32(int64_t at) const { return loadLe<uint32_t>(fp_data + at); }
void FIFODatabase::storeU32(int64_t at, uint32_t value) { storeLe(fp_data + at, value); }

int64_t FIFODatabase::slotFor(int64_t length) const {
    return (length + recordHeaderSize() + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment;
}
int32_t FIFODatabase::loadLength(int64_t at) const { return loadLe<int32_t>(fp_data + at); }
void FIFODatabase::storeLength(int64_t at, int32_t value) { storeLe(fp_data + at, value); }

int32_t FIFODatabase::itemCount() const {
    return fp_head == nullptr ? 0 : loadLe<int32_t>(fp_head + kItemsOffset);
}

uint32_t FIFODatabase::sequenceCount() const {
    return fp_head == nullptr ? 0 : loadLe<uint32_t>(fp_head + kSequenceOffset);
}

int FIFODatabase::open_db(const std::string& path, int64_t size) {
    if (size < kHeaderSize || path.empty()) {
        return -22;
    }
    if (fd >= 0) {
        return -13;
    }
    if (size > std::numeric_limits<int64_t>::max() - kHeaderSize) {
        return -22;
    }
    const int64_t wanted = size + kHeaderSize;
    int file = -1;
    int64_t fileSize = 0;
    bool fresh = false;
    for (int attempt = 0;; ++attempt) {
        file = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (file < 0) {
            return errno;
        }
        struct stat info {};
        if (::fstat(file, &info) != 0) {
            int error = errno;
            ::close(file);
            return error;
        }
        fileSize = info.st_size;
        if (fileSize == 0) {
            fileSize = wanted;
            fresh = true;
            break;
        }
        if (fileSize >= wanted) {
            break;
        }
        ::close(file);
        if (attempt + 1 >= kOpenAttempts) {
            return -22;
        }
        std::printf("Deleting file\n");
        ::unlink(path.c_str());
    }

    if (static_cast<uint64_t>(fileSize) > std::numeric_limits<size_t>::max()) {
        ::close(file);
        return ENOMEM;
    }
    // A page of a sparse file is given its block only when the mapping first writes it; on a full
    // medium that write faults. Every block is taken now, where a full medium is an error return
    // (an existing file may be sparse too: one made before this, or copied).
    int allocated = 0;
    do {
        allocated = ::posix_fallocate(file, 0, static_cast<off_t>(fileSize));
    } while (allocated == EINTR);
    if (allocated != 0) {
        KLOG_ERROR("FIFODatabase::open_db - cannot allocate the {} bytes of {} - {}", fileSize, path,
                   std::strerror(allocated));
        if (fresh && ::ftruncate(file, 0) != 0) {
            KLOG_ERROR("FIFODatabase::open_db - cannot empty {} again - {}", path, std::strerror(errno));
        }
        ::close(file);
        return allocated;
    }
    void* mapping =
        ::mmap(nullptr, static_cast<size_t>(fileSize), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    if (mapping == MAP_FAILED) {
        int error = errno;
        ::close(file);
        return error;
    }
    fd = file;
    fp_head = static_cast<unsigned char*>(mapping);
    fp_data = fp_head + kHeaderSize;
    sz = fileSize;
    data_sz = fileSize - kHeaderSize;
    database_file = path;
    iLastPercentFull = 0;

    mFailedFlushes = 0;
    if (fresh) {
        std::memset(fp_head, 0, kHeaderSize);
        storeFormat(kCheckedRecords);
        mFormat = kCheckedRecords;
        mChecked = true;
        // The new name must outlast a power cut as the records flushed into it do.
        Kelvane::syncDirectoryOf(path);
    } else {
        recover();
    }
    // What the file holds now is what a cut must keep from here on (after a restart it may still
    // be in the page cache only).
    flush();
    markDurable();
    return 0;
}

void FIFODatabase::recover() {
    mFormat = loadFormat() == kHashedRecords    ? kHashedRecords
              : loadFormat() == kCheckedRecords ? kCheckedRecords
                                                : 0;
    mChecked = mFormat != 0;
    const int64_t out = loadOut();
    const int32_t items = itemCount();
    const bool outSound = out >= 0 && out < data_sz && out % kSlotAlignment == 0;
    const bool itemsSound = items >= 0 && items <= data_sz / kSlotAlignment;
    if (!outSound || !itemsSound || (!mChecked && !positionsAreSound())) {
        KLOG_ERROR(
            "FIFODatabase::open_db - {} is damaged (in {}, out {}, items {}, data size {}); starting empty",
            database_file, loadIn(), out, items, data_sz);
        resetToEmpty();
        return;
    }
    if (mChecked) {
        recoverChecked();
    } else if (items == 0) {
        resetToEmpty();  // whatever the positions say, nothing was counted in
    } else {
        recoverPlain();
    }
}

bool FIFODatabase::checkMatches(const Record& record) const {
    const unsigned char* payload = fp_data + record.at + recordHeaderSize();
    return loadU32(record.at + 8) == (mFormat == kHashedRecords
                                          ? hashedRecordCheck(record.sequence, record.length, payload)
                                          : crcRecordCheck(record.sequence, record.length, payload));
}

void FIFODatabase::recoverChecked() {
    const int32_t counted = itemCount();
    // The oldest record's number follows from the counters. A program stopped between the two
    // counter stores of a push, or between the count and the move of `out` in a removal, leaves
    // it one lower: that record is sound and kept (a removal not completed is sent again). A
    // header page copied to the medium while a push or a removal changed it may hold any of that
    // operation's stores, which leaves it one higher too. Either way the record lies at `out`
    // itself: one reached over a wrap marker that may be stale is not it. Not so in an empty
    // store, where the record at 0 may be the one removed last.
    const uint32_t expected = sequenceCount() - static_cast<uint32_t>(counted);
    int64_t position = loadOut();
    const int64_t oldestAt = wrapPosition(position);
    int64_t left = data_sz;
    int32_t count = 0;
    uint32_t next = expected;
    while (count < data_sz / kSlotAlignment) {
        Record record;
        if (!recordAt(position, left, record)) {
            break;
        }
        record.sequence = loadU32(record.at + 4);
        const bool numbered = count == 0
                                  ? record.sequence == expected ||
                                        (counted > 0 && record.at == oldestAt &&
                                         (record.sequence == expected - 1 || record.sequence == expected + 1))
                                  : record.sequence == next;
        if (!numbered || !checkMatches(record)) {
            break;
        }
        left -= record.consumed;
        next = record.sequence + 1;
        position = wrapPosition(record.at + record.slot);
        ++count;
    }
    if (count == 0) {
        if (counted != 0) {
            KLOG_WARN("FIFODatabase::open_db - {} counted {} records, none of them sound; starting empty",
                      database_file, counted);
        }
        resetToEmpty();
        return;
    }
    if (count != counted || position != loadIn() || next != sequenceCount()) {
        keepSoundRecords(count, position, next, "sound");
    }
}

void FIFODatabase::recoverPlain() {
    const int64_t in = loadIn();
    const int32_t items = itemCount();
    int64_t left = occupiedBytes();
    int64_t position = loadOut();
    // A record is written before `in` moves past it and `items` counts it, and `items` drops
    // before `out` moves on: a program stopped between two of these stores leaves records that
    // `items` does not count yet, never the other way round. Those are counted here too. These
    // records carry no check: one that does not even lie within the area ends the walk.
    int32_t count = 0;
    for (; count <= data_sz / kSlotAlignment; ++count) {
        if (count >= items && position == in) {
            break;
        }
        Record record;
        if (!recordAt(position, left, record)) {
            break;
        }
        left -= record.consumed;
        position = wrapPosition(record.at + record.slot);
    }
    if (count == 0) {
        KLOG_WARN("FIFODatabase::open_db - {} counted {} records, none of them sound; starting empty",
                  database_file, items);
        resetToEmpty();
    } else if (count != items || position != in) {
        keepSoundRecords(count, position, sequenceCount(), "well-formed");
    }
}

void FIFODatabase::keepSoundRecords(int32_t count, int64_t in, uint32_t nextSequence, const char* why) {
    KLOG_WARN("FIFODatabase::open_db - {} counted {} records (in {}), keeps the {} {} from out {} (in {})",
              database_file, itemCount(), loadIn(), count, why, loadOut(), in);
    storeIn(in);
    storeSequence(nextSequence);
    storeItems(count);
}

void FIFODatabase::close_db() {
    if (fd < 0) {
        return;
    }
    flush();
    if (::munmap(fp_head, static_cast<size_t>(sz)) != 0) {
        KLOG_ERROR("FIFODatabase::close_db - unmapping {} failed - {}", database_file, std::strerror(errno));
    }
    if (::close(fd) != 0) {
        KLOG_ERROR("FIFODatabase::close_db - closing {} failed - {}", database_file, std::strerror(errno));
    }
    fd = -1;
    fp_head = nullptr;
    fp_data = nullptr;
    sz = 0;
    data_sz = 0;
    KLOG_INFO("FIFODatabase::close_db - Closing the dB");
    std::printf("FIFODatabase::close_db - Closing the dB\n");
}

int FIFODatabase::flush() { return syncFirstBytes(sz); }

int FIFODatabase::flushHeader() { return syncFirstBytes(kHeaderSize); }

int FIFODatabase::syncFirstBytes(int64_t length) {
    if (fd < 0) {
        return 0;
    }
    if (const int result =
            Kelvane::syncMappedRange(fp_head, 0, static_cast<size_t>(length), fd, database_file);
        result != 0) {
        ++mFailedFlushes;
        KLOG_ERROR("FIFODatabase::flush - {}{} - {}", database_file, length < sz ? " (its header)" : "",
                   std::strerror(-result));
        return result;
    }
    markDurable();
    return 0;
}

void FIFODatabase::markDurable() {
    mDurableOut = loadOut();
    mDurableIn = loadIn();
    mDurableLive = itemCount() > 0;
}

bool FIFODatabase::overlapsDurableRecords(int64_t at, int64_t length) const {
    if (!mDurableLive) {
        return false;
    }
    const auto overlaps = [at, length](int64_t begin, int64_t end) {
        return at < end && begin < at + length;
    };
    if (mDurableOut < mDurableIn) {
        return overlaps(mDurableOut, mDurableIn);
    }
    return overlaps(mDurableOut, data_sz) || overlaps(0, mDurableIn);
}

int64_t FIFODatabase::wrapPosition(int64_t position) const {
    return data_sz - position < kSlotAlignment ? 0 : position;
}

int64_t FIFODatabase::occupiedBytes() const {
    if (itemCount() <= 0) {
        return 0;
    }
    const int64_t in = loadIn();
    const int64_t out = loadOut();
    return out < in ? in - out : data_sz - out + in;
}

int FIFODatabase::GetFIFOFullPercentage() const {
    if (data_sz <= 0) {
        return 0;
    }
    return static_cast<int>(static_cast<double>(occupiedBytes()) * 100.0 / static_cast<double>(data_sz) +
                            0.499);
}

void FIFODatabase::resetToEmpty() {
    storeItems(0);
    keepStoreOrder();
    storeIn(0);
    storeOut(0);
    // With no record left, an old file takes the checked format (the header is one page: a cut
    // keeps the format and the empty count together).
    storeFormat(kCheckedRecords);
    mFormat = kCheckedRecords;
    mChecked = true;
}

bool FIFODatabase::recordAt(int64_t position, int64_t occupiedLeft, Record& record) const {
    if (position < 0 || position >= data_sz || position % kSlotAlignment != 0) {
        return false;
    }
    int64_t at = wrapPosition(position);
    int32_t length = loadLength(at);
    if (length == kWrapMarker) {
        if (at == 0) {
            return false;  // a marker at 0 would send every reader round in a circle
        }
        at = 0;
        length = loadLength(0);
    }
    if (length < 1 || length > data_sz - recordHeaderSize()) {
        return false;
    }
    const int64_t slot = slotFor(length);
    if (at + slot > data_sz) {
        return false;
    }
    const int64_t skipped = at >= position ? at - position : data_sz - position + at;
    if (skipped + slot > occupiedLeft) {
        return false;  // it would run into free space or past the newest record
    }
    record.at = at;
    record.length = length;
    record.slot = slot;
    record.consumed = skipped + slot;
    return true;
}

bool FIFODatabase::positionsAreSound() const {
    const int64_t in = loadIn();
    const int64_t out = loadOut();
    const int32_t items = itemCount();
    return in >= 0 && in < data_sz && in % kSlotAlignment == 0 && wrapPosition(in) == in && out >= 0 &&
           out < data_sz && out % kSlotAlignment == 0 && items >= 0 && items <= data_sz / kSlotAlignment;
}

bool FIFODatabase::oldestRecord(Record& record, const char* operation) {
    if (positionsAreSound() && recordAt(loadOut(), occupiedBytes(), record)) {
        return true;
    }
    KLOG_ERROR("FIFODatabase::{} - {} is damaged at out {} (in {}, items {}); starting empty", operation,
               database_file, loadOut(), loadIn(), itemCount());
    resetToEmpty();
    return false;
}

void FIFODatabase::removeOldest(const Record& oldest) {
    storeItems(itemCount() - 1);
    if (itemCount() == 0) {
        resetToEmpty();
        return;
    }
    keepStoreOrder();
    // `out` moves on to where the next record really starts: past the end and past a wrap
    // marker it is 0. Left on the marker, the room check would count the gap behind the marker
    // as used and discard a record that did not need to go.
    int64_t next = wrapPosition(oldest.at + oldest.slot);
    if (next != 0 && loadLength(next) == kWrapMarker) {
        next = 0;
    }
    storeOut(next);
}

int FIFODatabase::push(const char* bytes, uint32_t length) {
    if (bytes == nullptr || length == 0 || fd < 0) {
        return -22;
    }
    const int64_t slot = slotFor(length);
    // A slot that reaches the end of the area always wraps, so it can never be placed: refuse it
    // before any record is discarded for it.
    if (slot >= data_sz || length > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        KLOG_ERROR("FIFODatabase::push - a record of {} bytes never fits the {}-byte area", length, data_sz);
        return -12;
    }
    if (!positionsAreSound()) {
        KLOG_ERROR("FIFODatabase::push - {} is damaged (in {}, out {}, items {}); starting empty",
                   database_file, loadIn(), loadOut(), itemCount());
        resetToEmpty();
    }
    if (itemCount() == 0) {
        resetToEmpty();
    }
    // What to put back when the flush before discarding records fails.
    unsigned char headerBefore[kHeaderSize];
    std::memcpy(headerBefore, fp_head, kHeaderSize);
    int64_t start = 0;
    bool wraps = false;
    for (;;) {
        start = loadIn();
        int64_t end = start + slot;
        wraps = end >= data_sz;
        if (wraps) {
            end = data_sz + slot;
        }
        if (itemCount() == 0) {
            break;  // an empty store starts at 0, where every record that passed the check fits
        }
        const int64_t out = loadOut();
        const int64_t free_end = out < start ? out + data_sz : out;
        if (end <= free_end) {
            break;
        }
        Record oldest;
        if (!oldestRecord(oldest, "push")) {
            continue;  // now empty
        }
        removeOldest(oldest);
    }
    int64_t at = wraps ? 0 : start;
    if (overlapsDurableRecords(at, slot) || (wraps && overlapsDurableRecords(start, 4))) {
        // What goes must be gone on the medium before its bytes are written over.
        if (const int result = evictStep(at + slot, headerBefore); result != 0) {
            return result;
        }
        if (itemCount() == 0) {
            at = 0;  // the store was damaged and is empty now
            wraps = false;
        }
    }
    if (wraps) {
        storeLength(start, kWrapMarker);
    }
    const uint32_t sequence = sequenceCount();
    storeLength(at, static_cast<int32_t>(length));
    std::memcpy(fp_data + at + recordHeaderSize(), bytes, length);
    if (mChecked) {
        storeU32(at + 4, sequence);
        storeU32(at + 8, mFormat == kHashedRecords
                             ? hashedRecordCheck(sequence, static_cast<int32_t>(length), fp_data + at + 12)
                             : crcRecordCheck(sequence, static_cast<int32_t>(length), fp_data + at + 12));
    }
    keepStoreOrder();
    storeIn(wrapPosition(at + slot));
    keepStoreOrder();
    // The number before the count: a stop between them leaves the oldest record numbered one
    // below what the counters say, as a stopped removal does (see recoverChecked).
    storeSequence(sequence + 1);
    keepStoreOrder();
    storeItems(itemCount() + 1);
    return reportFill();
}

int FIFODatabase::evictStep(int64_t end, const unsigned char (&headerBefore)[kHeaderSize]) {
    // Once full, a store stays full: every push would flush without a step. The newest record
    // stays, so that `in` keeps its place.
    const int64_t step = data_sz / kEvictionStepDivisor;
    const int64_t next = wrapPosition(end);
    while (itemCount() > 1) {
        const int64_t out = loadOut();
        const int64_t room = out >= next ? out - next : data_sz - next + out;
        if (room >= step) {
            break;
        }
        Record oldest;
        if (!oldestRecord(oldest, "push")) {
            break;  // now empty: the caller writes at 0
        }
        removeOldest(oldest);
    }
    // Only the header has to be on the medium before the records it gave up are written over:
    // the records stored since the last flush need not be durable for that (a cut may lose them
    // whatever is done here), and writing them back too would make a full store pay a weld end's
    // flush at every step.
    const int result = flushHeader();
    if (result != 0) {
        // The records stay as they were, in memory and on the medium.
        std::memcpy(fp_head, headerBefore, kHeaderSize);
        const uint32_t format = loadFormat();
        mFormat = format == kHashedRecords || format == kCheckedRecords ? format : 0;
        mChecked = mFormat != 0;
    }
    return result;
}

int FIFODatabase::peek(const char** payload) {
    if (payload == nullptr || itemCount() <= 0) {
        return -22;
    }
    Record oldest;
    if (!oldestRecord(oldest, "peek")) {
        return -14;
    }
    *payload = reinterpret_cast<const char*>(fp_data + oldest.at + recordHeaderSize());
    return oldest.length;
}

int FIFODatabase::pop() {
    if (itemCount() <= 0) {
        return -22;
    }
    Record oldest;
    if (!oldestRecord(oldest, "pop")) {
        return -14;
    }
    removeOldest(oldest);
    return reportFill();
}

int FIFODatabase::reportFill() {
    const int percent = GetFIFOFullPercentage();
    if (percent / 10 != iLastPercentFull / 10) {
        std::printf("DataRepo FIFO is %d%% full\n", percent);
    }
    iLastPercentFull = percent;
    return percent >= _DATAREPO_FULL_AT_N_PERCENT ? _DATAREPO_FULL_MEMORY : 0;
}
