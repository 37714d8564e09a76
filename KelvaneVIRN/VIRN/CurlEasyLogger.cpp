#include "CurlEasyLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "KelvaneErrorLog.h"
#include "LogAppendLock.h"
#include "SystemPaths.h"
#include "TraceRedaction.h"

namespace KelvaneVIRN {

std::atomic<bool> CurlEasyLogger::PrintToConsole{false};
std::atomic<bool> CurlEasyLogger::ReportToLogfile{true};
std::atomic<bool> CurlEasyLogger::ReportBinaryData{false};
std::mutex CurlEasyLogger::sMutex;
uint32_t CurlEasyLogger::DebugFileNumber = 0;
std::string CurlEasyLogger::sLastLabel;

namespace {

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Opens for appending, creating the file readable by its owner only: traces carry the device's
// traffic with the cloud. A file left by an older version is narrowed as well.
File openTraceFile(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return nullptr;
    }
    ::fchmod(fd, 0600);
    FILE* file = ::fdopen(fd, "a");
    if (file == nullptr) {
        ::close(fd);
    }
    return File(file);
}

const char* sectionLabel(curl_infotype type) {
    switch (type) {
        case CURLINFO_TEXT:
            return "\n== Info";
        case CURLINFO_HEADER_IN:
            return "<= Recv header";
        case CURLINFO_HEADER_OUT:
            return "=> Send header";
        case CURLINFO_DATA_IN:
            return "<= Recv data";
        case CURLINFO_DATA_OUT:
            return "=> Send data";
        case CURLINFO_SSL_DATA_IN:
            return "<= Recv SSL data";
        case CURLINFO_SSL_DATA_OUT:
            return "=> Send SSL data";
        default:
            return nullptr;
    }
}

bool isTlsRecord(curl_infotype type) { return type == CURLINFO_SSL_DATA_IN || type == CURLINFO_SSL_DATA_OUT; }

}  // namespace

int CurlEasyLogger::Trace(CURL*, curl_infotype type, char* data, size_t size, void*) {
    const char* label = sectionLabel(type);
    if (label == nullptr) {
        return 0;
    }
    try {
        // TLS records are ciphertext; every other section may carry a secret in clear.
        std::string clean;
        const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data);
        if (!isTlsRecord(type)) {
            clean = redactSecrets(data, size);
            bytes = reinterpret_cast<const unsigned char*>(clean.data());
            size = clean.size();
        }
        // Held across the writes so a section's label and data land together in the file the
        // number names, and the number cannot move on mid-section.
        std::lock_guard<std::mutex> lock(sMutex);
        if (ReportToLogfile) {
            std::string path = debugFileNameLocked();
            File file = openTraceFile(path);
            if (file) {
                // Held until the file closes with the section written: the cloud handler may be
                // emptying the trace.
                Kelvane::lockLogForAppending(fileno(file.get()));
                dumpLocked(label, file.get(), bytes, size);
            } else {
                std::printf("--------> failed opening %s <-------\n", path.c_str());
            }
        }
        if (PrintToConsole) {
            dumpLocked(label, stdout, bytes, size);
        }
    } catch (...) {
        // libcurl calls this from C: a lost trace section must not take the request down.
    }
    return 0;
}

void CurlEasyLogger::GoToNextLogFile() {
    if (!ReportToLogfile) {
        return;
    }
    std::lock_guard<std::mutex> lock(sMutex);
    DebugFileNumber = DebugFileNumber + 1 > MaxLogFiles ? 0 : DebugFileNumber + 1;
    std::string path = debugFileNameLocked();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        KLOG_WARN("Could not delete trace file {}: {}", path, std::strerror(errno));
    }
}

std::string CurlEasyLogger::GetDebugFileName() {
    std::lock_guard<std::mutex> lock(sMutex);
    return debugFileNameLocked();
}

std::string CurlEasyLogger::debugFileNameLocked() {
    return Kelvane::systemPath("/Kelvane/log/CurlEasy.log.") + std::to_string(DebugFileNumber);
}

void CurlEasyLogger::Dump(const char* text, FILE* stream, const unsigned char* ptr, size_t size) {
    std::lock_guard<std::mutex> lock(sMutex);
    dumpLocked(text, stream, ptr, size);
}

void CurlEasyLogger::dumpLocked(const char* text, FILE* stream, const unsigned char* ptr, size_t size) {
    // Expects sMutex held.
    if (!ReportBinaryData) {
        if (sLastLabel != text) {
            std::fprintf(stream, "%s\n", text);
            sLastLabel = text;
        }
        if (size > 0) {
            std::fwrite(ptr, 1, size, stream);
        }
        return;
    }
    constexpr size_t kRowBytes = 16;
    for (size_t row = 0; row < size; row += kRowBytes) {
        std::fprintf(stream, "%4.4lx: ", static_cast<unsigned long>(row));
        for (size_t i = 0; i < kRowBytes; ++i) {
            if (row + i < size) {
                std::fprintf(stream, "%02x ", ptr[row + i]);
            } else {
                std::fputs("   ", stream);
            }
        }
        for (size_t i = 0; i < kRowBytes && row + i < size; ++i) {
            unsigned char c = ptr[row + i];
            std::fputc((c < 0x20 || c > 0x7f) ? '.' : c, stream);
        }
        std::fputc('\n', stream);
    }
}

}  // namespace KelvaneVIRN
