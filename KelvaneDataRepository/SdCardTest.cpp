#include "SdCardTest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "DurableSync.h"

namespace Kelvane::repository {
namespace {

// One block of the card's file system: a full card cannot give it.
constexpr size_t kTestBytes = 4096;

}  // namespace

std::string sdCardTestPath(const std::string& storePath) {
    const size_t slash = storePath.rfind('/');
    return (slash == std::string::npos ? storePath : storePath.substr(0, slash)) + "/testFile";
}

uint32_t runSdCardTest(const std::string& storePath, bool verbose, std::string* why) {
    const std::string path = sdCardTestPath(storePath);
    int error = 0;
    const char* step = "create";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = errno;
    } else {
        static const char bytes[kTestBytes] = {'K'};
        step = "write";
        error = -Kelvane::writeAll(fd, bytes, sizeof bytes);
        if (error == 0) {
            step = "sync";
            error = -Kelvane::syncFile(fd, path);
        }
        ::close(fd);
    }
    // A file that could not be created cannot be removed either; one partly written is removed.
    if (::unlink(path.c_str()) != 0 && error == 0) {
        error = errno;
        step = "remove";
    }
    if (error == 0) {
        return 0;
    }
    if (verbose) {
        std::printf("Got the Unknown Error for %s\n", path.c_str());
    }
    if (why != nullptr) {
        *why = std::string("cannot ") + step + " " + path + " - " + std::strerror(error);
    }
    return kHealthSdCardFailed;
}

}  // namespace Kelvane::repository
