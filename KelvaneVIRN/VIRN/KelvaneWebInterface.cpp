/*
 * Wraps bodies in numbered JSON envelopes, exchanges them with the cloud through libcurl and
 * downloads files. Ordinary data is appended to a batch file and posted when the file has grown
 * large enough or a caller asks for it, while events and registrations are posted at once. The
 * reply to a POST may carry commands, which are stored in shared globals for other code to act on.
 * The serial counter, the batch lock and the connection flag are shared by all objects, so several
 * instances work on the same batch and number sequence.
 */
#include "KelvaneWebInterface.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "BatchFile.h"
#include "CloudReplyCommands.h"
#include "CurlEasyHandle.h"
#include "CurlEasyLogger.h"
#include "DurableSync.h"
#include "FileReplacement.h"
#include "KelvaneErrorLog.h"
#include "MessageSerialFile.h"
#include "StartupError.h"
#include "SystemPaths.h"
#include "TraceRedaction.h"
#include "VirnGlobals.h"

namespace KelvaneVIRN {

// The last serial put in an envelope by any object. BuildEnvelope only stores it here and writes
// its own local copy into the envelope, so concurrent builders cannot mix up their numbers.
std::atomic<unsigned int> KelvaneWebInterface::messageSerial{0};
std::atomic<bool> KelvaneWebInterface::mMessageSerialReceived{false};
std::mutex KelvaneWebInterface::messageSerialMutex;
Kelvane::MessageSerialReservation KelvaneWebInterface::messageSerials;
// Guards the batch file through size test, append, POST and removal. It is held during network
// transfers, so another sender may wait as long as a POST takes.
std::mutex KelvaneWebInterface::batchTransmitMutex;

namespace {

constexpr const char* kDataPath = "/json/direct";
constexpr const char* kRegistrationPath = "/Auth/InitiateDeviceRegistration";
constexpr const char* kServerTimePath = "/sensor/servertime";
constexpr const char* kUserpassPath = "/Kelvane/log/userpass.log";
// Lets callers of GetServerTime tell a failed request from a reply that could not be parsed, which
// gives -1.
constexpr int kServerTimeUnavailable = -70;

struct JsonDeleter {
    void operator()(cJSON* json) const noexcept { cJSON_Delete(json); }
};
using Json = std::unique_ptr<cJSON, JsonDeleter>;

struct JsonTextDeleter {
    // Text from cJSON_Print has to go back through cJSON_free, which matches whatever allocator
    // cJSON was given.
    void operator()(char* text) const noexcept { cJSON_free(text); }
};
using JsonText = std::unique_ptr<char, JsonTextDeleter>;

struct FileCloser {
    void operator()(FILE* file) const noexcept { std::fclose(file); }
};

// The request body libcurl reads from.
struct RequestCursor {
    const char* position;
    const char* end;
};

// Copies the next part of the body and moves the cursor on. Returning 0 tells libcurl that the
// body has ended: with 20 bytes left and a larger buffer, one call returns 20 and the next returns
// 0.
size_t ReadRequestChunk(char* buffer, size_t size, size_t count, void* cursorPointer) {
    auto* cursor = static_cast<RequestCursor*>(cursorPointer);
    size_t n = std::min(size * count, static_cast<size_t>(cursor->end - cursor->position));
    if (n > 0) {
        std::memcpy(buffer, cursor->position, n);
        cursor->position += n;
    }
    return n;
}

// The user name whose record userpass.log holds; shared by every object, like the file.
std::mutex gUserpassMutex;  // guards gRecordedUsername and the file
// Empty at process start, so the first traced POST with a user name writes the record whatever an
// earlier run left in the file.
std::string gRecordedUsername;

// Copies of what a transfer produced, so that it can still be judged after the curl handle is
// destroyed.
struct TransferOutcome {
    CURLcode code;
    long status;
    std::string errorText;
};

// Runs a POST or GET set up on `curl`; nullopt (logged) when the set-up failed.
std::optional<TransferOutcome> performQuery(CurlEasyHandle& curl, const std::string& path) {
    if (curl.setupStatus() != CURLE_OK) {
        KLOG_ERROR("Could not set up the request for {} - {}", path, curl_easy_strerror(curl.setupStatus()));
        return std::nullopt;
    }
    newLedStatus.internetQueried = true;
    TransferOutcome outcome;
    outcome.code = curl.perform();
    outcome.status = curl.responseCode();
    outcome.errorText = curl.errorText(outcome.code);
    return outcome;
}

// A POST's or GET's result as every caller sees it.
int transferResult(const TransferOutcome& outcome) {
    // Only a libcurl failure counts as being offline. An HTTP error such as 500 proves that a
    // server answered, so the connection flag becomes true and the caller gets 500.
    if (outcome.code != CURLE_OK) {
        KLOG_ERROR("{}", outcome.errorText);
        gIsConnectedToInternet = false;
        return -1;
    }
    gIsConnectedToInternet = true;
    return static_cast<int>(outcome.status);
}

// A transfer whose reply was cut at the bound: a failed request, said once.
int cutReplyResult(const std::string& path) {
    KLOG_ERROR("Reply to {} longer than {} bytes; not read", path, kReplyLimitBytes);
    gIsConnectedToInternet = false;
    return -1;
}

void printCommand(const CloudCommand& command) {
    using Kind = CloudCommand::Kind;
    const bool print = KelvaneErrorLog::gVerbosity >= 0;
    switch (command.kind) {
        case Kind::FirmwareUpdate:
            if (print) std::printf("!! Server suggests: %s\n", command.text.c_str());
            break;
        case Kind::CurrentSensorUpdate:
            if (print) std::printf("Sensor Config %d received\n", command.integer);
            KLOG_INFO("Sensor Config {} received", command.integer);
            break;
        case Kind::ArcStartThreshold:
            if (print)
                std::printf("Arc start threshold %s received\n", fmt::format("{}", command.number).c_str());
            KLOG_INFO("Arc start threshold {} received", command.number);
            break;
        case Kind::PullDeviceLogs:
            if (print) std::printf("Log Files request received\n");
            KLOG_INFO("Log files request received");
            break;
        case Kind::OperatorInformation:
            if (print) std::printf("!! Server Operator Name : %s\n", command.text.c_str());
            break;
    }
}

}  // namespace

buffer_sz::~buffer_sz() { std::free(data); }

// Appends a chunk to the reply and keeps it zero-terminated, with the terminator counted in size.
// A first chunk of 5 bytes gives size 6; a second of 3 overwrites the terminator and gives size 9.
// For a chunk that is not empty, returning 0 makes libcurl abort the transfer with a write error.
size_t WriteResponseChunk(char* chunk, size_t size, size_t count, void* bufferPointer) {
    auto* buffer = static_cast<buffer_sz*>(bufferPointer);
    const size_t n = size * count;
    // The zero byte ending what came so far is overwritten by the new chunk.
    const size_t received = buffer->size > 0 ? buffer->size - 1 : 0;
    // Written as a subtraction so that no sum can overflow. The same test kept earlier chunks
    // within the limit, so the difference does not drop below zero.
    if (n > kReplyLimitBytes - received) {
        buffer->cut = true;
        return 0;
    }
    char* grown = static_cast<char*>(std::realloc(buffer->data, received + n + 1));
    // A failed realloc leaves the old block valid and still owned by the buffer, whose destructor
    // frees it; hence the separate pointer.
    if (grown == nullptr) {
        SERVICE_STARTUP_ERROR(ENOMEM, "Out of memory to store HTTP response!");
        return 0;
    }
    std::memcpy(grown + received, chunk, n);
    grown[received + n] = '\0';
    buffer->data = grown;
    buffer->size = received + n + 1;
    return n;
}

KelvaneWebInterface::KelvaneWebInterface(const std::string& serverURL, const std::string& deviceSerial,
                                         const std::string& username, const std::string& password,
                                         int verbosity)
    : serverURL(serverURL),
      deviceSerial(deviceSerial),
      username(username),
      password(password),
      verbosity(verbosity) {
    // libcurl's global set-up is not safe to race with itself; once per process is enough.
    static const CURLcode globalInit = curl_global_init(CURL_GLOBAL_ALL);
    if (globalInit != CURLE_OK) {
        KLOG_ERROR("libcurl set-up failed - {}", curl_easy_strerror(globalInit));
    }
    if (verbosity != 0) {
        CurlEasyLogger::EnableConsoleReporting(true);
    }
}

// Draws under the lock because the reservation is shared by all objects. An empty result means
// that no serial may be used.
std::optional<unsigned int> KelvaneWebInterface::GetNewMessageSerial() {
    std::lock_guard<std::mutex> lock(messageSerialMutex);
    return messageSerials.draw(Kelvane::systemPath(Kelvane::kMessageSerialPath));
}

// Builds the envelope text and sets `out` only on success. A drawn serial is used up even when a
// later step fails, so an error leaves a gap in the numbers and not a repeat. Passing a serial
// other than 0 skips the draw and uses that number.
int KelvaneWebInterface::BuildEnvelope(KelvaneVIRNDataBody& body, bool sendOutgoingCommands,
                                       unsigned int serial, std::string& out) {
    Json envelope(cJSON_CreateObject());
    if (!envelope ||
        cJSON_AddStringToObject(envelope.get(), "Time", body.time.ToISO8601String().c_str()) == nullptr) {
        return -12;
    }
    // The serial goes straight into this envelope: concurrent builders never see each other's.
    if (serial == 0) {
        // A serial the counter file did not consume could be handed out again: no envelope then.
        const std::optional<unsigned int> drawn = GetNewMessageSerial();
        if (!drawn) {
            return -EIO;
        }
        serial = *drawn;
    }
    messageSerial = serial;
    if (cJSON_AddNumberToObject(envelope.get(), "MessageSerial", serial) == nullptr ||
        cJSON_AddStringToObject(envelope.get(), "DeviceSerial", deviceSerial.c_str()) == nullptr ||
        (sendOutgoingCommands && cJSON_AddTrueToObject(envelope.get(), "SendOutgoingCommands") == nullptr)) {
        return -12;
    }
    cJSON* content = nullptr;
    int result = body.Serialize(&content);
    if (result != 0 || content == nullptr) {
        return result != 0 ? result : -12;
    }
    // On success the envelope owns the content; only when adding fails must it be deleted here.
    if (!cJSON_AddItemToObject(envelope.get(), "Body", content)) {
        cJSON_Delete(content);
        return -12;
    }
    JsonText text(cJSON_Print(envelope.get()));
    if (!text) {
        return -12;
    }
    out = text.get();
    return 0;
}

// Queues a body for the cloud. A result of 0 usually means that the envelope is in the batch file,
// not that the cloud has it. Other results are negative codes or the HTTP status of a POST that
// was not answered with 200.
int KelvaneWebInterface::TransmitData(KelvaneVIRNDataBody* body, bool sendOutgoingCommands,
                                      unsigned int messageSerial) {
    if (body == nullptr) {
        if (KelvaneErrorLog::gVerbosity >= 0) std::printf("EINVAL\n");
        return -22;
    }
    const std::string time = body->time.ToISO8601String();
    // Checked before the envelope is built, so a rejected body does not use up a serial.
    if (!Kelvane::DateTime::ValidateTime(time)) {
        KLOG_ERROR("Ignored bad timestamp ({}) message", time);
        if (KelvaneErrorLog::gVerbosity > 0) std::printf("Ignored bad timestamp %s\n", time.c_str());
        return -22;
    }
    std::string envelope;
    int result = BuildEnvelope(*body, sendOutgoingCommands, messageSerial, envelope);
    if (result != 0) {
        return result;
    }

    // Taken before the size is read and held until the envelope is stored or sent, so no other
    // thread can post and remove the file in between. The helpers called below must therefore not
    // take this mutex again.
    std::lock_guard<std::mutex> lock(batchTransmitMutex);
    const std::string path = Kelvane::systemPath(kBatchFilePath);
    const long long size = batchFileSize(path);
    if (size == -9) {
        return -9;
    }
    // Tested before the append, so a batch may exceed the limit by up to one envelope.
    if (size >= kBatchFullBytes) {
        result = sendBatchLocked();
        // 200 means the batch was sent and 0 that there was nothing to send. Anything else leaves
        // the old batch in place and returns without storing the new envelope, so the caller still
        // has to deal with that body.
        if (result != 200 && result != 0) {
            return result;
        }
    }
    if (appendToBatchFile(path, envelope) == 0) {
        return 0;
    }
    // The card cannot keep the envelope (full, or failing): uploads go on without it. What is
    // batched goes first, so the cloud still gets the bodies in order, then this one alone; only
    // the cloud's answer decides the result, so a card's failure never passes for the link's.
    result = sendBatchLocked();
    // If the older messages cannot be delivered, the new one is not sent ahead of them.
    if (result != 200 && result != 0) {
        return result;
    }
    const int status = httpPOST(envelope.data(), static_cast<int>(envelope.size()), kDataPath);
    return status == 200 ? 0 : status;
}

// Posts one body at once, without the batch file or its lock, so an event can reach the cloud
// before data queued earlier. A failed event is not stored; the caller learns of it from the
// result. Unlike TransmitData, it does not check the timestamp.
int KelvaneWebInterface::TransmitEvent(KelvaneVIRNDataBody* body, bool sendOutgoingCommands,
                                       unsigned int messageSerial) {
    if (body == nullptr) {
        if (KelvaneErrorLog::gVerbosity >= 0) std::printf("EINVAL\n");
        return -22;
    }
    std::string envelope;
    int result = BuildEnvelope(*body, sendOutgoingCommands, messageSerial, envelope);
    if (result != 0) {
        return result;
    }
    if (KelvaneErrorLog::gVerbosity > 1) std::printf("%s\n", envelope.c_str());
    int status = httpPOST(envelope.data(), static_cast<int>(envelope.size()), kDataPath);
    return status == 200 ? 0 : status;
}

int KelvaneWebInterface::TransmitLeftoverBatch() {
    // Does not wait: if another thread is using the batch, this returns 0, the same answer as for
    // an empty batch.
    std::unique_lock<std::mutex> lock(batchTransmitMutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return 0;
    }
    return sendBatchLocked();
}

// Unlike TransmitLeftoverBatch, waits for its turn, so a batch being filled or sent by another
// thread delays the caller.
int KelvaneWebInterface::SendBatchedMessages() {
    std::lock_guard<std::mutex> lock(batchTransmitMutex);
    return sendBatchLocked();
}

// Posts the whole file as one request. Returns 200 when sent, 0 when there was nothing to send,
// otherwise a read error, -12 or the result of the POST. Callers have to accept both 200 and 0 as
// success.
int KelvaneWebInterface::sendBatchLocked() {
    // Expects batchTransmitMutex held.
    const std::string path = Kelvane::systemPath(kBatchFilePath);
    std::string batch;
    // The whole batch is read into memory, so running out is turned into -12 here and the file
    // stays for a later try.
    try {
        int result = readBatchFile(path, batch);
        // No batch file simply means that nothing is waiting.
        if (result == -2) {
            return 0;
        }
        if (result != 0) {
            return result;
        }
    } catch (const std::bad_alloc&) {
        if (KelvaneErrorLog::gVerbosity >= 0) std::printf("Failed to allocate memory for %s\n", path.c_str());
        return -12;
    }
    if (batch.empty()) {
        return 0;
    }
    // Every envelope is followed by ','; the service takes them joined by ',' alone.
    if (batch.back() == ',') {
        // For example, "{a},{b}," is posted as "{a},{b}".
        batch.pop_back();
    }
    int status = httpPOST(batch.data(), static_cast<int>(batch.size()), kDataPath);
    // The file goes only after a 200, so a batch that was refused or not delivered is posted again
    // by the next call.
    if (status == 200) {
        // Durably: a batch brought back by a power cut would be posted a second time.
        if (const int removed = removeBatchFile(path); removed != 0) {
            KLOG_ERROR("Could not remove the sent batch file {} - {}", path, std::strerror(-removed));
        }
    } else if (KelvaneErrorLog::gVerbosity > 0) {
        std::printf("Failed to send batch file\n");
    }
    return status;
}

int KelvaneWebInterface::GetServerTime(Kelvane::DateTime& out) {
    buffer_sz response;
    // Any status other than 200 counts as unavailable, so an error page is not parsed as a time.
    if (httpGET(response, kServerTimePath, true) != 200) {
        return kServerTimeUnavailable;
    }
    // The text keeps the buffer's final zero byte, which the parser skips as it skips the zone.
    const std::string text =
        response.data != nullptr ? std::string(response.data, response.size) : std::string();
    return Kelvane::DateTime::FromISO8601String(text, out) == 0 ? 0 : -1;
}

// Posts the encoded credentials directly, not through the batch, so the caller gets the service's
// own answer: 0 for a 200, else the status or a negative code. Credentials that cannot be encoded
// give -22 before anything is sent.
int KelvaneWebInterface::InitiateRegistration(const AuthenticationCredentials& credentials) {
    Json encoded(credentials.Encode());
    if (!encoded) {
        return -22;
    }
    JsonText text(cJSON_Print(encoded.get()));
    if (!text) {
        return -12;
    }
    // The console copy leaves the new password out, as the trace files do.
    const std::string shown = redactSecrets(text.get(), std::strlen(text.get()));
    if (verbosity > 0 && KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("Sending data to auth server: %s\n", shown.c_str());
    }
    // The request carries the full text; the redacted copy is for the console alone.
    int status = httpPOST(text.get(), static_cast<int>(std::strlen(text.get())), kRegistrationPath);
    if (KelvaneErrorLog::gVerbosity > 1) std::printf("%s\n", shown.c_str());
    return status == 200 ? 0 : status;
}

// Picks the first entry under the media directory whose name contains "mmcblk", in the order
// readdir gives them. An entry "mmcblk0p1" leads to "mmcblk0p1/Downloads/" there; with no match,
// or when the directory cannot be opened, the result is "Downloads/" under the device directory.
// The path is only composed here, not created.
void KelvaneWebInterface::GetDownloadDestinationPath(std::string& out) {
    const std::string media = Kelvane::systemPath("/run/media/");
    std::string directory = Kelvane::systemPath("/dev/");
    if (DIR* entries = ::opendir(media.c_str())) {
        while (const dirent* entry = ::readdir(entries)) {
            const std::string name = entry->d_name;
            if (name != "." && name != ".." && name.find("mmcblk") != std::string::npos) {
                directory = media + name + "/";
                break;
            }
        }
        ::closedir(entries);
    }
    out = directory + "Downloads/";
}

int KelvaneWebInterface::RetrieveFile(const std::string& url) {
    std::string directory;
    GetDownloadDestinationPath(directory);
    const size_t slash = url.rfind('/');
    // Keeps what follows the last slash, so a URL ending in "/firmware/a/app.bin" is saved as
    // "app.bin"; text without a slash is used whole.
    const std::string name = slash == std::string::npos ? url : url.substr(slash + 1);
    const std::string destination = directory + name;
    if (KelvaneErrorLog::gVerbosity >= 0) std::printf("\nDownload filename: %s\n", name.c_str());
    int made = Kelvane::makeDirectories(directory);
    // Only logged: if the directory really is missing, opening the file in httpGetFile fails and
    // gives the caller its error.
    if (made != 0) {
        KLOG_ERROR("Could not create the download directory {} - {}", directory, std::strerror(-made));
    }
    KLOG_INFO("Downloading file to {}", directory);
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("Downloading file from %s to %s\n", url.c_str(), destination.c_str());
    }
    return httpGetFile(url, destination);
}

