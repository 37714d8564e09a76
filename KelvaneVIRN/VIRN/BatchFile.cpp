#include "BatchFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "CJsonPtr.h"
#include "DurableSync.h"
#include "FileReplacement.h"
#include "KelvaneErrorLog.h"

namespace KelvaneVIRN {
namespace {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : mFd(fd) {}
    ~FileDescriptor() {
        if (mFd >= 0 && ::close(mFd) != 0) {
            KLOG_WARN("Could not close the batch file - {}", std::strerror(errno));
        }
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return mFd; }

  private:
    int mFd;
};

// The batch file whose name this process has made durable (a file created by another run may
// have been left before its directory was synced), and its size after this process's last
// append: a file of another size was changed by someone else and is checked again. Guarded by
// the callers' serialisation.
struct DurableName {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    bool known = false;
} gDurableName;

bool knownDurable(const struct stat& status) {
    return gDurableName.known && gDurableName.device == status.st_dev &&
           gDurableName.inode == status.st_ino && gDurableName.size == status.st_size;
}

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether the object at `at` begins with the key every envelope begins with.
bool beginsWithTimeKey(const std::string& text, size_t at) {
    size_t i = at + 1;
    while (i < text.size() && isJsonSpace(text[i])) {
        ++i;
    }
    return text.compare(i, 6, "\"Time\"") == 0;
}

bool hasEnvelopeKeys(const cJSON* object) {
    return cJSON_IsString(cJSON_GetObjectItemCaseSensitive(object, "Time")) &&
           cJSON_IsNumber(cJSON_GetObjectItemCaseSensitive(object, "MessageSerial")) &&
           cJSON_IsString(cJSON_GetObjectItemCaseSensitive(object, "DeviceSerial")) &&
           cJSON_IsObject(cJSON_GetObjectItemCaseSensitive(object, "Body"));
}

// Whether [from, to) holds a control byte no envelope writer puts there: any inside a string,
// any but white space outside one. The span is JSON the parser accepted, so its strings are
// closed and their escapes whole.
bool holdsStrayControlByte(const std::string& text, size_t from, size_t to) {
    bool inString = false;
    bool escaped = false;
    for (size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x20 && (inString || !isJsonSpace(c))) {
            return true;
        }
        if (escaped) {
            escaped = false;
        } else if (inString && c == '\\') {
            escaped = true;
        } else if (c == '"') {
            inString = !inString;
        }
    }
    return false;
}

// The length of the sound envelope, with its ',', that begins at `at`; 0 when there is none.
// `afterDamage` asks for one that looks like an envelope too (see soundEnvelopes).
size_t soundEnvelopeLength(const std::string& text, size_t at, bool afterDamage) {
    if (text[at] != '{' || (afterDamage && !beginsWithTimeKey(text, at))) {
        return 0;
    }
    const char* begin = text.data() + at;
    const char* end = nullptr;
    const Kelvane::CJsonPtr object(cJSON_ParseWithLengthOpts(begin, text.size() - at, &end, false));
    if (!object || !cJSON_IsObject(object.get()) || end == nullptr) {
        return 0;
    }
    const size_t objectEnd = static_cast<size_t>(end - text.data());
    if (objectEnd >= text.size() || text[objectEnd] != ',' || holdsStrayControlByte(text, at, objectEnd) ||
        (afterDamage && !hasEnvelopeKeys(object.get()))) {
        return 0;
    }
    return objectEnd + 1 - at;
}

}  // namespace

long long batchFileSize(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        if (errno == ENOENT) {
            return -2;
        }
        KLOG_ERROR("Could not examine the batch file {} - {}", path, std::strerror(errno));
        return -9;
    }
    if (!S_ISREG(status.st_mode)) {
        KLOG_ERROR("The batch file {} is not a regular file", path);
        return -9;
    }
    return static_cast<long long>(status.st_size);
}

