#include "BatchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "DurableSync.h"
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

// The batch file whose name this process has made durable (a file created by another run may
// have been left before its directory was synced). Guarded by the callers' serialisation.
struct DurableName {
    dev_t device = 0;
    ino_t inode = 0;
    bool known = false;
} gDurableName;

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
    // Opened without O_CREAT first, so that a file this append creates is known: its name is
    // durable only once the directory is synced too (an inode of a removed batch file may come
    // back under the new one).
    bool created = false;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        created = fd >= 0;
    }
    FileDescriptor file(fd);
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        KLOG_ERROR("Could not open the batch file {} - {}", path, std::strerror(errno));
        return -9;
    }
    const bool nameKnownDurable = !created && gDurableName.known && gDurableName.device == status.st_dev &&
                                  gDurableName.inode == status.st_ino;
    if (!created && !nameKnownDurable) {
        // Left by an earlier run, perhaps with an append a cut tore: that goes before this one
        // follows it.
        std::string existing;
        if (readBatchFile(path, existing) != 0 || ::fstat(file.get(), &status) != 0) {
            KLOG_ERROR("Could not check the batch file {} - {}", path, std::strerror(errno));
            return -9;
        }
    }
    std::string text;
    text.reserve(envelope.size() + 1);
    text.append(envelope).push_back(',');
    // The caller lets the body's record go on 0, so 0 means on the medium: the bytes and, for a
    // new file, its name. A body not made durable is cut back out and comes again.
    int error = -Kelvane::writeAll(file.get(), text.data(), text.size());
    const char* failed = "append to";
    if (error == 0) {
        error = -Kelvane::syncFile(file.get(), path);
        failed = "sync";
    }
    if (error == 0 && !nameKnownDurable) {
        error = -Kelvane::syncDirectoryOf(path);
        failed = "sync the directory of";
        if (error == 0) {
            gDurableName = {status.st_dev, status.st_ino, true};
        }
    }
    if (error != 0) {
        KLOG_ERROR("Could not {} the batch file {} ({} bytes appended) - {}", failed, path, text.size(),
                   std::strerror(error));
        if (created) {
            // An empty file left behind would pass for one whose name is durable.
            ::unlink(path.c_str());
        } else if (::ftruncate(file.get(), status.st_size) != 0) {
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
            break;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
    const size_t complete = completeEnvelopesLength(out);
    if (complete < out.size()) {
        KLOG_WARN("The batch file {} ends in {} bytes that are no complete envelope; they are dropped", path,
                  out.size() - complete);
        out.resize(complete);
        // Cut from the file too, so that the next append does not follow them.
        const int writable = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        if (writable < 0 || ::ftruncate(writable, static_cast<off_t>(complete)) != 0 ||
            Kelvane::syncFile(writable, path) != 0) {
            KLOG_ERROR("Could not cut the batch file {} back to {} bytes - {}", path, complete,
                       std::strerror(errno));
        }
        if (writable >= 0) {
            ::close(writable);
        }
    }
    return 0;
}

size_t completeEnvelopesLength(const std::string& text) {
    size_t complete = 0;
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (depth == 0 && c != '{') {
            return complete;  // between envelopes only the next one may begin
        }
        if (c == '"') {
            inString = true;
        } else if (c == '{') {
            ++depth;
        } else if (c == '}' && --depth == 0) {
            if (i + 1 >= text.size() || text[i + 1] != ',') {
                return complete;
            }
            complete = i + 2;
            ++i;
        }
    }
    return complete;
}

}  // namespace KelvaneVIRN
