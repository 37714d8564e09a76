#include "FileToCloudHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "KelvaneDeviceLogsBody.h"
#include "KelvaneErrorLog.h"
#include "SystemPaths.h"

namespace KelvaneVIRN {

namespace {

constexpr int kDeviceLogFile = 0;

}  // namespace

void onFileToCloud(BusHandlerContext& context, Kelvane::FileInfoType& file) {
    if (file.get_typeEnum() != kDeviceLogFile) {
        return;
    }
    // The sender names a device path; only a file of the log folder is read and deleted.
    const std::string& devicePath = file.get_filePath();
    const std::optional<std::string> resolved = Kelvane::systemPathInside(Kelvane::kLogDir, devicePath);
    if (!resolved) {
        KLOG_ERROR("Log file {} not sent: no file of {}", devicePath, Kelvane::kLogDir);
        return;
    }
    const std::string& path = *resolved;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
        KLOG_ERROR("Log file {} not sent: {}", path, std::strerror(errno));
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        KLOG_ERROR("Log file {} not sent: not a regular file", path);
        return;
    }
    Kelvane::Kelvane_DeviceLogsBody body(file.get_fileName(), path);
    context.uploader.TransmitEvent(&body, false, 0);
    if (::unlink(path.c_str()) != 0) {
        KLOG_ERROR("Unable to delete log file {}: {}", path, std::strerror(errno));
    }
}

}  // namespace KelvaneVIRN
