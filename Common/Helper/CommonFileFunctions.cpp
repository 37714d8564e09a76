/*
 * Wraps stat, unlink and mkdir, runs shell commands for their output and scans a text file for the
 * system image version. Deleting and creating both start from the same existence test. The
 * factory-default functions use two fixed marker files whose mere presence is the signal: a check
 * looks for the file, a clear unlinks it.
 */
#include "Common/Helper/CommonFileFunctions.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "SystemCalls.h"
#include "SystemPaths.h"

namespace {

constexpr const char* kBuildVersionFile = "/BuildVersion/BuildVersion";
constexpr const char* kWiFiFactoryDefaultsFile = "/Kelvane/WiFi_FactoryDefaults";
constexpr const char* kEthernetFactoryDefaultsFile = "/Kelvane/Ethernet_FactoryDefaults";

// The version sits around the "-r" of e.g. "Yocto 4.0-r7 build": three characters before it
// and three from it on.
constexpr size_t kVersionLeadIn = 3;
constexpr size_t kVersionLength = 6;

}  // namespace

bool DoesThisFileExist(std::string path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

// unlink does not remove directories, so an existing directory gives false.
bool DeleteThisFile(std::string path) { return DoesThisFileExist(path) && ::unlink(path.c_str()) == 0; }

bool MakeSureDirectoryExists(std::string path) {
    return DoesThisFileExist(path) || ::mkdir(path.c_str(), 0755) == 0;
}

std::string runShellCommand(std::string command) {
    std::string output;
    if (Kelvane::runSystemCommandOutput(command, output) == -1) {
        return "";
    }
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    return output;
}

std::string GetYoctoVersion() {
    std::ifstream file(Kelvane::systemPath(kBuildVersionFile));
    std::string version = "n/a";
    std::string line;
    // There is no break after a match, so a later matching line replaces an earlier one.
    while (std::getline(file, line)) {
        if (line.find("Yocto") == std::string::npos) {
            continue;
        }
        const size_t release = line.find("-r");
        if (release == std::string::npos) {
            continue;
        }
        // In "Yocto 4.0-r7 build" the "-r" is at 9, so start is 6, end is 12 and the result
        // "4.0-r7". With "-r" at 1 the subtraction would wrap around and substr would throw; start
        // 0 and end 4 give four characters instead.
        const size_t start = release >= kVersionLeadIn ? release - kVersionLeadIn : 0;
        const size_t end = release + kVersionLength - kVersionLeadIn;
        version = line.substr(start, end - start);
    }
    return version;
}

bool CheckForWiFiFactoryDefaults() {
    return DoesThisFileExist(Kelvane::systemPath(kWiFiFactoryDefaultsFile));
}

bool CheckForEthernetFactoryDefaults() {
    return DoesThisFileExist(Kelvane::systemPath(kEthernetFactoryDefaultsFile));
}

// The result of unlink is dropped, so clearing a marker that is not there is no error.
void ClearWiFiFactoryDefaultsStatusFile() { ::unlink(Kelvane::systemPath(kWiFiFactoryDefaultsFile).c_str()); }

void ClearEthernetFactoryDefaultsStatusFile() {
    ::unlink(Kelvane::systemPath(kEthernetFactoryDefaultsFile).c_str());
}
