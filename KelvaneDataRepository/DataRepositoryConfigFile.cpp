/*
 * Reads a small JSON file whole into memory and takes a path and a size from it. LoadFromFile
 * passes the size text to parseDatabaseLength and assigns both members only once every check has
 * passed.
 */
#include "DataRepositoryConfigFile.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

struct FileCloser {
    int fd;
    ~FileCloser() { ::close(fd); }
};

}  // namespace

int64_t DataRepositoryConfigFile::parseDatabaseLength(const std::string& text) {
    constexpr int64_t kLimit = std::numeric_limits<int32_t>::max();
    int64_t size = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // The limit is tested after each digit, so the 64-bit value cannot overflow however many
        // digits follow.
        size = size * 10 + (text[i] - '0');
        if (size > kLimit) {
            return -22;
        }
    }
    if (i < text.size()) {
        if (text[i] == 'M') {
            // "64M" gives 64 x 1048576 = 67108864; "2048M" gives 2147483648, one above the limit,
            // and is refused below.
            size *= 1048576;
        } else if (text[i] == 'K') {
            size *= 1024;
        }
    }
    // Text without a leading digit, such as "M", leaves size at 0 and ends here.
    if (size < 1 || size > kLimit) {
        return -22;
    }
    return size;
}

int DataRepositoryConfigFile::LoadFromFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -errno;
    }
    // Closes fd on every return below; the returned -errno is computed before close() runs, so
    // close() cannot change it.
    FileCloser closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        return -errno;
    }
    if (info.st_size > kMaxFileBytes) {
        return -12;
    }
    std::vector<char> text(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::read(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -errno;
        }
        if (n == 0) {
            break;  // the file shrank meanwhile: parse what is there
        }
        done += static_cast<size_t>(n);
    }
    // The buffer has no terminating zero, so the length is passed. The tree is freed on return,
    // which is why the strings are copied into the members.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> root(cJSON_ParseWithLength(text.data(), done),
                                                         cJSON_Delete);
    if (!root) {
        return -22;
    }
    const cJSON* database = cJSON_GetObjectItem(root.get(), "database");
    const cJSON* length = cJSON_GetObjectItem(root.get(), "database_len");
    if (!cJSON_IsString(database) || !cJSON_IsString(length)) {
        return -22;
    }
    const int64_t size = parseDatabaseLength(length->valuestring);
    if (size < 0) {
        return -22;
    }
    database_file = database->valuestring;
    database_size = static_cast<int32_t>(size);
    return 0;
}
