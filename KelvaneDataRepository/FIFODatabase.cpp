#include "FIFODatabase.h"

#include <endian.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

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
// (see countRecords); this keeps the compiler from merging or reordering the stores into it.
inline void keepStoreOrder() { std::atomic_signal_fence(std::memory_order_seq_cst); }

int64_t slotOf(int64_t length) {
    return (length + 4 + FIFODatabase::kSlotAlignment - 1) / FIFODatabase::kSlotAlignment *
           FIFODatabase::kSlotAlignment;
}

}  // namespace

FIFODatabase::~FIFODatabase() { close_db(); }

int64_t FIFODatabase::loadIn() const { return loadLe<int64_t>(fp_head + kInOffset); }
int64_t FIFODatabase::loadOut() const { return loadLe<int64_t>(fp_head + kOutOffset); }
void FIFODatabase::storeIn(int64_t value) { storeLe(fp_head + kInOffset, value); }
void FIFODatabase::storeOut(int64_t value) { storeLe(fp_head + kOutOffset, value); }
void FIFODatabase::storeItems(int32_t value) { storeLe(fp_head + kItemsOffset, value); }
void FIFODatabase::storeSequence(uint32_t value) { storeLe(fp_head + kSequenceOffset, value); }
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
            if (::ftruncate(file, wanted) != 0) {
                int error = errno;
                ::close(file);
                return error;
            }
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

    if (fresh) {
        std::memset(fp_head, 0, kHeaderSize);
        // The new name must outlast a power cut as the records flushed into it do.
        Kelvane::syncDirectoryOf(path);
    } else if (itemCount() == 0) {
        resetToEmpty();  // whatever the positions say, nothing was counted in
    } else if (const int32_t found = countRecords(); found < 0) {
        KLOG_ERROR(
            "FIFODatabase::open_db - {} is damaged (in {}, out {}, items {}, data size {}); starting empty",
            path, loadIn(), loadOut(), itemCount(), data_sz);
        resetToEmpty();
    } else if (found != itemCount()) {
        KLOG_WARN(
            "FIFODatabase::open_db - {} counted {} records but holds {}; an interrupted push is completed",
            path, itemCount(), found);
        storeItems(found);
    }
    return 0;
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

int FIFODatabase::flush() {
    if (fd < 0) {
        return 0;
    }
    if (const int result = Kelvane::syncMapping(fp_head, static_cast<size_t>(sz), fd, database_file); result != 0) {
        KLOG_ERROR("FIFODatabase::flush - {} - {}", database_file, std::strerror(-result));
        return result;
    }
    return 0;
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
    if (length < 1 || length > data_sz - 4) {
        return false;
    }
    const int64_t slot = slotOf(length);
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

int32_t FIFODatabase::countRecords() const {
    if (!positionsAreSound()) {
        return -1;
    }
    const int64_t in = loadIn();
    const int32_t items = itemCount();
    int64_t left = occupiedBytes();
    int64_t position = loadOut();
    // A record is written before `in` moves past it and `items` counts it, and `items` drops
    // before `out` moves on: a program stopped between two of these stores leaves records that
    // `items` does not count yet, never the other way round. Those are counted here too.
    for (int32_t count = 0; count <= data_sz / kSlotAlignment; ++count) {
        if (count >= items && wrapPosition(position) == in) {
            return count;
        }
        Record record;
        if (!recordAt(position, left, record)) {
            return -1;
        }
        left -= record.consumed;
        position = record.at + record.slot;
        if (position == data_sz) {
            position = 0;
        }
    }
    return -1;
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
    const int64_t slot = slotOf(length);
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
    int64_t at = start;
    if (wraps) {
        storeLength(start, kWrapMarker);
        at = 0;
    }
    storeLength(at, static_cast<int32_t>(length));
    std::memcpy(fp_data + at + 4, bytes, length);
    keepStoreOrder();
    storeIn(wrapPosition(at + slot));
    keepStoreOrder();
    storeItems(itemCount() + 1);
    storeSequence(sequenceCount() + 1);
    return reportFill();
}

int FIFODatabase::peek(const char** payload) {
    if (payload == nullptr || itemCount() <= 0) {
        return -22;
    }
    Record oldest;
    if (!oldestRecord(oldest, "peek")) {
        return -14;
    }
    *payload = reinterpret_cast<const char*>(fp_data + oldest.at + 4);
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
