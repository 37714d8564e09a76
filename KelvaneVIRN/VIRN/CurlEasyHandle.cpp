#include "CurlEasyHandle.h"

#include <atomic>
#include <mutex>

#include "VirnGlobals.h"

namespace KelvaneVIRN {
namespace {

std::mutex gSettingsMutex;  // guards gCaBundlePath and gLimits
std::string gCaBundlePath;
TransferLimits gLimits;
// Lock-free, so that a signal handler may set it.
std::atomic<bool> gAbandoned{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

// CURLOPT_XFERINFOFUNCTION, called at least once a second while a transfer runs: a non-zero
// result ends it. A thread waiting within a request's bound is busy, not stuck: it counts for
// the check-in as a request made.
int abandonedProgress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    gProcessHealth |= kHealthTxBit;
    return gAbandoned.load() ? 1 : 0;
}

}  // namespace

CurlEasyHandle::CurlEasyHandle()
    : mHandle(curl_easy_init()), mSetup(mHandle != nullptr ? CURLE_OK : CURLE_FAILED_INIT) {}

CurlEasyHandle::~CurlEasyHandle() {
    if (mHandle != nullptr) {
        curl_easy_cleanup(mHandle);
    }
    curl_slist_free_all(mHeaders);
}

void CurlEasyHandle::prepare(const std::string& url, bool download) {
    const TransferLimits limits = transferLimits();
    const std::string caBundle = caBundlePath();
    set(CURLOPT_ERRORBUFFER, mError);
    set(CURLOPT_URL, url.c_str());
    // The progress callback is the stop's way into a transfer; no meter is printed with it.
    set(CURLOPT_XFERINFOFUNCTION, &abandonedProgress);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    set(CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    set(CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    set(CURLOPT_TIMEOUT_MS, download ? limits.downloadTotalMs : limits.requestTotalMs);
    if (!caBundle.empty()) {
        set(CURLOPT_CAINFO, caBundle.c_str());
    }
}

void CurlEasyHandle::setCredentials(const std::string& username, const std::string& password) {
    set(CURLOPT_USERNAME, username.c_str());
    set(CURLOPT_PASSWORD, password.c_str());
}

void CurlEasyHandle::addHeader(const char* header) {
    curl_slist* list = curl_slist_append(mHeaders, header);
    if (list == nullptr) {
        mSetup = mSetup == CURLE_OK ? CURLE_OUT_OF_MEMORY : mSetup;
        return;
    }
    mHeaders = list;
    set(CURLOPT_HTTPHEADER, mHeaders);
}

CURLcode CurlEasyHandle::perform() {
    mError[0] = '\0';
    if (gAbandoned.load()) {
        return CURLE_ABORTED_BY_CALLBACK;
    }
    return curl_easy_perform(mHandle);
}

long CurlEasyHandle::responseCode() const {
    long status = 0;
    if (mHandle != nullptr) {
        curl_easy_getinfo(mHandle, CURLINFO_RESPONSE_CODE, &status);
    }
    return status;
}

std::string CurlEasyHandle::errorText(CURLcode code) const {
    return mError[0] != '\0' ? std::string(mError) : std::string(curl_easy_strerror(code));
}

void CurlEasyHandle::setCaBundlePath(const std::string& path) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gCaBundlePath = path;
}

std::string CurlEasyHandle::caBundlePath() {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    return gCaBundlePath;
}

void CurlEasyHandle::setTransferLimits(const TransferLimits& limits) {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gLimits = limits;
}

TransferLimits CurlEasyHandle::transferLimits() {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    return gLimits;
}

void CurlEasyHandle::abandonTransfers(bool abandon) { gAbandoned.store(abandon); }

bool CurlEasyHandle::transfersAbandoned() { return gAbandoned.load(); }

}  // namespace KelvaneVIRN
