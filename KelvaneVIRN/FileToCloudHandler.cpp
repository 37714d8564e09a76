#include "FileToCloudHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include "KelvaneDeviceLogsBody.h"
#include "KelvaneErrorLog.h"
#include "LogWriters.h"
#include "PeerPaths.h"

namespace KelvaneVIRN {

namespace {

constexpr int kDeviceLogFile = 0;

// Why a log still written cannot be emptied now; "" when it can.
std::string keptWhole(const Kelvane::PeerFile& file, size_t sent) {
    if (std::string change = file.nameChange(); !change.empty()) {
        return change;  // rotated meanwhile: what the name leads to now was never sent
    }
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) {
        return std::strerror(errno);
    }
    if (static_cast<uint64_t>(info.st_size) != sent) {
        return "its size changed while it was sent";
    }
    if (std::optional<std::string> writer = nonAppendingWriter(file.device(), file.inode())) {
        return "written without appending by " + *writer;
    }
    return "";
}

// Empties a sent log in place. A line appended between the size check and the truncation is
// lost; the window is two system calls wide, against the whole upload's that the check covers.
void emptySentLog(const Kelvane::PeerFile& file, size_t sent) {
    if (const std::string why = keptWhole(file, sent); !why.empty()) {
        KLOG_WARN("Log file {} sent but kept whole: {}", file.path(), why);
        return;
    }
    if (::ftruncate(file.fd(), 0) != 0) {
        KLOG_ERROR("Log file {} sent but not emptied: {}", file.path(), std::strerror(errno));
    }
}

}  // namespace

void onFileToCloud(BusHandlerContext& context, Kelvane::FileInfoType& file) {
    if (file.get_typeEnum() != kDeviceLogFile) {
        return;
    }
    // The sender names a device path; the file is read, sent and dropped, so only a log file the
    // system writes is taken: never the store that may lie in the same folder, nor a file a link
    // leads to. The check opens it; everything after goes through that descriptor and folder.
    const std::string& devicePath = file.get_filePath();
    const bool written = Kelvane::deviceLogIsWritten(devicePath);
    std::string refusal;
    const std::optional<Kelvane::PeerFile> log = Kelvane::deviceLogFile(
        devicePath, written ? Kelvane::PeerFile::Access::ReadWrite : Kelvane::PeerFile::Access::Read,
        refusal);
    if (!log) {
        KLOG_ERROR("Log file {} not sent: {}", devicePath, refusal);
        return;
    }
    Kelvane::Kelvane_DeviceLogsBody body(file.get_fileName(), log->path(), log->fd());
    if (const int result = context.uploader.TransmitEvent(&body, false, 0); result != 0) {
        KLOG_ERROR("Log file {} not taken by the cloud ({}); kept", log->path(), result);
        return;
    }
    if (written) {
        emptySentLog(*log, body.sentBytes());
    } else if (const std::string why = log->removeName(); !why.empty()) {
        KLOG_WARN("Log file {} sent but not deleted: {}", log->path(), why);
    }
}

}  // namespace KelvaneVIRN
