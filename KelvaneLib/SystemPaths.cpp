/*
 * Keeps one root string behind a mutex and puts it in front of device paths on request. Callers
 * receive copies, so a path already built does not follow a later change of root.
 */
#include "SystemPaths.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace Kelvane {
namespace {

std::string initialRoot() {
#ifdef KELVANE_TEST_HOOKS
    if (const char* root = std::getenv("KELVANE_ROOT")) {
        return root;
    }
#endif
    return "";
}

std::mutex gRootMutex;  // guards rootStorage()

std::string& rootStorage() {
    static std::string root = initialRoot();
    return root;
}

std::string withoutTrailingSlash(std::string path) {
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

}  // namespace

std::string systemRoot() {
    std::lock_guard<std::mutex> lock(gRootMutex);
    return rootStorage();
}

void setSystemRoot(const std::string& root) {
    std::lock_guard<std::mutex> lock(gRootMutex);
    rootStorage() = withoutTrailingSlash(root);
}

std::string systemPath(const std::string& devicePath) {
    std::lock_guard<std::mutex> lock(gRootMutex);
    const std::string& root = rootStorage();
    if (root.empty()) {
        return devicePath;
    }
    // A relative path gets its slash here: root "/tmp/r" and "log" give "/tmp/r/log".
    if (!devicePath.empty() && devicePath.front() != '/') {
        return root + "/" + devicePath;
    }
    return root + devicePath;
}

int makeDirectories(const std::string& path) {
    std::string partial;
    partial.reserve(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        partial.push_back(path[i]);
        bool atEnd = (i + 1 == path.size());
        // Each slash and the end of the path close one level: "/a/b" makes "/a/", then "/a/b". The
        // bare "/" is skipped.
        if ((path[i] == '/' || atEnd) && partial != "/") {
            if (::mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) {
                return -errno;
            }
        }
    }
    // EEXIST is also what a plain file in the way gives, so the final stat decides. An empty path
    // makes nothing and fails here.
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        return -errno;
    }
    return S_ISDIR(st.st_mode) ? 0 : -ENOTDIR;
}

}  // namespace Kelvane