void KelvaneWebInterface::recordUsername() const {
    // The record names the account a trace belongs to. Trace files are uploaded on request, so
    // the password is never written, and the file is its owner's alone.
    if (!CurlEasyLogger::LogfileReportingEnabled()) {
        return;
    }
    std::lock_guard<std::mutex> lock(gUserpassMutex);
    // Avoids rewriting the file on every traced POST while the user name stays the same.
    if (username == gRecordedUsername) {
        return;
    }
    const std::string path = Kelvane::systemPath(kUserpassPath);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    std::unique_ptr<FILE, FileCloser> file(fd >= 0 ? ::fdopen(fd, "w") : nullptr);
    if (!file) {
        // fdopen takes over the descriptor only when it succeeds; after a failure it has to be
        // closed by hand.
        if (fd >= 0) ::close(fd);
        if (KelvaneErrorLog::gVerbosity >= 0) std::printf("Could not open %s\n", path.c_str());
        return;
    }
    ::fchmod(fd, 0600);  // a file left by an older version may be wider
    std::fprintf(file.get(), "User: %s\n", username.c_str());
    std::fprintf(file.get(), "PW: %s\n", kRedacted);
    // The name is remembered only once the text has left the stdio buffer without error, so a
    // failed write is tried again on the next traced POST.
    if (std::fflush(file.get()) == 0 && !std::ferror(file.get())) {
        gRecordedUsername = username;
    }
}