int appendToBatchFile(const std::string& path, const std::string& envelope) {
    // A file left by an earlier run may hold damage (an append a cut tore): that goes before
    // this append follows it. Checked before the file is opened: cutting damage out replaces it.
    struct stat found {};
    if (::stat(path.c_str(), &found) == 0 && !knownDurable(found)) {
        std::string existing;
        if (const int checked = readBatchFile(path, existing); checked != 0 && checked != -2) {
            return -9;
        }
    }
    // Opened without O_CREAT first, so that a file this append creates is known: its name is
    // durable only once the directory is synced too (an inode of a removed batch file may come
    // back under the new one).
    bool created = false;
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        created = fd >= 0;
    }
    FileDescriptor file(fd);
    struct stat status {};
    if (file.get() < 0 || ::fstat(file.get(), &status) != 0) {
        KLOG_ERROR("Could not open the batch file {} - {}", path, std::strerror(errno));
        return -9;
    }
    const bool nameKnownDurable = !created && knownDurable(status);
    std::string text;
    text.reserve(envelope.size() + 1);
    text.append(envelope).push_back(',');
    // The caller lets the body's record go on 0, so 0 means on the medium: the bytes and, for a
    // new file, its name. A body not made durable is cut back out and comes again.
    int error = -Kelvane::writeAll(file.get(), text.data(), text.size());
    const char* failed = "append to";
    if (error == 0) {
        error = -Kelvane::syncFile(file.get(), path);
        failed = "sync";
    }
    if (error == 0 && !nameKnownDurable) {
        error = -Kelvane::syncDirectoryOf(path);
        failed = "sync the directory of";
    }
    if (error == 0) {
        gDurableName = {status.st_dev, status.st_ino, status.st_size + static_cast<off_t>(text.size()), true};
    }
    if (error != 0) {
        KLOG_ERROR("Could not {} the batch file {} ({} bytes appended) - {}", failed, path, text.size(),
                   std::strerror(error));
        // Whatever is left of this append, the next one checks the file first.
        gDurableName.known = false;
        if (created) {
            // An empty file left behind would pass for one whose name is durable.
            ::unlink(path.c_str());
        } else if (::ftruncate(file.get(), status.st_size) != 0) {
            KLOG_ERROR("Could not cut the batch file {} back to {} bytes - {}", path,
                       static_cast<long long>(status.st_size), std::strerror(errno));
        }
        return -9;
    }
    return 0;
}

int removeBatchFile(const std::string& path) {
    gDurableName.known = false;
    return removeFileDurably(path);
}

int readBatchFile(const std::string& path, std::string& out) {
    out.clear();
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno == ENOENT) {
            return -2;
        }
        KLOG_ERROR("Could not open the batch file {} - {}", path, std::strerror(errno));
        return -9;
    }
    char chunk[16384];
    for (;;) {
        ssize_t n = ::read(file.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            KLOG_ERROR("Could not read the batch file {} - {}", path, std::strerror(errno));
            return -9;
        }
        if (n == 0) {
            break;
        }
        out.append(chunk, static_cast<size_t>(n));
    }
    BatchText batch = soundEnvelopes(out);
    if (batch.damaged.empty()) {
        return 0;
    }
    for (const BatchText::Stretch& stretch : batch.damaged) {
        KLOG_WARN(
            "The batch file {} holds {} bytes at offset {} that are no complete envelope; they are dropped",
            path, stretch.length, stretch.offset);
    }
    // Cut out of the file too: an append must not follow damage, and the warnings above are given
    // once. Replaced whole, so that a cut finds the file with its damage or without it.
    if (const int replaced = replaceFileContents(path, batch.envelopes); replaced != 0) {
        KLOG_ERROR("Could not cut the damage out of the batch file {} - {}", path, std::strerror(-replaced));
        out.clear();
        return -9;
    }
    out = std::move(batch.envelopes);
    return 0;
}

BatchText soundEnvelopes(const std::string& text) {
    BatchText batch;
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = soundEnvelopeLength(text, at, false);
        if (length > 0) {
            batch.envelopes.append(text, at, length);
            at += length;
            continue;
        }
        size_t next = text.find('{', at + 1);
        while (next != std::string::npos && soundEnvelopeLength(text, next, true) == 0) {
            next = text.find('{', next + 1);
        }
        if (next == std::string::npos) {
            next = text.size();
        }
        batch.damaged.push_back({at, next - at});
        at = next;
    }
    return batch;
}

}  // namespace KelvaneVIRN
