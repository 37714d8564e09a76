#include "PeerPaths.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "SystemPaths.h"

namespace Kelvane {
namespace {

// The system's own files directly in /Kelvane/ that a library would overwrite: the bridge's
// device settings, the cloud connector's configuration and credentials, the HAL's settings and
// the module's memory-slot settings. The other files there are no ".json".
const char* const kSystemJsonFiles[] = {
    "DeviceSettings.json",
    "config.json",
    "virn.json",
    "settings.json",
    "memorySlotModifiabilitySettings.json",
};

// The programs' logger names: each writes "<name>.log" and, rotated, "<name>.1.log" up to
// "<name>.5.log" (the logging set-up keeps 5 files).
const char* const kProgramLoggers[] = {
    "Server", "Repo", "KelvaneModule", "QV", "Virn", "HAL", "EipGateway", "ADAMInterface",
};
constexpr int kLogRotations = 5;
constexpr int kHighestCurlTrace = 10;  // CurlEasy.log.0 to CurlEasy.log.10

// The names the carrier takes firmware under (the transfer's table of destinations).
const char* const kCarrierFirmwareNames[] = {
    "PreBoot.hex", "KelvaneBoot.hex", "KelvaneBoot_CRC.bin", "KelvaneApp.hex", "KelvaneApp_CRC.bin",
};

constexpr const char* kMalformed = "not an absolute path of plain names";

// The parts of an absolute device path; nothing when it is relative, holds a NUL, or has an
// empty, "." or ".." part (a trailing '/' leaves an empty last part).
std::optional<std::vector<std::string>> partsOf(const std::string& devicePath) {
    if (devicePath.empty() || devicePath.front() != '/' || devicePath.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    std::vector<std::string> parts;
    size_t start = 1;
    while (true) {
        const size_t end = std::min(devicePath.find('/', start), devicePath.size());
        std::string part = devicePath.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return std::nullopt;
        }
        parts.push_back(std::move(part));
        if (end == devicePath.size()) {
            return parts;
        }
        start = end + 1;
    }
}

template <size_t N>
bool isOneOf(const std::string& name, const char* const (&names)[N]) {
    for (const char* known : names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// "1" to "<highest>", without leading zeros.
bool isNumberUpTo(const std::string& text, int lowest, int highest) {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos ||
        (text.size() > 1 && text.front() == '0')) {
        return false;
    }
    const int number = std::stoi(text);
    return number >= lowest && number <= highest;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// "<logger>.log" or "<logger>.<1..5>.log".
bool isRotatingLog(const std::string& name, const std::string& logger) {
    if (name.compare(0, logger.size() + 1, logger + ".") != 0 || !endsWith(name, ".log")) {
        return false;
    }
    if (name.size() == logger.size() + 4) {
        return true;
    }
    const size_t from = logger.size() + 1;
    const size_t to = name.size() - 4;
    return to > from && isNumberUpTo(name.substr(from, to - from), 1, kLogRotations);
}

bool isProgramLog(const std::string& name) {
    for (const char* logger : kProgramLoggers) {
        if (isRotatingLog(name, logger)) {
            return true;
        }
    }
    return false;
}

constexpr const char* kLinkOnTheWay = "a symbolic link on the way";
constexpr const char* kNotRegular = "not a regular file";
// Another name of the same file may lie anywhere on the file system: reading, sending and
// dropping it here would take a file the check never saw.
constexpr const char* kHardLink = "a hard link (the file has another name)";

// Opens the folders of a device path below the root, each from the one before and none through
// a link: the descriptor of the file's folder, or nothing with why not. The root itself is the
// system's own (empty on the device) and is taken as it is.
std::optional<UniqueFd> openFolderOf(const std::vector<std::string>& parts, std::string& refusal) {
    const std::string root = systemRoot();
    UniqueFd folder(::open(root.empty() ? "/" : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) {
        refusal = std::strerror(errno);
        return std::nullopt;
    }
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const char* name = parts[i].c_str();
        UniqueFd next(::openat(folder.get(), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid()) {
            const int error = errno;
            // Say which: a link refused is the answer a sender probing for one should get.
            struct stat info {};
            const bool isLink =
                ::fstatat(folder.get(), name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
            refusal = isLink || error == ELOOP ? kLinkOnTheWay : std::strerror(error);
            return std::nullopt;
        }
        folder = std::move(next);
    }
    return folder;
}

// What the last component is, looked at in its folder without following it: "" for a regular
// file, else why not (errno text, a link, anything else); `missing` tells a name not there.
std::string lastPartRefusal(int folder, const std::string& name, bool& missing) {
    struct stat info {};
    missing = false;
    if (::fstatat(folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        missing = errno == ENOENT;
        return std::strerror(errno);
    }
    if (S_ISLNK(info.st_mode)) {
        return kLinkOnTheWay;
    }
    return S_ISREG(info.st_mode) ? "" : kNotRegular;
}

}  // namespace

// A device or a FIFO is refused before it is opened, and the open itself follows no link and
// does not block, so a name changed in between gives a refusal, not another file.
std::optional<PeerFile> linkFreeFile(const std::string& devicePath, PeerFile::Access access,
                                     std::string& refusal) {
    const auto parts = partsOf(devicePath);
    if (!parts) {
        refusal = kMalformed;
        return std::nullopt;
    }
    std::optional<UniqueFd> folder = openFolderOf(*parts, refusal);
    if (!folder) {
        return std::nullopt;
    }
    const std::string& name = parts->back();
    bool missing = false;
    refusal = lastPartRefusal(folder->get(), name, missing);
    if (!refusal.empty()) {
        return std::nullopt;
    }
    // Written like every other writer of a log, appending, so this descriptor never counts as
    // one that writes at its own offset.
    const int mode = access == PeerFile::Access::ReadWrite ? O_RDWR | O_APPEND : O_RDONLY;
    UniqueFd file(
        ::openat(folder->get(), name.c_str(), mode | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.valid()) {
        refusal = errno == ELOOP ? kLinkOnTheWay : std::strerror(errno);
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) {
        refusal = std::strerror(errno);
        return std::nullopt;
    }
    if (!S_ISREG(info.st_mode)) {
        refusal = kNotRegular;
        return std::nullopt;
    }
    // Counted on the descriptor: a link made between the look by name and the open still shows.
    if (info.st_nlink > 1) {
        refusal = kHardLink;
        return std::nullopt;
    }
    return PeerFile(std::move(*folder), std::move(file), name, systemPath(devicePath), info.st_dev,
                    info.st_ino);
}

namespace {

std::optional<PeerFile> takenFile(const char* textRefusal, const std::string& devicePath,
                                  PeerFile::Access access, std::string& refusal) {
    if (textRefusal != nullptr) {
        refusal = textRefusal;
        return std::nullopt;
    }
    return linkFreeFile(devicePath, access, refusal);
}

}  // namespace

const char* weldLibraryPathRefusal(const std::string& devicePath) {
    const auto parts = partsOf(devicePath);
    if (!parts) {
        return kMalformed;
    }
    if (parts->size() != 2 || (*parts)[0] != "Kelvane") {
        return "not directly in /Kelvane/";
    }
    const std::string& name = (*parts)[1];
    if (name.size() <= 5 || !endsWith(name, ".json")) {
        return "not a .json file";
    }
    if (isOneOf(name, kSystemJsonFiles)) {
        return "a file of the system";
    }
    return nullptr;
}

const char* deviceLogPathRefusal(const std::string& devicePath) {
    const auto parts = partsOf(devicePath);
    if (!parts) {
        return kMalformed;
    }
    if (parts->size() < 3 || (*parts)[0] != "Kelvane" || (*parts)[1] != "log") {
        return "not in /Kelvane/log/";
    }
    const std::string& name = parts->back();
    bool isLog = false;
    if (parts->size() == 3) {
        isLog = isProgramLog(name) || name == "Carrier.log" || name == "Carrier.log.1" ||
                (name.compare(0, 13, "CurlEasy.log.") == 0 &&
                 isNumberUpTo(name.substr(13), 0, kHighestCurlTrace));
    } else if (parts->size() == 4 && (*parts)[2] == "test") {
        isLog = isRotatingLog(name, "ModuleTest");
    }
    return isLog ? nullptr : "not a log file of the system";
}

bool deviceLogIsWritten(const std::string& devicePath) {
    if (deviceLogPathRefusal(devicePath) != nullptr) {
        return false;
    }
    const std::string name = devicePath.substr(devicePath.rfind('/') + 1);
    if (name.compare(0, 13, "CurlEasy.log.") == 0) {
        return true;  // the trace writer appends to whichever number is current by then
    }
    if (name == "Carrier.log") {
        return true;
    }
    for (const char* logger : kProgramLoggers) {
        if (name == std::string(logger) + ".log") {
            return true;
        }
    }
    return name == "ModuleTest.log";
}

const char* carrierFirmwarePathRefusal(const std::string& devicePath, const std::string& fileName) {
    const auto parts = partsOf(devicePath);
    if (!parts) {
        return kMalformed;
    }
    if (!isOneOf(parts->back(), kCarrierFirmwareNames)) {
        return "not named as carrier firmware";
    }
    if (parts->back() != fileName) {
        return "not the file name announced";
    }
    return nullptr;
}

std::optional<std::string> weldLibraryPath(const std::string& devicePath, std::string& refusal) {
    if (const char* textRefusal = weldLibraryPathRefusal(devicePath)) {
        refusal = textRefusal;
        return std::nullopt;
    }
    refusal = linkFreeFileRefusal(devicePath, true);
    if (!refusal.empty()) {
        return std::nullopt;
    }
    return systemPath(devicePath);
}

std::optional<PeerFile> deviceLogFile(const std::string& devicePath, PeerFile::Access access,
                                      std::string& refusal) {
    return takenFile(deviceLogPathRefusal(devicePath), devicePath, access, refusal);
}

std::optional<PeerFile> carrierFirmwareFile(const std::string& devicePath, const std::string& fileName,
                                            std::string& refusal) {
    return takenFile(carrierFirmwarePathRefusal(devicePath, fileName), devicePath, PeerFile::Access::Read,
                     refusal);
}

std::string linkFreeFileRefusal(const std::string& devicePath, bool mayBeMissing) {
    const auto parts = partsOf(devicePath);
    if (!parts) {
        return kMalformed;
    }
    std::string refusal;
    const std::optional<UniqueFd> folder = openFolderOf(*parts, refusal);
    if (!folder) {
        return refusal;
    }
    bool missing = false;
    refusal = lastPartRefusal(folder->get(), parts->back(), missing);
    return missing && mayBeMissing ? "" : refusal;
}

PeerFile::PeerFile(UniqueFd folder, UniqueFd file, std::string name, std::string path, dev_t device,
                   ino_t inode)
    : mFolder(std::move(folder)),
      mFile(std::move(file)),
      mName(std::move(name)),
      mPath(std::move(path)),
      mDevice(device),
      mInode(inode) {}

std::string PeerFile::nameChange() const {
    struct stat info {};
    if (::fstatat(mFolder.get(), mName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT ? "renamed or deleted" : std::strerror(errno);
    }
    return info.st_dev == mDevice && info.st_ino == mInode ? "" : "another file under the name";
}

std::string PeerFile::removeName() const {
    std::string change = nameChange();
    if (!change.empty()) {
        return change;
    }
    // The folder is the one opened at the check: a folder on the way swapped for a link since
    // cannot lead the delete elsewhere.
    if (::unlinkat(mFolder.get(), mName.c_str(), 0) != 0) {
        return std::strerror(errno);
    }
    return "";
}

int openPeerFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    struct stat info {};
    const int error = ::fstat(fd, &info) != 0 ? errno : (S_ISREG(info.st_mode) ? 0 : EINVAL);
    if (error != 0) {
        ::close(fd);
        return -error;
    }
    return fd;
}

size_t readUpTo(int fd, unsigned char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

}  // namespace Kelvane