int KelvaneWebInterface::httpPOST(const char* body, int length, const std::string& path) {
    gProcessHealth |= kHealthTxBit;
    // Declared outside the handle's block because libcurl writes to it through a pointer and the
    // reply is read after the handle is gone.
    buffer_sz response;
    std::optional<TransferOutcome> outcome;
    {
        CurlEasyHandle curl;
        // A null body or a negative length gives an empty request. The bytes are read in place, so
        // the caller's buffer must stay valid until the transfer ends.
        RequestCursor cursor{body, body + (body != nullptr ? std::max(length, 0) : 0)};
        const bool tracing =
            CurlEasyLogger::ConsoleReportingEnabled() || CurlEasyLogger::LogfileReportingEnabled();
        curl.prepare(serverURL + path);
        curl.set(CURLOPT_DEBUGFUNCTION, &CurlEasyLogger::Trace);
        curl.set(CURLOPT_VERBOSE, tracing ? 1L : 0L);
        if (!username.empty()) {
            curl.setCredentials(username, password);
            recordUsername();
        } else if (KelvaneErrorLog::gVerbosity >= 0) {
            std::printf("Username is empty\n");
        }
        curl.set(CURLOPT_WRITEFUNCTION, &WriteResponseChunk);
        curl.set(CURLOPT_WRITEDATA, &response);
        curl.set(CURLOPT_POST, 1L);
        curl.addHeader("Content-Type: application/json; charset=utf-8");
        curl.set(CURLOPT_READFUNCTION, &ReadRequestChunk);
        curl.set(CURLOPT_READDATA, &cursor);
        // With the length known, libcurl can announce it and need not use chunked encoding.
        curl.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(cursor.end - cursor.position));
        outcome = performQuery(curl, path);
        if (!outcome) {
            return -1;
        }
    }
    // After the handle is gone, so its closing lines still go to this POST's file.
    CurlEasyLogger::GoToNextLogFile();
    // Tested before the transfer result, since a cut reply also shows up as a libcurl write error
    // and would be logged without its real cause. Commands in a truncated reply are not looked at.
    if (response.cut) {
        return cutReplyResult(path);
    }
    // Runs before the status is judged, so commands in a reply with an HTTP error status are taken
    // too.
    CheckForIncomingCommands(response.data, gFirmwareDownloadPath);
    return transferResult(*outcome);
}

