#include "FileToCloudHandler.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "KelvaneDeviceLogsBody.h"
#include "KelvaneErrorLog.h"
#include "LogAppendLock.h"
#include "LogWriters.h"
#include "PeerPaths.h"

namespace KelvaneVIRN {

namespace {

constexpr int kDeviceLogFile = 0;

// The size of the open file, or why it cannot be had.
std::optional<uint64_t> sizeOf(const Kelvane::PeerFile& file, std::string& why) {
    struct stat info {};
    if (::fstat(file.fd(), &info) != 0) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    return static_cast<uint64_t>(info.st_size);
}

// Why a sent log cannot be emptied now; "" when it can. Expects the log locked against its
// appending writers, so that the size taken last is the size the truncation cuts.
std::string keptWhole(const Kelvane::PeerFile& file, size_t sent) {
    if (std::string change = file.nameChange(); !change.empty()) {
        return change;  // rotated meanwhile: what the name leads to now was never sent
    }
    std::string why;
    const std::optional<uint64_t> size = sizeOf(file, why);
    if (!size) {
        return why;
    }
    if (*size != sent) {
        return "its size changed while it was sent";
    }
    return "";
}

// Empties a sent log in place, if its size is still what was sent. `writer` is what the look for
// a writer that does not append found before the upload (that look walks /proc, which takes
// milliseconds): such a writer keeps the log whole, with no wait for the lock. The appending
// writers wait while the log is checked and cut: nothing is logged until the lock is given back,
// as this program's own log may be the one locked.
void emptySentLog(const Kelvane::PeerFile& file, size_t sent, const std::optional<std::string>& writer) {
    std::string why;
    int error = 0;
    if (writer) {
        why = "written without appending by " + *writer;
    } else if (!Kelvane::lockLogForEmptying(file.fd())) {
        why = errno == EWOULDBLOCK ? "its writers kept it busy" : std::strerror(errno);
    } else {
        why = keptWhole(file, sent);
        if (why.empty() && ::ftruncate(file.fd(), 0) != 0) {
            error = errno;
        }
        Kelvane::unlockLog(file.fd());
    }
    if (!why.empty()) {
        KLOG_WARN("Log file {} sent but kept whole: {}", file.path(), why);
    } else if (error != 0) {
        KLOG_ERROR("Log file {} sent but not emptied: {}", file.path(), std::strerror(error));
    }
}

// Deletes a sent rotation, but only one sent whole: a read cut short, a file past the size
// the body takes, or lines a late writer added while it was sent, are not dropped unsent.
void deleteSentRotation(const Kelvane::PeerFile& file, size_t sent) {
    std::string why;
    const std::optional<uint64_t> size = sizeOf(file, why);
    if (size && *size != sent) {
        why = "sent " + std::to_string(sent) + " of its " + std::to_string(*size) + " bytes";
    }
    if (why.empty()) {
        why = file.removeName();
    }
    if (!why.empty()) {
        KLOG_WARN("Log file {} sent but not deleted: {}", file.path(), why);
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
    // A writer that does not append keeps a log whole; one that opens it only during the upload
    // would have been missed by a look after it as well.
    const std::optional<std::string> nonAppending =
        written ? nonAppendingWriter(log->device(), log->inode()) : std::nullopt;
    Kelvane::Kelvane_DeviceLogsBody body(file.get_fileName(), log->path(), log->fd());
    if (const int result = context.uploader.TransmitEvent(&body, false, 0); result != 0) {
        KLOG_ERROR("Log file {} not taken by the cloud ({}); kept", log->path(), result);
        return;
    }
    if (written) {
        emptySentLog(*log, body.sentBytes(), nonAppending);
    } else {
        deleteSentRotation(*log, body.sentBytes());
    }
}

}  // namespace KelvaneVIRN
