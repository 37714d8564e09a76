// Device paths that other programs send on the bus for a file: the first byte picks the channel
// (0 the weld library, 1 a log upload, 2 carrier firmware), the rest is the path; for firmware a
// '\n' may end the path and start the announced file name, which is otherwise the path's last
// part. A path the channel's rules take is absolute, climbs nowhere (no empty, "." or ".." part)
// and names a file of that channel. The file-system check then runs under a root that does not
// exist, so it must refuse every path.

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "PeerPaths.h"
#include "SystemPaths.h"

namespace {

bool startsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

void checkForm(const std::string& path) {
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) std::abort();
    const std::string parts = path + "/";
    for (const char* climb : {"//", "/./", "/../"}) {
        if (parts.find(climb) != std::string::npos) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const bool rooted = (Kelvane::setSystemRoot("/fuzz-root-that-is-not-there"), true);
    (void)rooted;
    const int channel = data[0] % 3;
    std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string refusal;
    switch (channel) {
        case 0:
            if (Kelvane::weldLibraryPathRefusal(path) == nullptr) {
                checkForm(path);
                if (!startsWith(path, "/Kelvane/") || path.find('/', 9) != std::string::npos ||
                    !endsWith(path, ".json") || path == "/Kelvane/config.json" ||
                    path == "/Kelvane/virn.json") {
                    std::abort();
                }
            }
            if (Kelvane::weldLibraryPath(path, refusal) || refusal.empty()) std::abort();
            break;
        case 1:
            if (Kelvane::deviceLogPathRefusal(path) == nullptr) {
                checkForm(path);
                if (!startsWith(path, "/Kelvane/log/") || path.find(".log") == std::string::npos ||
                    endsWith(path, "repo.db")) {
                    std::abort();
                }
            }
            if (Kelvane::deviceLogFile(path, Kelvane::PeerFile::Access::Read, refusal) || refusal.empty())
                std::abort();
            if (Kelvane::deviceLogIsWritten(path) && Kelvane::deviceLogPathRefusal(path) != nullptr)
                std::abort();
            break;
        default: {
            const size_t newline = path.find('\n');
            std::string fileName;
            if (newline != std::string::npos) {
                fileName = path.substr(newline + 1);
                path.resize(newline);
            } else {
                fileName = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
            }
            if (Kelvane::carrierFirmwarePathRefusal(path, fileName) == nullptr) {
                checkForm(path);
                if (!endsWith(path, "/" + fileName) ||
                    !(endsWith(fileName, ".hex") || endsWith(fileName, ".bin"))) {
                    std::abort();
                }
            }
            if (Kelvane::carrierFirmwareFile(path, fileName, refusal) || refusal.empty()) std::abort();
            break;
        }
    }
    return 0;
}
