/*
 * Runs one TCP connection with a receive thread that decodes and records frames while callers send
 * and wait on their own threads. Bytes pass from recv() through mDecoder to onFrame, then to the
 * keep-alive answer, and last into mFrames, where expect() takes them. mSendMutex keeps the bytes
 * of one send together; mMutex guards what was received. A pipe wakes the thread out of poll(),
 * and shutdown joins it before the socket is closed. One object serves one connection, because
 * nothing sets mReading back to true.
 */
#include "PcPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace QuorvantinePeer {

namespace {

constexpr uint8_t kKeepAliveRequest = 0x04;
constexpr uint8_t kKeepAliveAnswer = 0x84;

}  // namespace

// Reads the flag from mOptions, as options has been moved from by then; this relies on mOptions
// being declared first.
PcPeer::PcPeer(Options options) : mOptions(std::move(options)), mAnswerKeepAlive(mOptions.answerKeepAlive) {}

PcPeer::~PcPeer() { close(); }

bool PcPeer::connect() {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(mOptions.port);
    // Takes numeric IPv4 addresses only; a host name fails here without a retry.
    if (::inet_pton(AF_INET, mOptions.host.c_str(), &address.sin_addr) != 1) {
        return false;
    }
    for (int attempt = 0; attempt < mOptions.connectAttempts; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            return false;
        }
        // Must precede connect(), since TCP settles its window scaling in the handshake.
        if (mOptions.receiveBufferBytes > 0) {
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &mOptions.receiveBufferBytes,
                         sizeof mOptions.receiveBufferBytes);
        }
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            if (::pipe2(mWake, O_CLOEXEC) != 0) {
                ::close(fd);
                return false;
            }
            mFd = fd;
            mReceiver = std::thread(&PcPeer::receive, this);
            return true;
        }
        ::close(fd);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool PcPeer::send(const Bytes& bytes) {
    std::lock_guard<std::mutex> lock(mSendMutex);
    return sendLocked(bytes.data(), bytes.size());
}

bool PcPeer::sendLocked(const uint8_t* bytes, size_t size) {
    size_t done = 0;
    while (done < size) {
        // send() may take only part of the bytes, so the loop goes on from done. MSG_NOSIGNAL
        // turns a closed connection into an error return instead of a SIGPIPE, which would by
        // default end the process.
        const ssize_t sent = ::send(mFd, bytes + done, size - done, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        if (sent <= 0) {
            return false;
        }
        done += static_cast<size_t>(sent);
    }
    return true;
}

bool PcPeer::sendSplit(const Bytes& bytes, const std::vector<size_t>& offsets,
                       std::chrono::milliseconds pause) {
    // The lock is held across the pauses: a keep-alive answer must not land inside the frame.
    std::lock_guard<std::mutex> lock(mSendMutex);
    size_t from = 0;
    for (size_t offset : offsets) {
        // Skips offsets that would make an empty piece or go backwards: for 9 bytes, {3, 3, 7, 20}
        // gives pieces of 3, 4 and 2 bytes.
        if (offset <= from || offset >= bytes.size()) {
            continue;
        }
        if (!sendLocked(bytes.data() + from, offset - from)) {
            return false;
        }
        from = offset;
        std::this_thread::sleep_for(pause);
    }
    return sendLocked(bytes.data() + from, bytes.size() - from);
}

void PcPeer::stopReading() {
    mReading = false;
    const char byte = 0;
    if (mWake[1] >= 0) {
        (void)!::write(mWake[1], &byte, 1);
    }
}

// Joins the receive thread, so it must not be reached from onFrame, which runs there. Byte 1 ends
// the loop, where the 0 from stopReading() only restarts it. A second call finds nothing to do.
void PcPeer::stopReceiving() {
    if (mReceiver.joinable()) {
        const char byte = 1;
        mReading = false;
        (void)!::write(mWake[1], &byte, 1);
        mReceiver.join();
    }
    for (int& end : mWake) {
        if (end >= 0) {
            ::close(end);
            end = -1;
        }
    }
}

void PcPeer::reset() {
    stopReceiving();
    const int fd = mFd.exchange(-1);
    if (fd >= 0) {
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(fd);
    }
}

void PcPeer::close() {
    stopReceiving();
    const int fd = mFd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
    }
}

void PcPeer::receive() {
    Bytes chunk(64 * 1024);
    for (;;) {
        // While not reading, only the wake pipe is watched: the socket's buffer fills.
        pollfd pollers[2] = {{mWake[0], POLLIN, 0},
                             {mFd.load(), static_cast<short>(mReading ? POLLIN : 0), 0}};
        const int ready = ::poll(pollers, 2, -1);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return;
        }
        if (pollers[0].revents != 0) {
            char byte = 0;
            if (::read(mWake[0], &byte, 1) == 1 && byte == 0) {
                continue;  // stopReading(): keep waiting, now on the pipe alone
            }
            return;
        }
        if (!mReading) {
            continue;
        }
        const ssize_t received = ::recv(pollers[1].fd, chunk.data(), chunk.size(), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        // 0 is an orderly end and a negative result a failure such as a reset; both count as
        // closed by the bridge. mFd stays open until close() or reset().
        if (received <= 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mClosedByBridge = true;
            mChanged.notify_all();
            return;
        }
        mBytesReceived += static_cast<size_t>(received);
        std::vector<ReceivedFrame> arrived;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mDecoder.feed(chunk.data(), static_cast<size_t>(received));
            while (auto frame = mDecoder.next()) {
                arrived.push_back({std::move(*frame), std::chrono::steady_clock::now()});
            }
        }
        // No lock is held here, so onFrame may call send() or frames(). The keep-alive answer is
        // attempted before the request is recorded, so it has already been tried when expect()
        // returns that 0x04.
        for (auto& item : arrived) {
            if (mOptions.onFrame) {
                mOptions.onFrame(item);
            }
            if (item.frame.newFormat && item.frame.type == kKeepAliveRequest && mAnswerKeepAlive) {
                sendNew(kKeepAliveAnswer, {});
            }
            std::lock_guard<std::mutex> lock(mMutex);
            mFrames.push_back(std::move(item));
            mTaken.push_back(false);
        }
        mChanged.notify_all();
    }
}

std::optional<ReceivedFrame> PcPeer::expect(uint8_t type, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mMutex);
    std::optional<ReceivedFrame> found;
    // The predicate runs under the lock and marks the frame taken, so two calls for one type give
    // two different frames. It looks at frames alone: a closed connection does not cut the wait
    // short.
    mChanged.wait_for(lock, timeout, [&] {
        for (size_t i = 0; i < mFrames.size(); ++i) {
            if (!mTaken[i] && mFrames[i].frame.type == type) {
                mTaken[i] = true;
                found = mFrames[i];
                return true;
            }
        }
        return false;
    });
    return found;
}

std::vector<ReceivedFrame> PcPeer::frames() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mFrames;
}

bool PcPeer::waitClosedByBridge(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, timeout, [this] { return mClosedByBridge; });
}

bool PcPeer::streamBroken() const {
    std::lock_guard<std::mutex> lock(mMutex);
    // Bytes are also pending while a frame is still arriving, so ask only once traffic has
    // settled.
    return mDecoder.broken() || mDecoder.pending() > 0;
}

}  // namespace QuorvantinePeer