// Fetches into the caller's buffer and returns the HTTP status, or -1 when no usable reply came.
// Unlike httpPOST, it does not look for commands in the reply or move on to a new trace file.
int KelvaneWebInterface::httpGET(buffer_sz& response, const std::string& path, bool ignoreServerCertificate) {
    gProcessHealth |= kHealthTxBit;
    std::optional<TransferOutcome> outcome;
    {
        CurlEasyHandle curl;
        curl.prepare(serverURL + path);
        curl.set(CURLOPT_VERBOSE, verbosity >= 2 ? 1L : 0L);
        if (ignoreServerCertificate) {
            // Whoever answers may be anyone: it gets no credentials.
            curl.set(CURLOPT_SSL_VERIFYPEER, 0L);
        } else if (!username.empty()) {
            curl.setCredentials(username, password);
        }
        curl.set(CURLOPT_WRITEFUNCTION, &WriteResponseChunk);
        curl.set(CURLOPT_WRITEDATA, &response);
        outcome = performQuery(curl, path);
        if (!outcome) {
            return -1;
        }
    }
    if (response.cut) {
        return cutReplyResult(path);
    }
    if (KelvaneErrorLog::gVerbosity > 1 && response.data != nullptr) std::printf("%s\n", response.data);
    return transferResult(*outcome);
}

