/*
 * Simulates a power cut by rewriting the tree under a root from the images that DurableSync keeps.
 * The constructor sends those images to a private directory and then syncs the whole tree, so what
 * exists at that moment counts as durable. cut() removes or rewrites the regular files from the
 * images, then replaces the images with fresh ones, so a second cut starts from what the first
 * left. cutPages() does the same for the pages of a single file.
 */
#include "PowerCut.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <vector>

#include "DurableSync.h"

namespace Kelvane::test {
namespace fs = std::filesystem;
namespace {

// Every directory under `root`, the root first and parents before their children.
std::vector<fs::path> directoriesUnder(const fs::path& root) {
    // The list is complete before a caller changes any file, so no iterator runs over a tree being
    // rewritten. is_directory() follows links, hence the extra symlink test.
    std::vector<fs::path> directories{root};
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_directory() && !entry.is_symlink()) {
            directories.push_back(entry.path());
        }
    }
    return directories;
}

std::vector<fs::path> regularFilesIn(const fs::path& directory) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.is_regular_file() && !entry.is_symlink()) {
            files.push_back(entry.path());
        }
    }
    return files;
}

}  // namespace

PowerCut::PowerCut(const std::string& root)
    : mRoot(fs::canonical(root).string()), mPreviousImages(syncImageDirectory()) {
    // Must come before the sync below, whose images would otherwise land in the previous
    // directory.
    setSyncImageDirectory(mImages.path());
    syncEverything();
}

PowerCut::~PowerCut() { setSyncImageDirectory(mPreviousImages); }

std::map<std::string, std::string> PowerCut::environment() const {
    return {{"KELVANE_SYNC_IMAGES", mImages.path()}};
}

void PowerCut::syncEverything() const {
    for (const fs::path& directory : directoriesUnder(mRoot)) {
        // Files go before their directory, so each name in the directory's image already has its
        // bytes on record.
        for (const fs::path& file : regularFilesIn(directory)) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            const int result = fd < 0 ? -1 : syncFile(fd, file.string());
            if (fd >= 0) {
                ::close(fd);
            }
            if (result != 0) {
                throw std::runtime_error("PowerCut: cannot take " + file.string() + " as on the medium");
            }
        }
        if (syncDirectory(directory.string()) != 0) {
            throw std::runtime_error("PowerCut: cannot take " + directory.string() + " as on the medium");
        }
    }
}

void PowerCut::cut() const {
    for (const fs::path& directory : directoriesUnder(mRoot)) {
        const std::optional<std::map<std::string, std::string>> durable = durableImageOf(directory.string());
        for (const fs::path& file : regularFilesIn(directory)) {
            // If a directory was synced holding only a, and b was created later, a gets its synced
            // bytes back and b is removed.
            if (!durable || durable->count(file.filename().string()) == 0) {
                fs::remove(file);
            } else if (!writeFile(file.string(), durable->at(file.filename().string()))) {
                throw std::runtime_error("PowerCut: cannot put back " + file.string());
            }
        }
    }
    // What is left is what the medium holds now: the old images would only mislead a later cut.
    for (const auto& entry : fs::directory_iterator(mImages.path())) {
        fs::remove_all(entry.path());
    }
    // Without new images the next cut would find none for any directory and remove every file.
    syncEverything();
}

size_t PowerCut::pageSize() { return static_cast<size_t>(::sysconf(_SC_PAGESIZE)); }

void PowerCut::cutPages(const std::string& file, const std::function<bool(size_t page)>& written) const {
    const fs::path path(file);
    const std::optional<std::map<std::string, std::string>> durable =
        durableImageOf(path.parent_path().string());
    const std::string now = readFile(file);
    std::string old;
    if (durable && durable->count(path.filename().string()) != 0) {
        old = durable->at(path.filename().string());
    }
    // Both strings now have equal length, so a page can come from either. With 4096-byte pages and
    // 10000 bytes, the last piece is 1808 bytes long.
    old.resize(now.size(), '\0');
    std::string bytes;
    const size_t page = pageSize();
    for (size_t at = 0; at < now.size(); at += page) {
        bytes += (written(at / page) ? now : old).substr(at, page);
    }
    // No O_TRUNC: shrinking the file, even briefly, could make a process that has it mapped die of
    // SIGBUS.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    const bool put = fd >= 0 &&
                     ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
                     syncFile(fd, file) == 0;  // what the medium holds now
    if (fd >= 0) {
        ::close(fd);
    }
    if (!put) {
        throw std::runtime_error("PowerCut: cannot put back the pages of " + file);
    }
}

}  // namespace Kelvane::test
