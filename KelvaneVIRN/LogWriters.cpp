/*
 * Searches the descriptors of running processes for one that can write to a given file without
 * appending, and describes the first it finds. For each numeric entry in /proc it compares every
 * descriptor's device and inode with the wanted file, then reads the open flags from the matching
 * fdinfo entry. Processes and descriptors that vanish or cannot be inspected are skipped, so an
 * empty result means that none was seen, not that none exists.
 */
#include "LogWriters.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <memory>

namespace KelvaneVIRN {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// Keeps only process and descriptor entries; names such as ".", ".." and "self" are dropped.
bool isNumber(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return false;
        }
    }
    return true;
}

// The open flags of one descriptor, from the "flags:" line (octal) of its fdinfo.
std::optional<long> openFlags(const std::string& fdinfo) {
    std::ifstream in(fdinfo);
    std::string key;
    std::string value;
    // Reads the text as pairs of words. For example "flags: 02001" is octal for 1025, which on
    // common Linux platforms is O_WRONLY with O_APPEND.
    while (in >> key >> value) {
        if (key == "flags:") {
            char* end = nullptr;
            const long flags = std::strtol(value.c_str(), &end, 8);
            if (end != nullptr && *end == '\0') {
                return flags;
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> nonAppendingWriter(dev_t device, ino_t inode) {
    Dir processes(::opendir("/proc"));
    if (!processes) {
        return std::nullopt;
    }
    while (const dirent* process = ::readdir(processes.get())) {
        if (!isNumber(process->d_name)) {
            continue;
        }
        const std::string base = std::string("/proc/") + process->d_name;
        Dir fds(::opendir((base + "/fd").c_str()));
        if (!fds) {
            continue;  // gone, or not ours to look into
        }
        while (const dirent* fd = ::readdir(fds.get())) {
            if (!isNumber(fd->d_name)) {
                continue;
            }
            struct stat info {};
            // stat follows the descriptor's link to the open file itself, so a renamed log still
            // matches. The device is compared too because inode numbers repeat across file
            // systems.
            if (::stat((base + "/fd/" + fd->d_name).c_str(), &info) != 0 || info.st_dev != device ||
                info.st_ino != inode) {
                continue;
            }
            const std::optional<long> flags = openFlags(base + "/fdinfo/" + fd->d_name);
            if (!flags) {
                continue;
            }
            // The access mode is a small number, not independent bits, and O_RDONLY is 0, so it is
            // masked out and compared.
            const long access = *flags & O_ACCMODE;
            if ((access == O_WRONLY || access == O_RDWR) && (*flags & O_APPEND) == 0) {
                return "process " + std::string(process->d_name) + ", descriptor " + fd->d_name;
            }
        }
    }
    return std::nullopt;
}

}  // namespace KelvaneVIRN
