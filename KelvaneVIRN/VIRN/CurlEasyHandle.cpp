#include "CurlEasyHandle.h"

#include <mutex>

namespace KelvaneVIRN {
namespace {

std::mutex gSettingsMutex;  // guards gCaBundlePath and gLimits
std::string gCaBundlePath;
TransferLimits gLimits;

}  // namespace

CurlEasyHandle::CurlEasyHandle() : mHandle(curl_easy_init()) {}

CurlEasyHandle::~CurlEasyHandle() {
    if (mHandle != nullptr) {
        curl_easy_cleanup(mHandle);
    }
    curl_slist_free_all(mHeaders);
}

CURLcode CurlEasyHandle::prepare(const std::string& url) {
    const TransferLimits limits = transferLimits();
    const std::string caBundle = caBundlePath();
    CURLcode code = curl_easy_setopt(mHandle, CURLOPT_ERRORBUFFER, mError);
    if (code == CURLE_OK) code = curl_easy_setopt(mHandle, CURLOPT_URL, url.c_str());
    if (code == CURLE_OK) code = curl_easy_setopt(mHandle, CURLOPT_NOPROGRESS, 1L);
    if (code == CURLE_OK) code = curl_easy_setopt(mHandle, CURLOPT_NOSIGNAL, 1L);
    if (code == CURLE_OK) code = curl_easy_setopt(mHandle, CURLOPT_CONNECTTIMEOUT, limits.connectTimeoutSeconds);
    if (code == CURLE_OK) code = curl_easy_setopt(mHandle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
    if (code == CURLE_OK) code = curl_easy_setopt(mHandle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds);
    if (code == CURLE_OK && !caBundle.empty()) {
        code = curl_easy_setopt(mHandle, CURLOPT_CAINFO, caBundle.c_str());
    }
    return code;
}

bool CurlEasyHandle::addHeader(const char* header) {
    curl_slist* list = curl_slist_append(mHeaders, header);
    if (list == nullptr) {
        return false;
    }
    mHeaders = list;
    return curl_easy_setopt(mHandle, CURLOPT_HTTPHEADER, mHeaders) == CURLE_OK;
}

CURLcode CurlEasyHandle::perform() {
    mError[0] = '\0';
    return curl_easy_perform(mHandle);
}

long CurlEasyHandle::responseCode() const {
    long status = 0;
    curl_easy_getinfo(mHandle, CURLINFO_RESPONSE_CODE, &status);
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

}  // namespace KelvaneVIRN
