#include "DurableSync.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#ifdef KELVANE_TEST_HOOKS
#include <dirent.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "SystemPaths.h"
#endif

namespace Kelvane {

std::string directoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

namespace {

// Bytes [begin, end) of a file; the whole file when `end` is 0.
struct SyncedRange {
    size_t begin = 0;
    size_t end = 0;
};

#ifdef KELVANE_TEST_HOOKS

std::mutex gHooksMutex;  // guards hooks()
std::mutex gImageMutex;  // held by ImageLock

struct Hooks {
    std::string imageDirectory;
    std::string failurePrefix;  // "" when no sync fails
    int failureError = 0;
    std::map<std::string, size_t> syncs;  // by path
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

// 0, or the negative errno the test asked for on this path. Counts the sync.
int injectedFailure(const std::string& path) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    Hooks& settings = hooks();
    ++settings.syncs[path];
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

// The images, under the image directory:
//   files/<key>         a file's bytes at its last sync, until a directory sync takes them under
//                       a name (key: device and inode);
//   dirs/<dir>/names    the directory's regular files at its last sync, "<key> <name>" a line;
//   dirs/<dir>/=<name>  the bytes each of those names holds after a cut.
// A file synced under a name its directory's last sync listed for it updates that name's bytes
// at once: only new names, renames and removals wait for the directory's sync.

// Serialises the keeping of images in this process and, through a lock file, between the
// programs of one test, which share the image directory and often a directory of files.
class ImageLock {
  public:
    explicit ImageLock(const std::string& folder) : mThreadLock(gImageMutex) {
        makeDirectories(folder);
        mFd = ::open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        while (mFd >= 0 && ::flock(mFd, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
    ~ImageLock() {
        if (mFd >= 0) {
            ::close(mFd);
        }
    }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;

  private:
    std::lock_guard<std::mutex> mThreadLock;
    int mFd = -1;
};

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

// The directory's folder of images; "" when it cannot be resolved.
std::string directoryImages(const std::string& folder, const std::string& directory) {
    char resolved[PATH_MAX];
    if (::realpath(directory.c_str(), resolved) == nullptr) {
        return "";
    }
    return folder + "/dirs/" + encodedPath(resolved);
}

// The bytes readable from `fd` from its current offset; nullopt on a read error.
std::optional<std::string> readWhole(int fd) {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) {
            return bytes;
        }
        if (n < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (n > 0) {
            bytes.append(chunk, static_cast<size_t>(n));
        }
    }
}

std::optional<std::string> readImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = readWhole(fd);
    ::close(fd);
    return bytes;
}

// Replaces an image in one step, so that a program killed meanwhile never leaves half of one.
void putImage(const std::string& folder, const std::string& name, const std::string& bytes) {
    makeDirectories(folder);
    const std::string path = folder + "/" + name;
    const std::string temporary = path + ".tmp" + std::to_string(::getpid());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    const bool written = writeAll(fd, bytes.data(), bytes.size()) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
    }
}

// name -> key, from a directory's "names" image.
std::map<std::string, std::string> parseNames(const std::string& text) {
    std::map<std::string, std::string> names;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        end = end == std::string::npos ? text.size() : end;
        const size_t space = text.find(' ', begin);
        if (space < end) {
            names[text.substr(space + 1, end - space - 1)] = text.substr(begin, space - begin);
        }
        begin = end + 1;
    }
    return names;
}

// Expects the image lock held. The bytes kept, nullopt when none. A sync of a range only makes
// its pages durable: the rest of the image stays what the file's last sync left.
std::optional<std::string> keepFileImageLocked(int fd, const std::string& path, const std::string& folder,
                                               const struct stat& st, SyncedRange range) {
    // A descriptor of its own: the caller's may be write-only, and its offset must not move.
    const int reader = ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
    if (reader < 0) {
        return std::nullopt;
    }
    std::optional<std::string> bytes = readWhole(reader);
    ::close(reader);
    if (!bytes) {
        return std::nullopt;
    }
    const std::string key = fileKey(st);
    const std::string images = directoryImages(folder, directoryOf(path));
    const std::optional<std::string> names = images.empty() ? std::nullopt : readImage(images + "/names");
    const std::map<std::string, std::string> listed = parseNames(names.value_or(""));
    const auto name = listed.find(nameOf(path));
    if (range.end != 0) {
        std::optional<std::string> before = readImage(folder + "/files/" + key);
        if (!before && name != listed.end() && name->second == key) {
            before = readImage(images + "/=" + encodedPath(name->first));
        }
        std::string merged = before.value_or("");
        merged.resize(bytes->size(), '\0');
        const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t begin = std::min(range.begin / page * page, bytes->size());
        const size_t end = std::min((range.end + page - 1) / page * page, bytes->size());
        merged.replace(begin, end - begin, *bytes, begin, end - begin);
        bytes = std::move(merged);
    }
    putImage(folder + "/files", key, *bytes);
    if (name != listed.end() && name->second == key) {
        putImage(images, "=" + encodedPath(name->first), *bytes);
    }
    return bytes;
}

// KELVANE_SYNC_STOP="<file name>|<text>": the program stops itself (SIGSTOP) just after its
// first sync of a file of that name whose bytes hold the text, once for all the programs that
// share the image directory (a file "stopped" there tells the test), so that a test can cut the
// power at that very point.
void stopAfterSyncIfAsked(const std::string& folder, const std::string& path, const std::string& bytes) {
    static const std::string request = [] {
        const char* text = std::getenv("KELVANE_SYNC_STOP");
        return std::string(text != nullptr ? text : "");
    }();
    const size_t bar = request.find('|');
    if (bar == std::string::npos || nameOf(path) != request.substr(0, bar) ||
        bytes.find(request.substr(bar + 1)) == std::string::npos) {
        return;
    }
    const int marker = ::open((folder + "/stopped").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (marker < 0) {
        return;
    }
    ::close(marker);
    ::raise(SIGSTOP);
}

void keepFileImage(int fd, const std::string& path, SyncedRange range = {}) {
    const std::string folder = imageDirectory();
    struct stat st;
    if (folder.empty() || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    std::optional<std::string> kept;
    {
        ImageLock lock(folder);
        kept = keepFileImageLocked(fd, path, folder, st, range);
    }
    if (kept) {
        stopAfterSyncIfAsked(folder, path, *kept);
    }
}

void keepDirectoryImage(const std::string& directory) {
    const std::string folder = imageDirectory();
    if (folder.empty()) {
        return;
    }
    ImageLock lock(folder);
    const std::string images = directoryImages(folder, directory);
    DIR* dir = images.empty() ? nullptr : ::opendir(directory.c_str());
    if (dir == nullptr) {
        return;
    }
    const std::map<std::string, std::string> before = parseNames(readImage(images + "/names").value_or(""));
    std::map<std::string, std::string> keyBytesBefore;  // key -> bytes of a name listed before
    for (const auto& [name, key] : before) {
        keyBytesBefore[key] = readImage(images + "/=" + encodedPath(name)).value_or("");
    }
    std::string names;
    // Taken only once the listing is done: a file renamed while it is read can be listed under
    // both its names, and the second must find the same bytes.
    std::vector<std::string> taken;
    while (const struct dirent* entry = ::readdir(dir)) {
        struct stat st;
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) {
            continue;
        }
        const std::string key = fileKey(st);
        // Bytes synced since the last directory sync; else those the file had under a name
        // listed before (the same name, or the one it was renamed from); else none ever synced.
        const std::string pending = folder + "/files/" + key;
        std::optional<std::string> bytes = readImage(pending);
        if (bytes) {
            taken.push_back(pending);
        } else if (const auto known = keyBytesBefore.find(key); known != keyBytesBefore.end()) {
            bytes = known->second;
        }
        putImage(images, "=" + encodedPath(entry->d_name), bytes.value_or(""));
        names += key + " " + entry->d_name + "\n";
    }
    ::closedir(dir);
    for (const std::string& pending : taken) {
        ::unlink(pending.c_str());
    }
    const std::map<std::string, std::string> after = parseNames(names);
    for (const auto& [name, key] : before) {
        if (after.count(name) == 0) {
            ::unlink((images + "/=" + encodedPath(name)).c_str());
        }
    }
    putImage(images, "names", names);
}

#else

int injectedFailure(const std::string&) { return 0; }
void keepFileImage(int, const std::string&, SyncedRange = {}) {}
void keepDirectoryImage(const std::string&) {}

#endif

}  // namespace

int writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (n == 0) {
            return -EIO;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int syncFile(int fd, const std::string& path) {
    if (const int failure = injectedFailure(path)) {
        return failure;
    }
    if (::fsync(fd) != 0) {
        return -errno;
    }
    keepFileImage(fd, path);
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

int syncMappedRange(void* mapping, size_t offset, size_t length, int fd, const std::string& path) {
    if (length == 0) {
        return 0;
    }
    if (const int failure = injectedFailure(path)) {
        return failure;
    }
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t begin = offset / page * page;
    if (::msync(static_cast<char*>(mapping) + begin, offset + length - begin, MS_SYNC) != 0) {
        return -errno;
    }
    keepFileImage(fd, path, {offset, offset + length});
    return 0;
}

#ifdef KELVANE_TEST_HOOKS

void setSyncImageDirectory(const std::string& directory) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    hooks().imageDirectory = directory;
}

std::string syncImageDirectory() { return imageDirectory(); }

std::optional<std::map<std::string, std::string>> durableImageOf(const std::string& directory) {
    const std::string folder = imageDirectory();
    if (folder.empty()) {
        return std::nullopt;
    }
    ImageLock lock(folder);
    const std::string images = directoryImages(folder, directory);
    const std::optional<std::string> names = images.empty() ? std::nullopt : readImage(images + "/names");
    if (!names) {
        return std::nullopt;
    }
    std::map<std::string, std::string> files;
    for (const auto& [name, key] : parseNames(*names)) {
        files[name] = readImage(images + "/=" + encodedPath(name)).value_or("");
    }
    return files;
}

size_t syncCount(const std::string& path) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    const auto found = hooks().syncs.find(path);
    return found == hooks().syncs.end() ? 0 : found->second;
}

void setSyncFailure(const std::string& pathPrefix, int error) {
    std::lock_guard<std::mutex> lock(gHooksMutex);
    hooks().failurePrefix = pathPrefix;
    hooks().failureError = error;
}

#endif

}  // namespace Kelvane
