// Device paths that other programs send on the bus for a file: the first byte picks the folder
// the receiving program allows, the rest is the path. A path taken lies under the root, inside
// that folder, and climbs nowhere: no part of it is empty, "." or "..".

#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "SystemPaths.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char* const folders[] = {Kelvane::kKelvaneDir, Kelvane::kLogDir, Kelvane::kMediaDir};
    const std::string folder = folders[data[0] % 3];
    const std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
    static const bool rooted = (Kelvane::setSystemRoot("/fuzz-root"), true);
    (void)rooted;
    const auto taken = Kelvane::systemPathInside(folder, path);
    if (!taken) return 0;
    if (*taken != "/fuzz-root" + path || path.compare(0, folder.size(), folder) != 0) std::abort();
    const std::string below = "/" + path.substr(folder.size()) + "/";
    for (const char* climb : {"//", "/./", "/../"}) {
        if (below.find(climb) != std::string::npos) std::abort();
    }
    if (path.find('\0') != std::string::npos) std::abort();
    return 0;
}
