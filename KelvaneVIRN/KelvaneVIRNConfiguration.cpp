/*
 * Loads and saves the cloud identity as JSON and builds the credentials the service starts with.
 * loadStartupCredentials reads the stored identity first, builds the credentials around the
 * default collector, then lets loadConfiguration replace the server address. Both loaders share
 * readWholeFile, but only the identity load passes its failures on; the configuration load ignores
 * them. Saving writes the four fields together, so a caller that changes some of them loads first
 * to keep the rest.
 */
#include "KelvaneVIRNConfiguration.h"

#include <cjson/cJSON.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "Common/Json/JsonTree.h"
#include "FileReplacement.h"
#include "KelvaneErrorLog.h"
#include "MachineCredentials.h"
#include "StartupError.h"
#include "SystemPaths.h"

namespace {

constexpr const char* kConfigurationFile = "/Kelvane/config.json";
constexpr const char* kServerKey = "kelvaneVIRN-server";

// The whole content of a file: 0, -2 (cannot be opened), -12 (no memory for it) or -9 (fewer
// bytes than its size could be read).
int readWholeFile(const std::string& path, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -ENOENT;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    struct stat status;
    if (::fstat(fd, &status) != 0) {
        return -EBADF;
    }
    // The size is taken once, so bytes appended to the file during the read are left out.
    const size_t size = static_cast<size_t>(status.st_size);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size + 1]);
    if (!buffer) {
        return -ENOMEM;
    }
    size_t done = 0;
    // One read may return less than asked, so the loop continues from where it stopped. For a size
    // of 100, reads of 60 and 40 succeed, while 60 followed by 0 means the file shrank and gives
    // -9. An empty file skips the loop and succeeds with empty text.
    while (done < size) {
        const ssize_t n = ::read(fd, buffer.get() + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return -EBADF;
        }
        done += static_cast<size_t>(n);
    }
    out.assign(buffer.get(), size);
    return 0;
}

// A string member into `field`: 0 when present and a string or absent (unchanged), -22 for a
// member of another type.
int readStringMember(const cJSON* object, const char* key, std::string& field) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (item == nullptr) {
        return 0;
    }
    // A JSON null counts as another type too, so it gives -22, unlike a missing key.
    if (!cJSON_IsString(item) || item->valuestring == nullptr) {
        return -EINVAL;
    }
    field = item->valuestring;
    return 0;
}

}  // namespace

std::string KelvaneVIRNConfiguration::getFilename() const { return Kelvane::systemPath(filename); }

int KelvaneVIRNConfiguration::loadCredentials() {
    std::string text;
    const int read = readWholeFile(getFilename(), text);
    if (read != 0) {
        return read;
    }
    const JsonTree tree(cJSON_ParseWithLength(text.data(), text.size()));
    // Success here lets a caller that loads, changes and saves replace a damaged file with a valid
    // one.
    if (!tree) {
        return 0;
    }
    // The order decides what a failed load leaves behind: if "pending_password" is a number,
    // password and username are already set and pending_username is untouched.
    for (auto [key, field] : {std::pair<const char*, std::string*>{"password", &password},
                              {"username", &username},
                              {"pending_password", &pending_password},
                              {"pending_username", &pending_username}}) {
        const int result = readStringMember(tree.get(), key, *field);
        if (result != 0) {
            return result;
        }
    }
    return 0;
}

int KelvaneVIRNConfiguration::saveCredentials() {
    const JsonTree tree(cJSON_CreateObject());
    // The chain stops at the first failed addition, so an incomplete object is never printed or
    // written.
    if (!tree || cJSON_AddStringToObject(tree.get(), "password", password.c_str()) == nullptr ||
        cJSON_AddStringToObject(tree.get(), "username", username.c_str()) == nullptr ||
        cJSON_AddStringToObject(tree.get(), "pending_password", pending_password.c_str()) == nullptr ||
        cJSON_AddStringToObject(tree.get(), "pending_username", pending_username.c_str()) == nullptr) {
        return -ENOMEM;
    }
    // cJSON_Print hands over a buffer it allocated, which has to go back through cJSON_free and
    // not delete.
    std::unique_ptr<char, void (*)(void*)> printed(cJSON_Print(tree.get()), cJSON_free);
    if (!printed) {
        return -ENOMEM;
    }
    // Filled in by the replacement to tell at which step it failed, which picks the error code
    // below.
    FileReplaceStep step = FileReplaceStep::None;
    const int result = replacePrivateFileContents(getFilename(), printed.get(), &step);
    if (result == 0) {
        return 0;
    }
    // The file's callers know two failures: it could not be had (open, replace), or the text
    // did not reach it whole.
    return step == FileReplaceStep::Write ? -EBADF : -ENOENT;
}

void loadConfiguration(MachineCredentials* credentials) {
    std::string text;
    if (credentials == nullptr || readWholeFile(Kelvane::systemPath(kConfigurationFile), text) != 0 ||
        text.empty()) {
        return;
    }
    const JsonTree tree(cJSON_ParseWithLength(text.data(), text.size()));
    // Text that did not parse needs no check of its own: cJSON's lookup in a null object gives
    // null, and cJSON_IsString is false for null.
    const cJSON* server = cJSON_GetObjectItemCaseSensitive(tree.get(), kServerKey);
    if (cJSON_IsString(server) && server->valuestring != nullptr) {
        credentials->setServerAddress(server->valuestring);
    }
}

std::unique_ptr<MachineCredentials> loadStartupCredentials() {
    KelvaneVIRNConfiguration configuration;
    const int loaded = configuration.loadCredentials();
    if (loaded != 0) {
        // The report's next line gives the reason, the text of the code.
        SERVICE_STARTUP_ERROR(
            loaded, "Could not load the program credentials from '" + configuration.getFilename() + "'.");
        // A load that stopped at a wrong type may have filled some fields already. Starting over
        // keeps a password from being used without its user name.
        configuration = KelvaneVIRNConfiguration();
    }
    // The stored user name serves as machine serial as well, because a completed registration
    // saves the serial as the user name.
    auto credentials =
        std::make_unique<MachineCredentials>(kDefaultCollectorAddress, configuration.getUsername(),
                                             configuration.getUsername(), configuration.getPassword());
    // Comes after the construction so that a configured server replaces the default address.
    loadConfiguration(credentials.get());
    return credentials;
}
