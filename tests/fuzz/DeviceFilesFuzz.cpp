// The bridge's own files on the device, as another program or a damaged card may leave them:
// the input is written as each file in turn (device configuration, device settings, weld
// library) and loaded by its reader.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "KelvaneQuorvantine/DeviceSlots.h"
#include "KelvaneQuorvantine/DeviceStatus.h"
#include "SystemPaths.h"

namespace {

bool writeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    // A root of the process's own, in memory where possible, removed when the process ends.
    static struct Root {
        std::string path;
        Root() {
            const char* tmp = std::getenv("TMPDIR");
            const std::string dir = ::access("/dev/shm", W_OK) == 0    ? "/dev/shm"
                                    : (tmp != nullptr && *tmp != '\0') ? tmp
                                                                       : "/tmp";
            path = dir + "/kelvane-fuzz-device-files-" + std::to_string(::getpid());
            Kelvane::setSystemRoot(path);
            Kelvane::makeDirectories(Kelvane::systemPath("/run/media/mmcblk1p1/Quorvantine"));
            Kelvane::makeDirectories(Kelvane::systemPath("/Kelvane"));
            KelvaneErrorLog::gVerbosity = -1;
        }
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } root;

    DeviceConfiguration configuration;
    if (writeFile(DeviceConfiguration::ConfigurationFilePath(), data, size)) {
        (void)configuration.LoadSettingsFromFile();
    }
    DeviceStatus status;
    if (writeFile(DeviceStatus::SettingsFilePath(), data, size)) {
        (void)status.LoadSettingsFromFile();
    }
    DeviceSlots slots;
    if (writeFile(Kelvane::systemPath(DeviceSlots::kWeldLibraryFile), data, size)) {
        (void)slots.LoadWeldLibraryFromFile();
    }
    return 0;
}
