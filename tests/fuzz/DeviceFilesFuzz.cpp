// The bridge's own files on the device, as another program or a damaged card may leave them:
// the input is written as each file in turn and loaded by its reader.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "FuzzSupport.h"
#include "KelvaneQuorvantine/DeviceConfiguration.h"
#include "SystemPaths.h"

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
            KelvaneErrorLog::gVerbosity = -1;
        }
        ~Root() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } root;

    const std::string path = DeviceConfiguration::ConfigurationFilePath();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return 0;
    }
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    if (std::fclose(file) != 0 || !written) {
        return 0;
    }
    DeviceConfiguration configuration;
    (void)configuration.LoadSettingsFromFile();
    return 0;
}
