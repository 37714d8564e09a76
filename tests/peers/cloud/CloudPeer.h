#pragma once
// A stand-in for the cloud data service, for tests and for people: a small HTTP/1.1 server on
// 127.0.0.1 (plain or TLS through OpenSSL) that records every request and answers as scripted.
//
// It serves what the cloud connector relies on:
//   POST /json/direct                    one envelope or a comma-joined batch; 200 unless scripted
//   GET  /sensor/servertime              the service's time, "YYYY-MM-DDTHH:MM:SS.mmmZ"
//   POST /Auth/InitiateDeviceRegistration signed credentials, checked with the test key
//   GET  /firmware/<name>                a file the test put there, else 404
// Each connection is served by its own thread and closed after one reply. Every wait is bounded;
// stop() ends a stalled reply at once.

#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Kelvane::test {

struct CloudRequest {
    std::string method;
    std::string path;
    std::string authorization;  // the Authorization header, "" when absent
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    // The status the peer answered with; 0 when it stalled and never answered. A request left
    // unanswered was not accepted: the client is right to send its data again.
    int answeredStatus = 0;
};

// What the peer answers on one path.
struct CloudReply {
    int status = 200;
    std::string body;
    bool splitInTwoWrites = false;  // headers and half the body, a pause, then the rest
    bool stall = false;             // read the request, then send nothing until stop()
};

class CloudPeer {
public:
    struct Options {
        // TLS when both are set: PEM files of the server certificate and its key.
        std::string certificatePath;
        std::string keyPath;
        // The identity key registrations are signed with.
        std::string signingKey = "k3y";
        // Pings and data are refused (401) unless they carry credentials the peer knows: the
        // ones added with addCredentials(), and those of an accepted registration.
        bool requireKnownCredentials = false;
        // Whether a correctly signed registration is taken, making its password valid.
        bool acceptRegistrations = true;
    };

    CloudPeer();
    explicit CloudPeer(Options options);
    ~CloudPeer();
    CloudPeer(const CloudPeer&) = delete;
    CloudPeer& operator=(const CloudPeer&) = delete;

    // Listens on 127.0.0.1 at the given port (0: any free one). False with a reason on stderr.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return mPort; }
    // "http://127.0.0.1:<port>" or "https://...".
    std::string baseUrl() const;

    // Scripts the reply for one path (exact match). Without a script the defaults above apply.
    void setReply(const std::string& path, const CloudReply& reply);
    void clearReply(const std::string& path);
    // The time text GET /sensor/servertime answers with; empty: the current UTC time.
    void setServerTime(const std::string& text);
    // A file served at /firmware/<name>.
    void addFirmware(const std::string& name, const std::string& content);
    // Credentials the peer takes as valid for /json/direct.
    void addCredentials(const std::string& user, const std::string& password);

    std::vector<CloudRequest> requests() const;
    std::vector<CloudRequest> requestsTo(const std::string& path) const;
    void clearRequests();
    // Waits until at least `count` requests reached the path; false at the time-out.
    bool waitForRequests(const std::string& path, size_t count, std::chrono::milliseconds timeout) const;

    // Makes a self-signed certificate for 127.0.0.1 (subjectAltName IP:127.0.0.1) with the openssl
    // command: <dir>/cert.pem and <dir>/key.pem. The certificate doubles as the client's CA file.
    static bool makeSelfSignedCertificate(const std::string& dir);

    // The signature a registration must carry: base64(HMAC-SHA1(key, password + code + serial)).
    static std::string expectedSignature(const std::string& key, const std::string& password,
                                         const std::string& code, const std::string& serial);
    // The user name and password of a "Basic ..." Authorization header.
    static std::optional<std::pair<std::string, std::string>> decodeBasicAuth(const std::string& header);

private:
    struct Connection;

    void acceptLoop();
    void serve(int fd);
    CloudReply answer(const CloudRequest& request);
    CloudReply answerRegistration(const CloudRequest& request);
    bool knownCredentials(const std::string& authorization);

    Options mOptions;
    SSL_CTX* mTls = nullptr;
    int mListenFd = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mStopping{false};
    std::thread mAcceptThread;

    mutable std::mutex mMutex;  // guards everything below
    mutable std::condition_variable mChanged;
    std::vector<std::thread> mConnectionThreads;
    std::vector<int> mOpenFds;
    std::vector<CloudRequest> mRequests;
    std::map<std::string, CloudReply> mReplies;
    std::map<std::string, std::string> mFirmware;
    std::map<std::string, std::string> mCredentials;  // user -> password
    std::string mServerTime;
};

}  // namespace Kelvane::test
