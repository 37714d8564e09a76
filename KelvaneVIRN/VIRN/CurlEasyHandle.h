#pragma once
// One libcurl easy handle with the options every cloud transfer shares: no signals, no progress
// meter, a connect time-out, an abort when the transfer stalls or runs past the request's total
// time, the CA bundle, and an error buffer. Owns the handle and its header list.
//
// The CA bundle and the limits are process-wide settings, read when a handle is prepared; they
// are meant to be set at start-up (or by a test) before transfers run, but may change at any
// time. Each handle belongs to one thread.
//
// A stop abandons the transfers: every transfer in flight ends within about a second (libcurl
// asks its progress callback at least that often) with CURLE_ABORTED_BY_CALLBACK, and one
// started meanwhile fails at once, so no thread the stop joins waits on a cloud that hangs.

#include <curl/curl.h>

#include <string>

namespace KelvaneVIRN {

struct TransferLimits {
    long connectTimeoutSeconds = 20;
    // A transfer slower than this many bytes per second for lowSpeedSeconds is aborted, so a
    // stalled server cannot hold a thread (and the locks it holds) for ever.
    long lowSpeedBytesPerSecond = 1;
    long lowSpeedSeconds = 60;
    // The whole of a request, connect included: a cloud that accepts and then answers slowly
    // or not at all must not hold the main loop longer. Its failure is a transfer error, which
    // every caller already survives (the data stay stored and go again).
    long requestTotalMs = 30000;
    // The whole of a file download, which may be large on a slow link.
    long downloadTotalMs = 3600000;
};

class CurlEasyHandle {
  public:
    CurlEasyHandle();
    ~CurlEasyHandle();
    CurlEasyHandle(const CurlEasyHandle&) = delete;
    CurlEasyHandle& operator=(const CurlEasyHandle&) = delete;

    CURL* get() const { return mHandle; }

    // The set-up: each step is skipped once one has failed (or libcurl made no handle); check
    // setupStatus() before perform(). First the URL and the shared options, with the total time
    // of a request, or of a download when `download`.
    void prepare(const std::string& url, bool download = false);
    // Sets one option unless an earlier step of the set-up failed.
    template <typename Value>
    void set(CURLoption option, Value value) {
        if (mSetup == CURLE_OK) {
            mSetup = curl_easy_setopt(mHandle, option, value);
        }
    }
    // Basic authentication.
    void setCredentials(const std::string& username, const std::string& password);
    // Adds a request header.
    void addHeader(const char* header);
    // CURLE_OK, or the code of the first set-up step that failed.
    CURLcode setupStatus() const { return mSetup; }

    CURLcode perform();
    // The HTTP status of the last response, 0 when none came.
    long responseCode() const;
    // libcurl's detailed text of the last failure, else its general text for `code`.
    std::string errorText(CURLcode code) const;

    // Empty: libcurl's system default.
    static void setCaBundlePath(const std::string& path);
    static std::string caBundlePath();
    static void setTransferLimits(const TransferLimits& limits);
    static TransferLimits transferLimits();
    // Abandons (true) every transfer from now on until cleared (false). Async-signal-safe, so a
    // stop signal's handler may call it.
    static void abandonTransfers(bool abandon);
    static bool transfersAbandoned();

  private:
    CURL* mHandle;
    CURLcode mSetup = CURLE_OK;
    curl_slist* mHeaders = nullptr;
    char mError[CURL_ERROR_SIZE] = {};
};

}  // namespace KelvaneVIRN
