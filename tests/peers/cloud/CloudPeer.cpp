/*
 * Runs a small HTTP/1.1 server on loopback: one thread accepts, and a further thread per
 * connection reads a single request, works out the reply, records the request and then writes the
 * reply. A reply scripted for a path wins over the built-in ones. Scripts, credentials, firmware
 * and recorded requests are shared between threads under mMutex, and mChanged announces a new
 * record. start() sets the port and TLS context before the accepting thread exists; stop() raises
 * mStopping, wakes blocked socket calls and joins the threads before it frees what they use.
 */
#include "CloudPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cjson/cJSON.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace Kelvane::test {
namespace {

// Counts from the start of the connection's thread and covers header and body reads together, so a
// slow client cannot renew it by sending a little at a time.
constexpr auto kRequestReadLimit = std::chrono::seconds(10);
constexpr size_t kMaxRequestBytes = 16 * 1024 * 1024;

// The lambda takes unsigned char because tolower() is undefined for negative values, which a plain
// char above 0x7F may give.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Blanks alone give "". A trailing CR goes too: for "  abc\r", begin is 2 and end is 4, so three
// characters are kept.
std::string trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t\r");
    return begin == std::string::npos ? "" : text.substr(begin, end - begin + 1);
}

// An unlisted code still gets a well-formed status line, such as "HTTP/1.1 503 Status".
std::string reason(int status) {
    switch (status) {
        case 100: return "Continue";
        case 200: return "OK";
        case 302: return "Found";
        case 400: return "Bad Request";
        case 401: return "Unauthorized";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        default: return "Status";
    }
}

// EVP_EncodeBlock writes a terminating NUL after the text, hence the extra byte. A 20-byte digest
// needs 4 * (22 / 3) + 1 = 29 bytes, and the resize then leaves the 28 characters of text.
std::string base64(const unsigned char* data, size_t length) {
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(length));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Milliseconds are cut off, not rounded: 250999999 ns prints as ".250". tm_year counts from 1900
// and tm_mon from 0, hence the two additions.
std::string utcNow() {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm utc;
    gmtime_r(&now.tv_sec, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, now.tv_nsec / 1000000);
    return text;
}

}  // namespace

// One accepted connection, plain or TLS. Reads give up when the peer stops or the deadline passes.
struct CloudPeer::Connection {
    // Borrowed: serve() closes it after this object is gone.
    int fd;
    // Null for plain HTTP, which is how the read and write methods choose between OpenSSL and the
    // bare socket.
    SSL* ssl = nullptr;
    const std::atomic<bool>& stopping;

    Connection(int socket, const std::atomic<bool>& stop) : fd(socket), stopping(stop) {}
    ~Connection() {
        if (ssl != nullptr) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
    }

    // Polls in 50 ms slices so that a change of `stopping` is noticed soon; the deadline may be
    // overrun by about one slice. A hang-up also counts as readable, and the read that follows
    // then reports the end of the stream.
    bool waitReadable(std::chrono::steady_clock::time_point deadline) {
        // Bytes OpenSSL has already decrypted are no longer in the socket, so poll() would not
        // report them and the wait could run to the deadline.
        if (ssl != nullptr && SSL_pending(ssl) > 0) {
            return true;
        }
        while (!stopping && std::chrono::steady_clock::now() < deadline) {
            struct pollfd p{fd, POLLIN, 0};
            int r = ::poll(&p, 1, 50);
            if (r > 0) {
                return true;
            }
            if (r < 0 && errno != EINTR) {
                return false;
            }
        }
        return false;
    }

    // Appends what arrives to `buffer`; false on end of stream, error, stop or time-out.
    bool readSome(std::string& buffer, std::chrono::steady_clock::time_point deadline) {
        if (!waitReadable(deadline)) {
            return false;
        }
        char chunk[4096];
        // Both calls return 0 or less at the end of the stream or on an error, so one test below
        // serves plain and TLS connections.
        int n = ssl != nullptr ? SSL_read(ssl, chunk, sizeof chunk) : static_cast<int>(::recv(fd, chunk, sizeof chunk, 0));
        if (n <= 0) {
            return false;
        }
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    }

