#include "FileToCloudHandler.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "KelvaneDeviceLogsBody.h"
#include "KelvaneErrorLog.h"
#include "PeerPaths.h"

namespace KelvaneVIRN {

namespace {

constexpr int kDeviceLogFile = 0;

}  // namespace

void onFileToCloud(BusHandlerContext& context, Kelvane::FileInfoType& file) {
    if (file.get_typeEnum() != kDeviceLogFile) {
        return;
    }
    // The sender names a device path; the file is read, sent and deleted, so only a log file the
    // system writes is taken: never the store that may lie in the same folder, nor a file a link
    // leads to.
    const std::string& devicePath = file.get_filePath();
    std::string refusal;
    const std::optional<std::string> resolved = Kelvane::deviceLogPath(devicePath, refusal);
    if (!resolved) {
        KLOG_ERROR("Log file {} not sent: {}", devicePath, refusal);
        return;
    }
    const std::string& path = *resolved;
    Kelvane::Kelvane_DeviceLogsBody body(file.get_fileName(), path);
    context.uploader.TransmitEvent(&body, false, 0);
    if (::unlink(path.c_str()) != 0) {
        KLOG_ERROR("Unable to delete log file {}: {}", path, std::strerror(errno));
    }
}

}  // namespace KelvaneVIRN
