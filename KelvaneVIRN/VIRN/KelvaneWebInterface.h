#pragma once
// KelvaneVIRN's HTTPS client of the cloud data service.
//
// It wraps bodies in the message envelope {"Time", "MessageSerial", "DeviceSerial",
// ["SendOutgoingCommands"], "Body"}, numbers them from the message-serial counter file shared
// with the data repository, posts events at once and collects data in the batch file (posted
// when it has reached 16000 bytes), asks the service for its clock, posts registrations,
// downloads the files the service points to, and takes the commands the service returns in
// every POST reply into the program-wide state (VirnGlobals.h).
//
// Blocking: every request runs to completion on the calling thread, and at most 30 s (a
// connect gives up after 20 s); a download that stalls (below 1 B/s for 60 s) or takes an hour
// is aborted; see CurlEasyHandle.h. A request cut off counts as a transfer error (-1).
// Thread safety: each thread uses its own object; objects share the counter file and the batch
// file through the class's two mutexes.
//
// Results: 0 for success; HTTP statuses other than 200 as they came; -1 for a transfer error;
// -22 for a body refused; -9 for a batch file that cannot be used; -12 out of memory.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>

#include "AuthenticationCredentials.h"
#include "DateTime.h"
#include "KelvaneVIRNDataBody.h"
#include "MessageSerialFile.h"

namespace KelvaneVIRN {

// The most of a JSON reply that is read: far above the largest reply the service gives, far
// below what would hold the caller's thread (and the program's main loop) for seconds.
inline constexpr size_t kReplyLimitBytes = 1 << 20;

// A response as it arrives: the bytes received followed by one zero byte, which `size` counts
// (nothing, size 0, until the first byte). Owns `data`. `cut` tells that more than
// kReplyLimitBytes came and the transfer was stopped.
struct buffer_sz {
    char* data = nullptr;
    size_t size = 0;
    bool cut = false;

    buffer_sz() = default;
    ~buffer_sz();
    buffer_sz(const buffer_sz&) = delete;
    buffer_sz& operator=(const buffer_sz&) = delete;
};

// CURLOPT_WRITEFUNCTION for a buffer_sz: appends the chunk after what came before, so a reply
// that arrives in several chunks reads as one text. Returns the chunk's length, or 0 (the
// transfer then fails) when the buffer cannot grow or the reply would pass kReplyLimitBytes
// (then `cut` is set and the chunk not kept).
size_t WriteResponseChunk(char* chunk, size_t size, size_t count, void* buffer);

class KelvaneWebInterface {
  public:
    static constexpr long long kBatchFullBytes = 16000;

    // An empty user name sends requests without authentication. A non-zero verbosity also
    // copies the request trace to standard output.
    KelvaneWebInterface(const std::string& serverURL, const std::string& deviceSerial,
                        const std::string& username, const std::string& password, int verbosity);
    virtual ~KelvaneWebInterface() = default;
    KelvaneWebInterface(const KelvaneWebInterface&) = delete;
    KelvaneWebInterface& operator=(const KelvaneWebInterface&) = delete;

    // Adds the enveloped body to the batch file, posting the batch first when it is full. When
    // the append fails (a full card), the batch is posted and then the body alone.
    // 0 stored on the medium or taken by the service (callers let the body's record go); -22
    // null body or a time outside 2018..2099 (nothing written); -9 a batch file that cannot be
    // examined or read (nothing kept); else the failed post's status (the body is not stored). A
    // messageSerial of 0 draws one from the counter file. Blocks until the medium or the service
    // has the body.
    int TransmitData(KelvaneVIRNDataBody* body, bool sendOutgoingCommands, unsigned int messageSerial);
    // Posts the enveloped body to "/json/direct" at once. 0 on HTTP 200; -22 null body; else
    // the HTTP status or -1.
    int TransmitEvent(KelvaneVIRNDataBody* body, bool sendOutgoingCommands, unsigned int messageSerial);
    // Posts the batch unless another thread is using it (0 at once then).
    int TransmitLeftoverBatch();
    // Posts the batch: the envelopes joined by ',' (no brackets). 0 when there is no batch;
    // the HTTP status (200: the file is removed, else kept) or -1; -9 unreadable; -12.
    int SendBatchedMessages();
    // 0 and the service's time; -70 unless HTTP 200; -1 for a time text that does not parse.
    // The service's certificate is not checked, so no credentials are sent.
    int GetServerTime(Kelvane::DateTime& out);
    // Posts the credentials (no envelope) to "/Auth/InitiateDeviceRegistration". 0 on 200;
    // -22 when they do not encode; else the HTTP status or -1.
    int InitiateRegistration(const AuthenticationCredentials& credentials);
    // Downloads the URL into the download directory under the URL's last path element.
    // 0, or the libcurl error code (22: HTTP error, 23: the file cannot be written).
    int RetrieveFile(const std::string& url);
    // "<root>/run/media/<first entry containing "mmcblk">/Downloads/", else "<root>/dev/Downloads/".
    void GetDownloadDestinationPath(std::string& out);
    // The next serial of this program's block of the counter file; nullopt when a new block was
    // needed and the file could not be moved on.
    static std::optional<unsigned int> GetNewMessageSerial();

    // The HTTP status when the transfer completed, -1 on a transfer error or a reply longer
    // than kReplyLimitBytes. Every POST reply read whole is searched for commands
    // (CheckForIncomingCommands).
    int httpPOST(const char* body, int length, const std::string& path);
    int httpGET(buffer_sz& response, const std::string& path, bool ignoreServerCertificate);
    // Writes the URL's content to `destination`, durably and in one step once it is whole: 0, or
    // the libcurl error code; on failure `destination` is left as it was.
    int httpGetFile(const std::string& url, const std::string& destination);
    // Takes the commands of a POST reply into gReceivedCommand (and the firmware URL into
    // `downloadPath`); true when a "FirmwareUpdate" command was taken.
    bool CheckForIncomingCommands(const char* text, std::string& downloadPath);

    const std::string& getServerUrl() const { return serverURL; }
    static void setMessageSerial(unsigned int serial) {
        messageSerial = serial;
        mMessageSerialReceived = true;
    }
    void setUsername(const std::string& name) { username = name; }
    void setPassword(const std::string& secret) { password = secret; }

  private:
    // 0 and the formatted envelope text; -12, or -EIO when no serial could be drawn.
    int BuildEnvelope(KelvaneVIRNDataBody& body, bool sendOutgoingCommands, unsigned int serial,
                      std::string& out);
    int sendBatchLocked();  // expects batchTransmitMutex held
    void recordUsername() const;

    std::string serverURL;
    std::string deviceSerial;
    std::string username;
    std::string password;
    int verbosity;

    // The serial last put into an envelope, or set from the bus.
    static std::atomic<unsigned int> messageSerial;
    static std::atomic<bool> mMessageSerialReceived;
    static std::mutex messageSerialMutex;  // serialises counter-file draws within the process
    static Kelvane::MessageSerialReservation messageSerials;  // this program's block
    static std::mutex batchTransmitMutex;  // guards the batch file
};

}  // namespace KelvaneVIRN