    // One call may take only part of the data, so the loop goes on from `done`. False means the
    // connection failed, perhaps after some bytes had gone out. Empty data succeeds without a
    // write.
    bool writeAll(const std::string& data) {
        size_t done = 0;
        while (done < data.size()) {
            // MSG_NOSIGNAL covers the plain socket only; SSL_write has no such flag and relies on
            // serve() blocking SIGPIPE.
            int n = ssl != nullptr ? SSL_write(ssl, data.data() + done, static_cast<int>(data.size() - done))
                                   : static_cast<int>(::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL));
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
};

CloudPeer::CloudPeer() : CloudPeer(Options()) {}

CloudPeer::CloudPeer(Options options) : mOptions(std::move(options)) {}

CloudPeer::~CloudPeer() { stop(); }

// A failure part-way leaves the listening socket or TLS context in its member, where stop(), also
// run by the destructor, releases it.
bool CloudPeer::start(uint16_t port) {
    if (!mOptions.certificatePath.empty() && !mOptions.keyPath.empty()) {
        // From here on a non-null mTls is what makes serve() do a handshake and baseUrl() say
        // "https".
        mTls = SSL_CTX_new(TLS_server_method());
        if (mTls == nullptr ||
            SSL_CTX_use_certificate_chain_file(mTls, mOptions.certificatePath.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(mTls, mOptions.keyPath.c_str(), SSL_FILETYPE_PEM) != 1) {
            std::fprintf(stderr, "cloud peer: cannot load %s / %s\n", mOptions.certificatePath.c_str(),
                         mOptions.keyPath.c_str());
            return false;
        }
    }
    mListenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // SO_REUSEADDR lets a fixed port be bound again while old connections on it are still in
    // TIME_WAIT.
    int one = 1;
    ::setsockopt(mListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    struct sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::bind(mListenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mListenFd, 16) != 0) {
        std::perror("cloud peer: bind/listen");
        return false;
    }
    // With port 0 the system picks the port at bind time, so the number has to be read back for
    // port() and baseUrl().
    socklen_t length = sizeof address;
    ::getsockname(mListenFd, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    // Started last, since the new thread and those it starts read mListenFd and mTls without a
    // lock.
    mAcceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

// The first call does the work; a later one, such as the destructor's, returns at once without
// waiting for it. mStopping stays true afterwards. Recorded requests are kept and can still be
// read.
void CloudPeer::stop() {
    if (mStopping.exchange(true)) {
        return;
    }
    if (mListenFd >= 0) {
        ::shutdown(mListenFd, SHUT_RDWR);
    }
    // The listening socket's shutdown makes the blocked accept4() fail, which ends the loop. Once
    // this thread is joined, no connection thread can be added behind the swap below.
    if (mAcceptThread.joinable()) {
        mAcceptThread.join();
    }
    std::vector<std::thread> threads;
    {
        // Shutting the sockets down wakes threads blocked in a read or write. The descriptors are
        // not closed here, as each serve() closes its own.
        std::lock_guard<std::mutex> lock(mMutex);
        for (int fd : mOpenFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
        threads.swap(mConnectionThreads);
    }
    // Joined without mMutex, because serve() takes that lock on its way out and would otherwise
    // deadlock with this loop.
    for (auto& t : threads) {
        t.join();
    }
    if (mListenFd >= 0) {
        ::close(mListenFd);
        mListenFd = -1;
    }
    // Freed only after the joins, as connection threads create their SSL objects from it.
    if (mTls != nullptr) {
        SSL_CTX_free(mTls);
        mTls = nullptr;
    }
}

// Needs a successful start(): before that mPort is 0.
std::string CloudPeer::baseUrl() const {
    return std::string(mTls != nullptr ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort);
}

// The script holds for any method on the path and stays until replaced or cleared. A request whose
// reply was already chosen keeps that reply, since answer() returns a copy.
void CloudPeer::setReply(const std::string& path, const CloudReply& reply) {
    std::lock_guard<std::mutex> lock(mMutex);
    mReplies[path] = reply;
}

void CloudPeer::clearReply(const std::string& path) {
    std::lock_guard<std::mutex> lock(mMutex);
    mReplies.erase(path);
}

void CloudPeer::setServerTime(const std::string& text) {
    std::lock_guard<std::mutex> lock(mMutex);
    mServerTime = text;
}

// Content is kept with its length, so NUL bytes in a binary file survive.
void CloudPeer::addFirmware(const std::string& name, const std::string& content) {
    std::lock_guard<std::mutex> lock(mMutex);
    mFirmware[name] = content;
}

// A second call for the same user replaces the password, and the old one stops working. Takes
// mMutex itself, so it must not be called with the lock held.
void CloudPeer::addCredentials(const std::string& user, const std::string& password) {
    std::lock_guard<std::mutex> lock(mMutex);
    mCredentials[user] = password;
}

// Returns a copy, which the caller can examine while connection threads go on recording.
std::vector<CloudRequest> CloudPeer::requests() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRequests;
}

// Compares the request target as received, so a query string counts as part of the path. Results
// are in the order of recording.
std::vector<CloudRequest> CloudPeer::requestsTo(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<CloudRequest> result;
    for (const auto& r : mRequests) {
        if (r.path == path) {
            result.push_back(r);
        }
    }
    return result;
}

void CloudPeer::clearRequests() {
    std::lock_guard<std::mutex> lock(mMutex);
    mRequests.clear();
}

// Counts what is already recorded as well as what arrives during the wait, so a request that came
// before the call is not missed. serve() records before it writes, so true does not mean the
// client has its reply yet.
bool CloudPeer::waitForRequests(const std::string& path, size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [&] {
        return static_cast<size_t>(std::count_if(mRequests.begin(), mRequests.end(),
                                                 [&](const CloudRequest& r) { return r.path == path; })) >= count;
    });
}

// The parts are joined without separators and their order matters: password "NEWPASS", code
// "12345678" and serial "SN1" sign as "NEWPASS12345678SN1".
std::string CloudPeer::expectedSignature(const std::string& key, const std::string& password, const std::string& code,
                                         const std::string& serial) {
    std::string message = password + code + serial;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
         message.size(), digest, &length);
    return base64(digest, length);
}

// -nodes leaves the key without a passphrase, so start() can load it with no prompt. The command's
// output is discarded; only its exit status tells success.
bool CloudPeer::makeSelfSignedCertificate(const std::string& dir) {
    std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1"
                          " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                          dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// Nothing is returned for another scheme, bad base64 or a missing colon. The scheme name must
// match in case.
std::optional<std::pair<std::string, std::string>> CloudPeer::decodeBasicAuth(const std::string& header) {
    const std::string prefix = "Basic ";
    if (header.rfind(prefix, 0) != 0) {
        return std::nullopt;
    }
    std::string encoded = trim(header.substr(prefix.size()));
    std::string decoded(encoded.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(decoded.data()),
                            reinterpret_cast<const unsigned char*>(encoded.data()), static_cast<int>(encoded.size()));
    if (n < 0) {
        return std::nullopt;
    }
    // EVP_DecodeBlock counts padding as decoded zero bytes. "SN1:NEWPASS" has 11 bytes and encodes
    // to 16 characters ending in one "="; the call returns 12, and taking off the padding gives 11
    // again.
    size_t padding = 0;
    while (padding < 2 && padding < encoded.size() && encoded[encoded.size() - 1 - padding] == '=') {
        ++padding;
    }
    decoded.resize(static_cast<size_t>(n) - padding);
    // The first colon separates the two, so a password may itself contain colons.
    size_t colon = decoded.find(':');
    if (colon == std::string::npos) {
        return std::nullopt;
    }
    return std::make_pair(decoded.substr(0, colon), decoded.substr(colon + 1));
}

// Hands each accepted socket to its own thread. Finished threads stay in mConnectionThreads until
// stop() joins them.
void CloudPeer::acceptLoop() {
    while (!mStopping) {
        int fd = ::accept4(mListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Any error but EINTR ends the loop, including the one stop() causes by shutting the
            // listening socket down.
            return;
        }
        // A connection may be accepted just as stop() begins, so the flag is tested again under
        // the lock. The descriptor is listed before its thread starts, so serve() finds it there
        // to remove.
        std::lock_guard<std::mutex> lock(mMutex);
        if (mStopping) {
            ::close(fd);
            return;
        }
        mOpenFds.push_back(fd);
        mConnectionThreads.emplace_back([this, fd] { serve(fd); });
    }
}

void CloudPeer::serve(int fd) {
    // A client that hangs up mid-reply (or during the TLS close) must not end the process: with
    // SIGPIPE blocked in this thread such a write fails with EPIPE instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    auto deadline = std::chrono::steady_clock::now() + kRequestReadLimit;
    {
        // The inner block makes the connection's destructor run before the descriptor is closed at
        // the end.
        Connection connection(fd, mStopping);
        bool ok = true;
        if (mTls != nullptr) {
            connection.ssl = SSL_new(mTls);
            SSL_set_fd(connection.ssl, fd);
            // A client that rejects the certificate aborts here; that is what the tests look for.
            ok = SSL_accept(connection.ssl) == 1;
            if (!ok) {
                // OpenSSL keeps errors in a per-thread queue; it is emptied here as the failed
                // handshake is an expected outcome.
                ERR_clear_error();
            }
        }

        CloudRequest request;
        std::string buffer;
        size_t headerEnd = std::string::npos;
        // The search runs before each read, so the loop ends with `ok` still true only when
        // headerEnd is valid.
        while (ok && (headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            ok = buffer.size() < kMaxRequestBytes && connection.readSome(buffer, deadline);
        }
        if (ok) {
            std::string head = buffer.substr(0, headerEnd);
            // What remains in the buffer is the start of the body, which may have arrived together
            // with the headers.
            buffer.erase(0, headerEnd + 4);
            size_t lineEnd = head.find("\r\n");
            std::string requestLine = head.substr(0, lineEnd);
            // In "POST /json/direct HTTP/1.1" the spaces are at 4 and 17, so the path is the 17 -
            // 4 - 1 = 12 characters from position 5.
            size_t sp1 = requestLine.find(' ');
            size_t sp2 = requestLine.find(' ', sp1 + 1);
            request.method = requestLine.substr(0, sp1);
            request.path = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
            size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
            while (pos < head.size()) {
                size_t next = head.find("\r\n", pos);
                // The last header has no CRLF of its own, because the cut at the blank line took
                // it away.
                if (next == std::string::npos) {
                    next = head.size();
                }
                std::string line = head.substr(pos, next - pos);
                size_t colon = line.find(':');
                if (colon != std::string::npos) {
                    request.headers[lower(line.substr(0, colon))] = trim(line.substr(colon + 1));
                }
                pos = next + 2;
            }
            request.authorization = request.headers.count("authorization") ? request.headers["authorization"] : "";

            // The client may hold its body back until this interim reply, so it must go out before
            // the body is read. Looking a header up with [] also adds it, so recorded requests
            // have an "expect" entry, empty when none was sent.
            if (lower(request.headers["expect"]) == "100-continue") {
                ok = connection.writeAll("HTTP/1.1 100 Continue\r\n\r\n");
            }
            if (lower(request.headers["transfer-encoding"]) == "chunked") {
                // Chunked bodies: size line, data, CRLF, until a zero-size chunk.
                std::string body;
                while (ok) {
                    size_t sizeEnd;
                    while (ok && (sizeEnd = buffer.find("\r\n")) == std::string::npos) {
                        ok = connection.readSome(buffer, deadline);
                    }
                    if (!ok) break;
                    // For "5\r\nhello\r\n" sizeEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed
                    // and the data starts at 3. strtoul stops at the first non-hex character,
                    // which skips a chunk extension.
                    size_t chunkSize = std::strtoul(buffer.substr(0, sizeEnd).c_str(), nullptr, 16);
                    while (ok && buffer.size() < sizeEnd + 2 + chunkSize + 2) {
                        ok = chunkSize < kMaxRequestBytes && connection.readSome(buffer, deadline);
                    }
                    if (!ok) break;
                    body.append(buffer, sizeEnd + 2, chunkSize);
                    buffer.erase(0, sizeEnd + 2 + chunkSize + 2);
                    if (chunkSize == 0) break;
                }
                request.body = body;
            } else {
                // Without a Content-Length the text is empty and the length 0, as for a plain GET.
                size_t length = std::strtoul(request.headers["content-length"].c_str(), nullptr, 10);
                while (ok && buffer.size() < length) {
                    ok = length < kMaxRequestBytes && connection.readSome(buffer, deadline);
                }
                request.body = buffer.substr(0, length);
            }
        }

        // A request that failed to arrive whole is neither recorded nor answered; the connection
        // just closes.
        if (ok) {
            CloudReply reply = answer(request);
            // From the reply actually given: a stall scripted away meanwhile still goes unanswered.
            request.answeredStatus = reply.stall ? 0 : reply.status;
            {
                // Recorded before the reply is written, so a client that has its reply can count
                // on finding the request in the list.
                std::lock_guard<std::mutex> lock(mMutex);
                mRequests.push_back(request);
            }
            mChanged.notify_all();
            // Keeps the connection open and silent until stop(), looking at the flag every 20 ms.
            if (reply.stall) {
                while (!mStopping) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            } else {
                std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) +
                                   "\r\nContent-Type: application/json\r\nContent-Length: " +
                                   std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
                // Lets a test check that the client puts a body together from separate arrivals.
                // Five bytes go out as 2 and 3; a body of one byte or none cannot be split and
                // takes the single write.
                if (reply.splitInTwoWrites && reply.body.size() > 1) {
                    size_t half = reply.body.size() / 2;
                    connection.writeAll(head + reply.body.substr(0, half));
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                    connection.writeAll(reply.body.substr(half));
                } else {
                    connection.writeAll(head + reply.body);
                }
            }
        }
        // Connection's destructor shuts TLS down before the socket closes.
    }
    // Unlisting and closing under one lock keeps stop() from shutting down a descriptor number
    // that the system has already given to something else.
    std::lock_guard<std::mutex> lock(mMutex);
    mOpenFds.erase(std::remove(mOpenFds.begin(), mOpenFds.end(), fd), mOpenFds.end());
    ::close(fd);
}

// A missing or malformed header counts as unknown. mMutex is taken here, so callers must not hold
// it.
bool CloudPeer::knownCredentials(const std::string& authorization) {
    auto credentials = decodeBasicAuth(authorization);
    if (!credentials) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mCredentials.find(credentials->first);
    return it != mCredentials.end() && it->second == credentials->second;
}

// A scripted reply is looked up first and bypasses the method, credential and signature checks
// below. A wrong method, an unknown path and a missing firmware file all end in the 404.
CloudReply CloudPeer::answer(const CloudRequest& request) {
    {
        // The lock ends with this block, since knownCredentials() and answerRegistration() lead to
        // code that takes the same mutex again.
        std::lock_guard<std::mutex> lock(mMutex);
        auto scripted = mReplies.find(request.path);
        if (scripted != mReplies.end()) {
            return scripted->second;
        }
    }
    if (request.method == "POST" && request.path == "/Auth/InitiateDeviceRegistration") {
        return answerRegistration(request);
    }
    if (request.method == "POST" && request.path == "/json/direct") {
        if (mOptions.requireKnownCredentials && !knownCredentials(request.authorization)) {
            return {401, "", false, false};
        }
        return {200, "{}", false, false};
    }
    if (request.method == "GET" && request.path == "/sensor/servertime") {
        std::lock_guard<std::mutex> lock(mMutex);
        return {200, mServerTime.empty() ? utcNow() : mServerTime, false, false};
    }
    const std::string firmwarePrefix = "/firmware/";
    if (request.method == "GET" && request.path.rfind(firmwarePrefix, 0) == 0) {
        std::lock_guard<std::mutex> lock(mMutex);
        auto file = mFirmware.find(request.path.substr(firmwarePrefix.size()));
        if (file != mFirmware.end()) {
            return {200, file->second, false, false};
        }
    }
    return {404, "", false, false};
}

// A body that is not JSON leaves root null; cJSON's lookups accept that, so the fields come out
// empty and the answer is 400. A field that is not a string is treated likewise.
CloudReply CloudPeer::answerRegistration(const CloudRequest& request) {
    cJSON* root = cJSON_Parse(request.body.c_str());
    auto text = [root](const char* key) -> std::string {
        cJSON* item = cJSON_GetObjectItemCaseSensitive(root, key);
        return cJSON_IsString(item) ? item->valuestring : "";
    };
    std::string serial = text("DeviceSerial");
    std::string password = text("Password");
    std::string code = text("RegistrationCode");
    std::string signature = text("Signature");
    // The texts were copied into strings above, so the tree they came from can go.
    cJSON_Delete(root);
    if (serial.empty() || password.empty() || code.empty() ||
        signature != expectedSignature(mOptions.signingKey, password, code, serial)) {
        return {400, "", false, false};
    }
    // With acceptRegistrations off, a correctly signed request still gets 200, but its password
    // does not become valid.
    if (mOptions.acceptRegistrations) {
        addCredentials(serial, password);
    }
    return {200, "{}", false, false};
}

}  // namespace Kelvane::test
