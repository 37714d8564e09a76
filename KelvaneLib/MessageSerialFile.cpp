#include "MessageSerialFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "DurableSync.h"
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

// The file's first line: nullopt when it cannot be read; "" when missing or empty.
std::optional<std::string> readFirstLine(const std::string& path) {
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return std::string();
        }
        KLOG_ERROR("Could not open the message serial file {} - {}", path, std::strerror(errno));
        return std::nullopt;
    }
    char buffer[kMaxCounterBytes];
    ssize_t n;
    do {
        n = ::read(file.get(), buffer, sizeof buffer);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        KLOG_ERROR("Could not read the message serial file {} - {}", path, std::strerror(errno));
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

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces the file's content in one step: a reader (or a restart after a power loss) sees the
// old number or the new one.
int replaceFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".tmp";
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (file.get() < 0) {
        return -errno;
    }
    int result = writeAll(file.get(), text) ? syncFile(file.get(), temporary) : -errno;
    if (result != 0) {
        ::unlink(temporary.c_str());
        return result;
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        return -error;
    }
    return 0;
}

uint32_t serialFromLine(const std::optional<std::string>& line, bool logBadText) {
    if (!line) {
        return 0;
    }
    std::optional<uint32_t> serial = parseSerial(*line);
    if (!serial) {
        if (logBadText) {
            KLOG_ERROR("Failed to convert message serial to int");
        }
        return 0;
    }
    return *serial;
}

}  // namespace

uint32_t drawMessageSerial(const std::string& path) { return drawMessageSerials(path, 1); }

uint32_t drawMessageSerials(const std::string& path, uint32_t count) {
    const std::string lockPath = path + ".lock";
    FileDescriptor lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.get() < 0) {
        KLOG_ERROR("Could not open the message serial lock {} - {}", lockPath, std::strerror(errno));
    } else {
        int result;
        do {
            result = ::flock(lock.get(), LOCK_EX);
        } while (result != 0 && errno == EINTR);
        if (result != 0) {
            KLOG_ERROR("Could not lock {} - {}", lockPath, std::strerror(errno));
        }
    }
    const uint32_t serial = serialFromLine(readFirstLine(path), true);
    // Wraps past 4294967295 as the serial's own type does.
    int result = replaceFile(path, std::to_string(static_cast<uint32_t>(serial + count)));
    if (result != 0) {
        KLOG_ERROR("Could not write the message serial file {} - {}", path, std::strerror(-result));
    }
    return serial;
}

uint32_t drawMessageSerial() { return drawMessageSerial(systemPath(kMessageSerialPath)); }

uint32_t readMessageSerial(const std::string& path) { return serialFromLine(readFirstLine(path), false); }

}  // namespace Kelvane
