#include "BatchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KelvaneErrorLog.h"

namespace KelvaneVIRN {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor() {
        if (mFd >= 0 && ::close(mFd) != 0) {
            KLOG_WARN("Could not close the batch file - {}", std::strerror(errno));
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return mFd; }

  private:
    int mFd;
};

// 0, or the errno of the failed write.
int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (n == 0) {
            return EIO;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace

long long batchFileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return -2;
        }
        KLOG_ERROR("Could not examine the batch file {} - {}", path, std::strerror(errno));
        return -9;
    }
    if (!S_ISREG(status.st_mode)) {
        KLOG_ERROR("The batch file {} is not a regular file", path);
        return -9;
    }
    return static_cast<long long>(status.st_size);
}

int appendToBatchFile(const std::string& path, const std::string& envelope) {
    FileDescriptor file(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        KLOG_ERROR("Could not open the batch file {} - {}", path, std::strerror(errno));
        return -9;
    }
    std::string text;
    text.reserve(envelope.size() + 1);
    text.append(envelope).push_back(',');
    int error = writeAll(file.get(), text.data(), text.size());
    if (error != 0) {
        KLOG_ERROR("Could not append {} bytes to the batch file {} - {}", text.size(), path,
                   std::strerror(error));
        if (::ftruncate(file.get(), status.st_size) != 0) {
            KLOG_ERROR("Could not cut the batch file {} back to {} bytes - {}", path,
                       static_cast<long long>(status.st_size), std::strerror(errno));
        }
        return -9;
    }
    return 0;
}

int readBatchFile(const std::string& path, std::string& out) {
    out.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return -2;
        }
        KLOG_ERROR("Could not open the batch file {} - {}", path, std::strerror(errno));
        return -9;
    }
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            KLOG_ERROR("Could not read the batch file {} - {}", path, std::strerror(errno));
            return -9;
        }
        if (n == 0) {
            return 0;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace KelvaneVIRN
