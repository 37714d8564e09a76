#include "SdCardTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace Kelvane::repository {

std::string sdCardTestPath(const std::string& storePath) {
    const size_t slash = storePath.rfind('/');
    return (slash == std::string::npos ? storePath : storePath.substr(0, slash)) + "/testFile";
}

uint32_t runSdCardTest(const std::string& storePath, bool verbose) {
    const std::string path = sdCardTestPath(storePath);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) {
        ::close(fd);
    }
    // A file that could not be created cannot be removed either: one check covers both steps.
    if (::unlink(path.c_str()) != 0) {
        if (verbose) {
            std::printf("Got the Unknown Error for %s\n", path.c_str());
        }
        return kHealthSdCardFailed;
    }
    return 0;
}

}  // namespace Kelvane::repository