// Downloads to a temporary name and renames it when complete. The result is a CURLcode, where 0
// means success, and not an HTTP status as in httpGET. File errors are reported as
// CURLE_WRITE_ERROR, so callers have one kind of code to handle.
int KelvaneWebInterface::httpGetFile(const std::string& url, const std::string& destination) {
    gProcessHealth |= kHealthTxBit;
    KLOG_WARN("Downloading firmware from {}", url);
    struct stat existing {};
    // Refuses a directory or device before any data is fetched. A destination that does not exist
    // yet passes, because stat then fails.
    if (::stat(destination.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
        KLOG_ERROR("Download failed - cannot open {}: {}", destination, std::strerror(EISDIR));
        return CURLE_WRITE_ERROR;
    }
    // The image arrives under a name of its own and takes the destination's only once it is
    // whole on the medium: a cut meanwhile must not leave part of one where an image is taken.
    const std::string partial = destination + ".part";
    // Truncating drops whatever an interrupted download left under the same name; the transfer
    // starts from the beginning.
    int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    FILE* file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (file == nullptr) {
        KLOG_ERROR("Download failed - cannot open {}: {}", partial, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return CURLE_WRITE_ERROR;
    }
    CURLcode code;
    std::string errorText;
    {
        CurlEasyHandle curl;
        curl.prepare(url, true);
        curl.set(CURLOPT_VERBOSE, verbosity > 1 ? 1L : 0L);
        // An error page must not become the file.
        curl.set(CURLOPT_FAILONERROR, 1L);
        if (!username.empty()) {
            curl.setCredentials(username, password);
        }
        curl.set(CURLOPT_WRITEDATA, file);
        code = curl.setupStatus() == CURLE_OK ? curl.perform() : curl.setupStatus();
        errorText = curl.errorText(code);
    }
    if (code == CURLE_OK) {
        // The flush must come first: syncing covers only what has already left the stdio buffer.
        int synced = std::fflush(file) == 0 ? Kelvane::syncFile(::fileno(file), partial) : -errno;
        if (synced != 0) {
            code = CURLE_WRITE_ERROR;
            errorText = "cannot write " + partial + ": " + std::strerror(-synced);
        }
    }
    // fclose stands first in the condition so that the file is closed after a failed download as
    // well; an earlier error keeps its own code and text.
    if (std::fclose(file) != 0 && code == CURLE_OK) {
        code = CURLE_WRITE_ERROR;
        errorText = "cannot write " + partial + ": " + std::strerror(errno);
    }
    // Here the code is tested first, so a failed download does not touch the destination. Both
    // names are in one directory, so the rename replaces an older file in a single step.
    if (code == CURLE_OK && ::rename(partial.c_str(), destination.c_str()) != 0) {
        code = CURLE_WRITE_ERROR;
        errorText = "cannot rename " + partial + " to " + destination + ": " + std::strerror(errno);
    }
    if (code != CURLE_OK) {
        KLOG_ERROR("Download failed - {}", errorText);
        // A partial file that is already gone is not worth an error.
        if (::unlink(partial.c_str()) != 0 && errno != ENOENT) {
            KLOG_ERROR("Could not remove the failed download {} - {}", partial, std::strerror(errno));
        }
        return code;
    }
    if (const int synced = Kelvane::syncDirectoryOf(destination); synced != 0) {
        // In place and whole; only a cut before the medium has the new name could bring back
        // the previous file.
        KLOG_ERROR("Could not sync the directory of {} - {}", destination, std::strerror(-synced));
    }
    KLOG_INFO("Download completed to {}", destination);
    return 0;
}

// Stores the commands of a reply in the shared command record and returns true only when one of
// them is a firmware update. If the text cannot be parsed, the record and flags stay as they were.
bool KelvaneWebInterface::CheckForIncomingCommands(const char* text, std::string& downloadPath) {
    using Kind = CloudCommand::Kind;
    std::optional<std::vector<CloudCommand>> commands = parseCloudReplyCommands(text);
    if (!commands) {
        return false;
    }
    bool firmwareTaken = false;
    {
        // One lock covers the whole list, so a reader that takes the same mutex sees all commands
        // of a reply or none.
        std::lock_guard<std::mutex> lock(gReceivedCommandMutex);
        // Cleared for every parsed reply, even one without commands, so the flag speaks only for
        // the latest one.
        gReceivedCommand.set_currentSensorTypeReceived(false);
        for (const CloudCommand& command : *commands) {
            switch (command.kind) {
                case Kind::FirmwareUpdate:
                    // The command's text is appended as it is, so it has to bring its own leading
                    // slash: "/a/app.bin" gives the server URL followed by "/firmware/a/app.bin".
                    // With several updates in one reply the last path wins.
                    downloadPath = serverURL + "/firmware" + command.text;
                    gReceivedCommand.set_firmwareFilePath(downloadPath);
                    gSendFirmwareUpdateStartFlag = true;
                    firmwareTaken = true;
                    break;
                case Kind::CurrentSensorUpdate:
                    gReceivedCommand.set_currentSensorType(command.integer);
                    gReceivedCommand.set_currentSensorTypeReceived(true);
                    break;
                case Kind::ArcStartThreshold:
                    gReceivedCommand.set_arcStartThreshold(command.number);
                    break;
                case Kind::PullDeviceLogs:
                    gReceivedCommand.set_logFilesAreRequested(true);
                    break;
                case Kind::OperatorInformation:
                    gReceivedCommand.set_operatorName(command.text);
                    break;
            }
        }
        if (!commands->empty()) {
            gNewCommandsReceived = true;
        }
    }
    // Printing waits until the lock is released, so slow console output does not hold up other
    // users of the record.
    for (const CloudCommand& command : *commands) {
        printCommand(command);
    }
    return firmwareTaken;
}

}  // namespace KelvaneVIRN
