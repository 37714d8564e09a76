#include "DurableSync.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#ifdef KELVANE_TEST_HOOKS
#include <dirent.h>
#include <sys/stat.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "SystemPaths.h"
#endif

namespace Kelvane {
namespace {

#ifdef KELVANE_TEST_HOOKS

std::mutex gHooksMutex;  // guards hooks()
// Held while one image is read and kept, so that two threads syncing one file cannot leave the
// older image last.
std::mutex gImageMutex;

struct Hooks {
    std::string imageDirectory;
    std::string failurePrefix;  // "" when no sync fails
    int failureError = 0;
};

Hooks& hooks() {
    static Hooks settings = [] {
        Hooks initial;
        if (const char* directory = std::getenv("KELVANE_SYNC_IMAGES")) {
            initial.imageDirectory = directory;
        }
        return initial;
    }();
    return settings;
}

// 0, or the negative errno the test asked for on this path.
int injectedFailure(const std::string& path) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    const Hooks& settings = hooks();
    if (!settings.failurePrefix.empty() &&
        path.compare(0, settings.failurePrefix.size(), settings.failurePrefix) == 0) {
        return -settings.failureError;
    }
    return 0;
}

std::string imageDirectory() {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    return hooks().imageDirectory;
}

std::string fileKey(const struct stat& st) {
    return std::to_string(static_cast<unsigned long long>(st.st_dev)) + "-" +
           std::to_string(static_cast<unsigned long long>(st.st_ino));
}

std::string encodedPath(const std::string& path) {
    std::string encoded;
    for (char c : path) {
        if (c == '%') {
            encoded += "%25";
        } else if (c == '/') {
            encoded += "%2F";
        } else {
            encoded += c;
        }
    }
    return encoded;
}

bool writeWhole(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces `path` in one step, so that a program killed meanwhile, or another program keeping an
// image of the same file, never leaves half an image.
void putImage(const std::string& folder, const std::string& name, const std::string& bytes) {
    static std::atomic<unsigned> counter{0};
    makeDirectories(folder);
    const std::string path = folder + "/" + name;
    const std::string temporary =
        path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool written = writeWhole(fd, bytes);
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
    }
}

// The bytes of the open file, read through a descriptor of its own (the caller's may be
// write-only, and its offset must not move).
void keepFileImage(int fd) {
    const std::string folder = imageDirectory();
    struct stat st;
    if (folder.empty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    std::lock_guard<std::mutex> lock(gImageMutex);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    const int reader = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) {
        return;
    }
    std::string bytes;
    char chunk[65536];
    ssize_t n;
    while ((n = ::read(reader, chunk, sizeof chunk)) != 0) {
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            ::close(reader);
            return;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
    ::close(reader);
    putImage(folder + "/files", fileKey(st), bytes);
}

void keepDirectoryImage(const std::string& directory) {
    const std::string folder = imageDirectory();
    char resolved[PATH_MAX];
    if (folder.empty() || ::realpath(directory.c_str(), resolved) == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(gImageMutex);
    DIR* dir = ::opendir(resolved);
    if (dir == nullptr) {
        return;
    }
    std::string listing;
    while (const struct dirent* entry = ::readdir(dir)) {
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            listing += fileKey(st) + " " + entry->d_name + "\n";
        }
    }
    ::closedir(dir);
    putImage(folder + "/dirs", encodedPath(resolved), listing);
}

#else

int injectedFailure(const std::string&) { return 0; }
void keepFileImage(int) {}
void keepDirectoryImage(const std::string&) {}

#endif

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int syncFile(int fd, const std::string& path) {
    if (const int failure = injectedFailure(path)) {
        return failure;
    }
    if (::fsync(fd) != 0) {
        return -errno;
    }
    keepFileImage(fd);
    return 0;
}

int syncDirectory(const std::string& directory) {
    if (const int failure = injectedFailure(directory)) {
        return failure;
    }
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    const int result = ::fsync(fd) == 0 ? 0 : -errno;
    ::close(fd);
    if (result == 0) {
        keepDirectoryImage(directory);
    }
    return result;
}

int syncDirectoryOf(const std::string& path) { return syncDirectory(directoryOf(path)); }

int syncMapping(void* address, size_t length, int fd, const std::string& path) {
    if (const int failure = injectedFailure(path)) {
        return failure;
    }
    if (::msync(address, length, MS_SYNC) != 0) {
        return -errno;
    }
    keepFileImage(fd);
    return 0;
}

#ifdef KELVANE_TEST_HOOKS

void setSyncImageDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    hooks().imageDirectory = directory;
}

std::string syncImageDirectory() { return imageDirectory(); }

void setSyncFailure(const std::string& pathPrefix, int error) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    hooks().failurePrefix = pathPrefix;
    hooks().failureError = error;
}

#endif

}  // namespace Kelvane
