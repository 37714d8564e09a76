#include "MessageSerialFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "DurableSync.h"
#include "FileReplacement.h"
#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

namespace Kelvane {
namespace {

// The serial is read before anything else happens to the file; a short read keeps what came.
constexpr size_t kMaxCounterBytes = 64;

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor() {
        if (mFd >= 0) {
            ::close(mFd);  // the lock, if any, goes with the descriptor
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return mFd; }

  private:
    int mFd;
};

// The file's first line: nullopt (and *failure says why) when it cannot be read; "" when missing
// or empty.
std::optional<std::string> readFirstLine(const std::string& path, std::string* failure) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        *failure = "Could not open the message serial file " + path + " - " + std::strerror(errno);
        return std::nullopt;
    }
    char buffer[kMaxCounterBytes];
    ssize_t n;
    do {
        n = ::read(file.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        *failure = "Could not read the message serial file " + path + " - " + std::strerror(errno);
        return std::nullopt;
    }
    std::string text(buffer, static_cast<size_t>(n));
    return text.substr(0, text.find('\n'));
}

// An empty line is 0; leading blanks are skipped and anything after the digits is ignored.
std::optional<uint32_t> parseSerial(const std::string& line) {
    size_t i = line.find_first_not_of(" \t\r");
    if (i == std::string::npos) {
        return line.empty() ? std::optional<uint32_t>(0) : std::nullopt;
    }
    uint64_t value = 0;
    size_t digits = 0;
    for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
        value = value * 10 + static_cast<uint64_t>(line[i] - '0');
        if (value > UINT32_MAX) {
            return std::nullopt;
        }
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// The serial a counter line holds; an empty line is 0, text that is no number 0 with an error log.
uint32_t serialFromLine(const std::string& line, bool logBadText) {
    std::optional<uint32_t> serial = parseSerial(line);
    if (!serial) {
        if (logBadText) {
            KLOG_ERROR("Failed to convert message serial to int");
        }
        return 0;
    }
    return *serial;
}

// On a medium with no block or inode free, the replacement cannot create its new file, while the
// counter file's own block is there to be written again. The number goes over the old one, at
// the start, followed by a line end: what is left of a longer old number lies behind the first
// line, which is all a reader takes. The counter is a few bytes in one sector, so the write
// cannot leave half of each number; the sync decides, as for the replacement, whether the draw
// counts.
int overwriteInPlace(const std::string& path, const std::string& text) {
    FileDescriptor file(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    struct stat before {};
    if (file.get() < 0 || ::fstat(file.get(), &before) != 0) {
        return -errno;
    }
    const std::string line = text + "\n";
    char old[kMaxCounterBytes];
    const ssize_t kept = ::pread(file.get(), old, line.size(), 0);
    if (kept < 0) {
        return -errno;
    }
    int result = writeAll(file.get(), line.data(), line.size());
    if (result == 0) {
        result = syncFile(file.get(), path);
    }
    if (result != 0) {
        // Not on the medium, so not drawn: the old number goes back, or the next draw would
        // skip the serials between.
        if (::pwrite(file.get(), old, static_cast<size_t>(kept), 0) != kept ||
            (before.st_size < static_cast<off_t>(line.size()) &&
             ::ftruncate(file.get(), before.st_size) != 0)) {
            KLOG_WARN("Could not put the message serial file {} back - {}", path, std::strerror(errno));
        }
    }
    return result;
}

// drawMessageSerials without its log: *failure says what went wrong.
int advanceCounter(const std::string& path, uint32_t count, uint32_t* first, std::string* failure) {
    const std::string lockPath = path + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) {
        const int error = errno;
        *failure = "Could not open the message serial lock " + lockPath + " - " + std::strerror(error);
        return -error;
    }
    int result;
    do {
        result = ::flock(lock.get(), LOCK_EX);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        *failure = "Could not lock " + lockPath + " - " + std::strerror(error);
        return -error;
    }
    // A counter that cannot be read is not a counter at 0: starting again would hand out every
    // serial since a second time.
    const std::optional<std::string> line = readFirstLine(path, failure);
    if (!line) {
        return -EIO;
    }
    uint32_t serial = serialFromLine(*line, true);
    // Every reader of a record takes serial 0 for "none yet" and draws one when it sends it: a
    // record given 0 would go out under a new serial on every try. So 0 is skipped, on a new
    // counter and where the serials wrap past 4294967295 as the serial's own type does.
    if (serial == 0 || (count > 0 && static_cast<uint32_t>(serial + count - 1) < serial)) {
        serial = 1;
    }
    // Replaced durably, the rename included: serials the file did not consume on the medium are
    // not handed out.
    const std::string next = std::to_string(static_cast<uint32_t>(serial + count));
    FileReplaceStep step = FileReplaceStep::None;
    result = replaceFileContents(path, next, &step);
    if ((result == -ENOSPC || result == -EDQUOT) &&
        (step == FileReplaceStep::Open || step == FileReplaceStep::Write) && !line->empty()) {
        result = overwriteInPlace(path, next);
    }
    if (result != 0) {
        *failure = "Could not write the message serial file " + path + " - " + std::strerror(-result);
        return result;
    }
    *first = serial;
    return 0;
}

}  // namespace

std::optional<uint32_t> drawMessageSerial(const std::string& path) {
    uint32_t serial = 0;
    return drawMessageSerials(path, 1, &serial) == 0 ? std::optional<uint32_t>(serial) : std::nullopt;
}

int drawMessageSerials(const std::string& path, uint32_t count, uint32_t* first) {
    std::string failure;
    const int result = advanceCounter(path, count, first, &failure);
    if (result != 0) {
        KLOG_ERROR("{}", failure);
    }
    return result;
}

MessageSerialReservation::MessageSerialReservation(uint32_t blockSize)
    : mBlockSize(blockSize > 0 ? blockSize : 1) {}

int MessageSerialReservation::draw(const std::string& path, uint32_t count, uint32_t* first) {
    std::lock_guard<std::mutex> lock(mMutex);
    if (path != mPath) {
        mPath = path;
        mLeft = 0;
    }
    if (mLeft < count) {
        // What is left of the block is dropped: the serials taken together must follow each other.
        std::string failure;
        uint32_t start = 0;
        const uint32_t size = count > mBlockSize ? count : mBlockSize;
        const int result = advanceCounter(path, size, &start, &failure);
        if (result != 0) {
            if (mFailures++ == 0) {
                KLOG_ERROR("{}", failure);
            }
            return result;
        }
        if (mFailures > 0) {
            KLOG_WARN("The message serial file {} was written again after {} failed draws", path, mFailures);
            mFailures = 0;
        }
        mNext = start;
        mLeft = size;
    }
    *first = mNext;
    mNext += count;
    mLeft -= count;
    return 0;
}

std::optional<uint32_t> MessageSerialReservation::draw(const std::string& path) {
    uint32_t serial = 0;
    return draw(path, 1, &serial) == 0 ? std::optional<uint32_t>(serial) : std::nullopt;
}

std::optional<uint32_t> drawMessageSerial() { return drawMessageSerial(systemPath(kMessageSerialPath)); }

uint32_t readMessageSerial(const std::string& path) {
    std::string failure;
    const std::optional<std::string> line = readFirstLine(path, &failure);
    if (!line) {
        KLOG_ERROR("{}", failure);
    }
    return line ? serialFromLine(*line, false) : 0;
}

}  // namespace Kelvane
