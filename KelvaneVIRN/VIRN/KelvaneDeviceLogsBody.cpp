/*
 * Packs a whole log file into a JSON body as base64 text. Serialize takes the bytes from the
 * caller's descriptor when one was given, otherwise it opens the path itself. File, encoded text
 * and JSON are all built in memory, so a large log costs several times its size.
 */
#include "KelvaneDeviceLogsBody.h"

#include <unistd.h>

#include <climits>
#include <iostream>
#include <vector>

#include "BodyWriter.h"
#include "BusSocket.h"
#include "KelvaneErrorLog.h"
#include "PeerPaths.h"
#include "Utils/Base64.h"

namespace Kelvane {

namespace {

// The largest file whose base64 text still has its length in an int.
constexpr size_t kMaxLogBytes = static_cast<size_t>(INT_MAX / 4) * 3;

std::vector<unsigned char> readToEnd(int fd) {
    std::vector<unsigned char> content;
    // Rewinding lets a second Serialize on the same descriptor send the whole file again; it also
    // moves the caller's file position.
    if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        return content;
    }
    unsigned char chunk[16384];
    size_t n = 0;
    // A chunk that is not full ends the loop: 40000 bytes arrive as 16384, 16384 and 7232.
    do {
        n = readUpTo(fd, chunk, sizeof chunk);
        content.insert(content.end(), chunk, chunk + n);
    } while (n == sizeof chunk);
    return content;
}

// The file may be deleted once sent: a link put in its place is not followed to another file.
std::vector<unsigned char> readWholeFile(const std::string& path) {
    const UniqueFd file(openPeerFile(path));
    return readToEnd(file.get());
}

}  // namespace

Kelvane_DeviceLogsBody::Kelvane_DeviceLogsBody(const std::string& name, const std::string& path)
    : logName(name), logPath(path) {}

Kelvane_DeviceLogsBody::Kelvane_DeviceLogsBody(const std::string& name, const std::string& path, int fd)
    : logName(name), logPath(path), mFd(fd) {}

int Kelvane_DeviceLogsBody::Serialize(cJSON** out) {
    std::vector<unsigned char> content = mFd >= 0 ? readToEnd(mFd) : readWholeFile(logPath);
    // The limit is 1610612733 bytes, or 2147483644 base64 characters, and so also keeps the cast
    // to int below from overflowing. A larger file goes out as an empty log with a sent count of
    // 0.
    if (content.size() > kMaxLogBytes) {
        KLOG_ERROR("Log file {} of size {} is too large to send", logName, content.size());
        content.clear();
    }
    mSentBytes = content.size();
    KLOG_INFO("Sending log file {} of size {}", logName, content.size());
    if (KelvaneErrorLog::gVerbosity > 0) {
        std::cout << "Sending " << logName << " of length " << content.size() << std::endl;
    }

    int length = static_cast<int>(content.size());
    std::string text(static_cast<size_t>(KelvaneVIRN::Base64EncodedLength(length)), '\0');
    KelvaneVIRN::EncodeToBase64(content.data(), length, text.data());

    KelvaneVIRN::BodyWriter body("DeviceLogsBody_v1");
    body.addString("Filename", logName);
    body.addString("Logs", text);
    return body.finish(out);
}

}  // namespace Kelvane
