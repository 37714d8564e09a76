#pragma once
// The trace of every cloud POST: libcurl's debug callback writes each request's informational
// lines, headers and bodies into /Kelvane/log/CurlEasy.log.<n> (n 0..10, one file per POST,
// rotating) and optionally copies them to standard output. Secrets (Authorization credentials,
// "Password" values) are replaced by "****" before anything is written; the files are mode 0600.
//
// Static members only. Thread safety: any number of threads may trace and rotate at once; one
// mutex keeps the file number and the remembered section label consistent. Sections of
// concurrent POSTs still interleave in the current file.

#include <curl/curl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace KelvaneVIRN {

class CurlEasyLogger {
  public:
    static std::atomic<bool> PrintToConsole;     // copy the trace to standard output (false)
    static std::atomic<bool> ReportToLogfile;    // write the trace files (true)
    static std::atomic<bool> ReportBinaryData;   // hex listing instead of raw bytes (false)
    static constexpr uint32_t MaxLogFiles = 10;  // the highest file number

    static void EnableLogfileReporting(bool enable) { ReportToLogfile = enable; }
    static void EnableConsoleReporting(bool enable) { PrintToConsole = enable; }
    static void EnableBinaryDataReporting(bool enable) { ReportBinaryData = enable; }
    static bool LogfileReportingEnabled() { return ReportToLogfile; }
    static bool ConsoleReportingEnabled() { return PrintToConsole; }
    static bool BinaryDataReportingEnabled() { return ReportBinaryData; }

    // CURLOPT_DEBUGFUNCTION. Writes one section; always 0, so tracing never fails a request.
    static int Trace(CURL* handle, curl_infotype type, char* data, size_t size, void* userp);
    // Called after each POST: moves to the next file number (after MaxLogFiles back to 0) and
    // deletes that file, so the next POST starts an empty one.
    static void GoToNextLogFile();
    // "<root>/Kelvane/log/CurlEasy.log.<number>".
    static std::string GetDebugFileName();
    // Writes one section to `stream`: as text, with the label and a line end first unless the
    // previous section written (to any stream) had the same label; or as a hex listing.
    static void Dump(const char* text, FILE* stream, const unsigned char* ptr, size_t size);

  private:
    static void dumpLocked(const char* text, FILE* stream, const unsigned char* ptr, size_t size);
    static std::string debugFileNameLocked();

    static std::mutex sMutex;  // guards DebugFileNumber and sLastLabel
    static uint32_t DebugFileNumber;
    static std::string sLastLabel;
};

}  // namespace KelvaneVIRN
