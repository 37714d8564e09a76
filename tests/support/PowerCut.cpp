#include "PowerCut.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "DurableSync.h"

namespace Kelvane::test {
namespace fs = std::filesystem;
namespace {

// The same encoding as the image keeper's.
std::string encodedPath(const std::string& path) {
    std::string encoded;
    for (char c : path) {
        encoded += c == '%' ? std::string("%25") : c == '/' ? std::string("%2F") : std::string(1, c);
    }
    return encoded;
}

// Every directory under `root`, the root first and parents before their children.
std::vector<fs::path> directoriesUnder(const fs::path& root) {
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

// name -> file key, from a directory image.
std::map<std::string, std::string> readListing(const std::string& text) {
    std::map<std::string, std::string> listing;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) {
            listing[line.substr(space + 1)] = line.substr(0, space);
        }
    }
    return listing;
}

}  // namespace

PowerCut::PowerCut(const std::string& root)
    : mRoot(fs::canonical(root).string()), mPreviousImages(syncImageDirectory()) {
    setSyncImageDirectory(mImages.path());
    syncEverything();
}

PowerCut::~PowerCut() { setSyncImageDirectory(mPreviousImages); }

std::map<std::string, std::string> PowerCut::environment() const {
    return {{"KELVANE_SYNC_IMAGES", mImages.path()}};
}

void PowerCut::syncEverything() const {
    for (const fs::path& directory : directoriesUnder(mRoot)) {
        for (const fs::path& file : regularFilesIn(directory)) {
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0 || syncFile(fd, file.string()) != 0) {
                throw std::runtime_error("PowerCut: cannot take " + file.string() + " as on the medium");
            }
            ::close(fd);
        }
        if (syncDirectory(directory.string()) != 0) {
            throw std::runtime_error("PowerCut: cannot take " + directory.string() + " as on the medium");
        }
    }
}

void PowerCut::cut() const {
    const std::string images = mImages.path();
    for (const fs::path& directory : directoriesUnder(mRoot)) {
        const std::string listingPath = images + "/dirs/" + encodedPath(directory.string());
        const std::map<std::string, std::string> listing = fs::exists(listingPath)
                                                               ? readListing(readFile(listingPath))
                                                               : std::map<std::string, std::string>{};
        for (const fs::path& file : regularFilesIn(directory)) {
            const auto listed = listing.find(file.filename().string());
            if (listed == listing.end()) {
                fs::remove(file);
                continue;
            }
            const std::string imagePath = images + "/files/" + listed->second;
            const std::string bytes = fs::exists(imagePath) ? readFile(imagePath) : std::string();
            if (!writeFile(file.string(), bytes)) {
                throw std::runtime_error("PowerCut: cannot put back " + file.string());
            }
        }
    }
    // What is left is what the medium holds now: the old images would only mislead a later cut.
    fs::remove_all(images + "/files");
    fs::remove_all(images + "/dirs");
    syncEverything();
}

}  // namespace Kelvane::test
