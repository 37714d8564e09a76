#include "FileReplacement.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>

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

// The kernel's identity of this boot, 32 hex digits; "0" when it cannot be read. A device boots
// its services in the same order every time, so a PID alone names a temporary file an earlier
// boot may have left behind.
std::string readBootId() {
    std::string id;
    const int fd = ::open("/proc/sys/kernel/random/boot_id", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        char text[64];
        const ssize_t n = ::read(fd, text, sizeof text);
        ::close(fd);
        for (ssize_t i = 0; i < n; ++i) {
            const char c = text[i];
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
                id += c;
            }
        }
    }
    return id.empty() ? "0" : id;
}

const std::string& bootId() {
    static const std::string id = readBootId();
    return id;
}

// Temporary files are "<file>.tmp-<boot>-<pid>-<n>"; earlier versions wrote "<file>.tmp<pid>.<n>".
std::string temporaryNameFor(const std::string& path) {
    static std::atomic<unsigned> counter{0};
    return path + ".tmp-" + bootId() + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

bool allDigits(const std::string& text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool processAlive(const std::string& pidText) {
    const long pid = std::strtol(pidText.c_str(), nullptr, 10);
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Whether `suffix` (what follows "<file>.tmp") names a temporary file no running writer can
// still be filling: one of another boot, of a process that is gone, or written by an earlier
// version under a PID that now is this process's or nobody's.
bool isLeftover(const std::string& suffix) {
    const pid_t self = ::getpid();
    if (suffix.size() > 1 && suffix[0] == '-') {
        const size_t second = suffix.find('-', 1);
        const size_t third = second == std::string::npos ? second : suffix.find('-', second + 1);
        if (third == std::string::npos) {
            return false;
        }
        const std::string boot = suffix.substr(1, second - 1);
        const std::string pid = suffix.substr(second + 1, third - second - 1);
        if (!allDigits(pid) || !allDigits(suffix.substr(third + 1))) {
            return false;
        }
        if (boot != bootId()) {
            return true;
        }
        return pid != std::to_string(self) && !processAlive(pid);
    }
    const size_t dot = suffix.find('.');
    if (dot == std::string::npos || !allDigits(suffix.substr(0, dot)) || !allDigits(suffix.substr(dot + 1))) {
        return false;
    }
    const std::string pid = suffix.substr(0, dot);
    return pid == std::to_string(self) || !processAlive(pid);
}

// Removes what replacements of `path` that a crash cut short left beside it. Once per path and
// process: later leftovers can only come from another crash, hence another process.
void removeLeftovers(const std::string& path) {
    static std::mutex cleanedMutex;
    static std::set<std::string> cleaned;  // guarded by cleanedMutex
    {
        std::lock_guard<std::mutex> lock(cleanedMutex);
        if (!cleaned.insert(path).second) {
            return;
        }
    }
    const std::string directory = Kelvane::directoryOf(path);
    const std::string prefix = Kelvane::nameOf(path) + ".tmp";
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) {
        return;
    }
    bool removed = false;
    while (const struct dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0 && isLeftover(name.substr(prefix.size()))) {
            removed = ::unlinkat(::dirfd(dir), name.c_str(), 0) == 0 || removed;
        }
    }
    ::closedir(dir);
    if (removed) {
        // Not the caller's failure: a leftover that comes back after a cut is removed again.
        Kelvane::syncDirectory(directory);
    }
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
    removeLeftovers(path);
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
    // Until the directory is synced a power cut may bring the old content back: whoever relies on
    // the new one (a counter drawn from, a state written ahead of a send) must hear of it.
    result = Kelvane::syncDirectoryOf(path);
    if (result != 0) {
        return fail(FileReplaceStep::DirectorySync, result, failedStep);
    }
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

int removeFileDurably(const std::string& path) {
    if (::unlink(path.c_str()) != 0) {
        return errno == ENOENT ? 0 : -errno;
    }
    return Kelvane::syncDirectoryOf(path);
}
