#include "FileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "DurableSync.h"

namespace {

// A descriptor closed on every path.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return mFd; }
    // Not retried on EINTR: the descriptor is gone either way on Linux.
    int close() {
        const int result = ::close(mFd);
        mFd = -1;
        return result;
    }

  private:
    int mFd;
};

// A name beside the target that no other writer in this or another process uses.
std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
}

int fail(FileReplaceStep step, int error, FileReplaceStep* failedStep) {
    if (failedStep != nullptr) {
        *failedStep = step;
    }
    return error;
}

constexpr mode_t kKeepPermissions = static_cast<mode_t>(-1);

// `permissions`: the new file's exact mode, or kKeepPermissions for 0666 less the umask on a new
// file and the replaced file's bits otherwise.
int replaceWithPermissions(const std::string& path, const char* data, size_t size, mode_t permissions,
                           FileReplaceStep* failedStep) {
    const std::string temporary = temporaryNameFor(path);
    const mode_t createMode = permissions == kKeepPermissions ? 0666 : (permissions & 0600);
    FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode));
    if (file.get() < 0) {
        return fail(FileReplaceStep::Open, -errno, failedStep);
    }
    struct stat previous;
    if (permissions != kKeepPermissions) {
        ::fchmod(file.get(), permissions);
    } else if (::stat(path.c_str(), &previous) == 0 && S_ISREG(previous.st_mode)) {
        ::fchmod(file.get(), previous.st_mode & 07777);
    }

    int result = Kelvane::writeAll(file.get(), data, size);
    if (result == 0) {
        result = Kelvane::syncFile(file.get(), temporary);
    }
    // After a successful fsync a close error does not undo the data, so it is not a failure.
    file.close();
    if (result != 0) {
        ::unlink(temporary.c_str());
        return fail(FileReplaceStep::Write, result, failedStep);
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        result = -errno;
        ::unlink(temporary.c_str());
        return fail(FileReplaceStep::Rename, result, failedStep);
    }
    // Makes the rename itself durable; a failure here leaves a complete file under one of the two
    // names, so it is not reported.
    Kelvane::syncDirectoryOf(path);
    return fail(FileReplaceStep::None, 0, failedStep);
}

}  // namespace

int replaceFileContents(const std::string& path, const char* data, size_t size, FileReplaceStep* failedStep) {
    return replaceWithPermissions(path, data, size, kKeepPermissions, failedStep);
}

int replacePrivateFileContents(const std::string& path, const std::string& text,
                               FileReplaceStep* failedStep) {
    return replaceWithPermissions(path, text.data(), text.size(), 0600, failedStep);
}
