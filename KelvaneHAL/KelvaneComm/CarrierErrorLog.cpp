/*
 * Cuts the carrier's error text at its first 0 byte and appends it as one dated line, after moving
 * an oversized log aside so that the line starts a new file.
 */
#include "CarrierErrorLog.h"

#include <sys/stat.h>

#include <cstdio>

#include "LogAppendLock.h"

bool appendCarrierError(const std::string& logPath, const uint8_t* text, size_t length, time_t arrival) {
    struct stat info{};
    if (::stat(logPath.c_str(), &info) == 0 && info.st_size > kCarrierLogRotateBytes) {
        std::rename(logPath.c_str(), (logPath + ".1").c_str());
    }
    std::string message(reinterpret_cast<const char*>(text), length);
    // With no 0 byte, find gives npos and substr keeps the whole text.
    message = message.substr(0, message.find('\0'));

    struct tm utc{};
    gmtime_r(&arrival, &utc);
    FILE* file = std::fopen(logPath.c_str(), "a");
    if (file == nullptr) {
        return false;
    }
    // Held until the close writes the line: the cloud handler may be emptying the log.
    Kelvane::lockLogForAppending(fileno(file));
    // tm_year counts from 1900, so 2024 is held as 124 and printed as 24.
    std::fprintf(file, "(%d-%d-%dT%d:%d:%d) - %s\n", utc.tm_year + 1900 - 2000, utc.tm_mon + 1, utc.tm_mday,
                 utc.tm_hour, utc.tm_min, utc.tm_sec, message.c_str());
    std::fclose(file);
    return true;
}
