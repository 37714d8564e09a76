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

std::optional<std::string> taken(const char* textRefusal, const std::string& devicePath, bool mayBeMissing,
                                 std::string& refusal) {
    if (textRefusal != nullptr) {
        refusal = textRefusal;
        return std::nullopt;
    }
    refusal = linkFreeFileRefusal(devicePath, mayBeMissing);
    if (!refusal.empty()) {
        return std::nullopt;
    }
    return systemPath(devicePath);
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
    return taken(weldLibraryPathRefusal(devicePath), devicePath, true, refusal);
}

std::optional<std::string> deviceLogPath(const std::string& devicePath, std::string& refusal) {
    return taken(deviceLogPathRefusal(devicePath), devicePath, false, refusal);
}

std::optional<std::string> carrierFirmwarePath(const std::string& devicePath, const std::string& fileName,
                                               std::string& refusal) {
    return taken(carrierFirmwarePathRefusal(devicePath, fileName), devicePath, false, refusal);
}

std::string linkFreeFileRefusal(const std::string& devicePath, bool mayBeMissing) {
    const auto parts = partsOf(devicePath);
    if (!parts) {
        return kMalformed;
    }
    // The root is the system's own (empty on the device); below it every component is looked at
    // as it is, so a link anywhere on the way is seen, not followed.
    std::string path = systemRoot();
    for (size_t i = 0; i < parts->size(); ++i) {
        path += "/" + (*parts)[i];
        const bool last = i + 1 == parts->size();
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT && last && mayBeMissing) {
                return "";
            }
            return std::strerror(errno);
        }
        if (S_ISLNK(info.st_mode)) {
            return "a symbolic link on the way";
        }
        if (!last && !S_ISDIR(info.st_mode)) {
            return std::strerror(ENOTDIR);
        }
        if (last && !S_ISREG(info.st_mode)) {
            return "not a regular file";
        }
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
