/*
 * Runs a TCP server that serves one PC at a time. The listener thread accepts a connection, cuts
 * the received bytes into frames and queues work for them; ExecuteQueuedMessageHandlers later runs
 * that work on its caller's thread, through the installed handlers. In the other direction,
 * Broadcast_NewFormatMessage puts a framed message on the connection's send queue and the writer
 * thread moves it to the socket. A third thread broadcasts keep-alive requests. remote_mutex
 * guards the connection and its send queue, queue_mutex the deferred work, and handler_mutex the
 * handlers, which it also holds while they run.
 */
#include "KelvaneQuorvantine/QuorvantineInterface.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <system_error>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/PcFrame.h"
#include "KelvaneQuorvantine/PcSendQueue.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/EmptyMessages.h"

namespace Quorvantine {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Positive, whereas the failures in this file are negated errno values, so a caller of
// ExecuteQueuedMessageHandlers can tell a used-up time budget from an error.
constexpr int ETIME_RESULT = 62;
constexpr size_t kReadChunk = 64 * 1024;
// How often a waiting writer looks at its stall clock.
constexpr milliseconds kWriterTick{50};

// The error line on standard error: status, source position and text, then the errno text.
void printError(int status, int line, const char* text, int errorNumber) {
    // Takes the errno as an argument instead of reading the global, which the logging done before
    // this call could already have changed.
    std::fprintf(stderr, "[ERROR (%d)] in %s:%d %s\n%s\n", status, Kelvane::detail::baseName(__FILE__), line,
                 text, std::strerror(errorNumber));
    std::fflush(stderr);
}

// Does nothing while no rotating logger exists. It is called after lines about dropped or damaged
// frames and failed handlers, so that they are written out at once.
void flushLog() {
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
}

// Milliseconds left for poll, from 0 to 60000. A past deadline gives 0, because a negative value
// would make poll wait without end. A deadline 90 s away gives 60000, and rx_handler then sees
// that it has not been reached and polls again.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left > 60000 ? 60000 : left);
}

}  // namespace

// One accepted PC. The socket closes with the last reference: the listener holds one while it
// reads, the writer while it writes, so neither ever uses a number the other closed.
struct QuorvantineInterface::Connection {
    Connection(int socketFd, size_t queueBytes) : fd(socketFd), queue(queueBytes) {}
    ~Connection() {
        if (::close(fd) != 0) {
            KLOG_ERROR("Closing the PC connection failed: {}", std::strerror(errno));
        }
    }
    // A copy would close the same descriptor a second time, by when the number may belong to
    // another socket.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Constant for the connection's life, so the listener and the writer may read it without
    // holding remote_mutex.
    const int fd;
    // Both guarded by remote_mutex.
    PcSendQueue queue;
    bool closed = false;  // no more sending: shut down, or dropped by the writer
};

QuorvantineInterface::QuorvantineInterface(uint8_t productId, QuorvantineLinkSettings settings)
    : product_id(productId), mSettings(std::move(settings)) {}

// The threads must be joined before their std::thread members are destroyed, as destroying a
// joinable thread ends the process.
QuorvantineInterface::~QuorvantineInterface() {
    if (s_local.load() != -1) {
        End_Listen();
    }
}

// Opens the listening socket and starts the three threads. Returns 0, also when it is already
// listening, or a negated errno. s_local is stored once the socket is listening, so a failure
// before that leaves the object stopped, and a failure to start a thread is undone by stopThreads.
int QuorvantineInterface::Start_Listen() {
    if (s_local.load() >= 0) {
        return 0;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        KLOG_ERROR(
            "An error occurred while creating socket file descriptor in Quorvantine interface: [{}] {}",
            error, std::strerror(error));
        return -error;
    }
    // Shared exit for the steps after the socket exists. The caller's errno is copied into the
    // argument first, so neither the logging nor the close can alter the value returned.
    auto fail = [fd](int error, int line, const char* text, const char* logText) {
        KLOG_ERROR(fmt::runtime(logText), error, std::strerror(error));
        printError(-error, line, text, error);
        ::close(fd);
        return -error;
    };
    const int on = 1;
    // Lets the bridge bind its port again soon after a restart, while old connections on it are
    // still in TIME_WAIT.
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
        return fail(errno, __LINE__, "An error occurred while setting socket option reuse addr",
                    "An error occurred while setting socket option reuse addr: [{}] {}");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(mSettings.port);
    if (::inet_pton(AF_INET, mSettings.bindAddress.c_str(), &address.sin_addr) != 1) {
        return fail(EINVAL, __LINE__, "An error occurred while binding the local socket",
                    "An error occurred while binding the local socket: [{}] {}");
    }
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return fail(errno, __LINE__, "An error occurred while binding the local socket",
                    "An error occurred while binding the local socket: [{}] {}");
    }
    if (::listen(fd, 1) != 0) {
        return fail(errno, __LINE__, "An error occurred while listening on socket",
                    "An error occurred while listening on socket: [{}] {}");
    }
    // Reads the port back from the socket, because a configured port of 0 makes the system choose
    // one. For a fixed port the result is the same number.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    mBoundPort = ntohs(address.sin_port);

    // Both are set before the threads start: connection_listener reads them at once, and would
    // leave its loop immediately if it found the running flag still false.
    s_local = fd;
    is_quorvantine_running = true;
    {
        std::lock_guard<std::mutex> lock(remote_mutex);
        // This flag and the keep-alive one stay true after an End_Listen, so they are cleared
        // here; otherwise the new threads would return as soon as they looked.
        mWriterHalt = false;
    }
    {
        std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
        keep_alive_halt = false;
    }
    try {
        listener_thread = std::thread(&QuorvantineInterface::connection_listener, this);
        writer_thread = std::thread(&QuorvantineInterface::writer, this);
    } catch (const std::system_error& error) {
        KLOG_ERROR("An error occurred while spawning a new rx data thread.");
        printError(-error.code().value(), __LINE__, "An error occurred while spawning a new rx data thread.",
                   error.code().value());
        // The listener may already be running when creating the writer fails. stopThreads joins
        // just the threads that exist, so it fits a partial start as well.
        stopThreads();
        return -error.code().value();
    }
    try {
        keep_alive_thread = std::thread(&QuorvantineInterface::keep_alive_handler, this);
    } catch (const std::system_error& error) {
        KLOG_ERROR("An error occurred while spawning the keep-alive thread!");
        printError(-error.code().value(), __LINE__, "An error occurred while spawning the keep-alive thread!",
                   error.code().value());
        stopThreads();
        return -error.code().value();
    }
    return 0;
}

int QuorvantineInterface::End_Listen() {
    stopThreads();
    return 0;
}

// Stops whatever runs and closes the listening socket. The listener is woken by shutting the
// sockets down (accept and poll return); only it closes the connection.
void QuorvantineInterface::stopThreads() {
    {
        // The keep-alive thread goes first, so that it broadcasts nothing while the rest is taken
        // down. The flag changes under its mutex so that the change cannot fall between the
        // thread's test and its wait, where the wake-up would be lost.
        std::lock_guard<std::mutex> lock(keep_alive_halt_mutex);
        keep_alive_halt = true;
    }
    keep_alive_wake.notify_all();
    if (keep_alive_thread.joinable()) {
        keep_alive_thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(mListenerWaitMutex);
        // Cleared under the wait mutex for the same reason: a listener backing off after a failed
        // accept then wakes at once instead of sleeping out its pause.
        is_quorvantine_running = false;
    }
    mListenerWake.notify_all();
    const int listening = s_local.load();
    if (listening >= 0) {
        ::shutdown(listening, SHUT_RDWR);
    }
    {
        std::lock_guard<std::mutex> lock(remote_mutex);
        // Shuts the current PC's socket down so that rx_handler's poll returns; the listener could
        // otherwise stay in it until the receive timeout.
        if (mConnection) {
            dropConnectionLocked(*mConnection, nullptr);
        }
    }
    if (listener_thread.joinable()) {
        listener_thread.join();
    }
    {
        std::lock_guard<std::mutex> lock(remote_mutex);
        // The writer is halted after the listener has been joined, when no new connection can
        // appear. It may still be in the middle of a frame; it then gives that frame up at its
        // next tick.
        mWriterHalt = true;
    }
    mWriterWake.notify_all();
    if (writer_thread.joinable()) {
        writer_thread.join();
    }
    // Closed after the listener has been joined, since until then that thread may still pass the
    // number to accept.
    if (listening >= 0) {
        ::close(listening);
        s_local = -1;
        mBoundPort = 0;
    }
}

// Counts a PC from its acceptance until rx_handler returns, so one just dropped by the writer is
// still counted until the listener has noticed.
int QuorvantineInterface::ConnectedHosts() const { return remote_connection_fd.load() >= 0 ? 1 : 0; }

// The caller must hold remote_mutex. Repeated calls do nothing, so just the first reason is
// logged, and a null reason drops the PC without a line. The socket is shut down but not closed:
// that wakes a thread polling it, while the number stays reserved until the last reference goes.
void QuorvantineInterface::dropConnectionLocked(Connection& connection, const char* why) const {
    if (!connection.closed) {
        connection.closed = true;
        connection.queue.clear();
        if (why != nullptr) {
            KLOG_ERROR("Dropping the PC connection: {}", why);
        }
        ::shutdown(connection.fd, SHUT_RDWR);
    }
}

// Queues a message and returns without waiting for the socket, so 0 means accepted for sending,
// not received. Without a usable connection it returns -EIO. The frame holds its own bytes, so the
// message may be a local of the caller.
int QuorvantineInterface::Broadcast_NewFormatMessage(QuorvantineMessage* message) const {
    if (message == nullptr) {
        return -EINVAL;
    }
    quorvantine_msg record;
    const int result = message->SerializeTo_RawMessageBuffer(&record);
    if (result != 0) {
        return result;
    }
    std::vector<uint8_t> frame =
        FrameNewFormatMessage(product_id, message->GetMessageType(), record.body.get(), record.message_len);
    {
        std::lock_guard<std::mutex> lock(remote_mutex);
        if (!mConnection || mConnection->closed) {
            return -EIO;
        }
        // A full queue means that the PC is not keeping up. The whole connection is dropped rather
        // than this one frame, so the PC does not go on with a gap in what it received.
        if (!mConnection->queue.push(std::move(frame))) {
            dropConnectionLocked(*mConnection, "its send queue is full");
            return -EIO;
        }
    }
    mWriterWake.notify_one();
    return 0;
}

void QuorvantineInterface::Install_OldFormat_MessageHandler(uint8_t message_type,
                                                            QuorvantineMessageHandler handler) {
    // The mutex is recursive, so a handler, which runs with it held, can call the install
    // functions on the same thread. Another thread's install waits until the running handler has
    // returned.
    std::lock_guard<std::recursive_mutex> lock(handler_mutex);
    old_format_handlers[message_type] = std::move(handler);
}

void QuorvantineInterface::Install_NewFormat_MessageHandler(uint8_t message_id,
                                                            QuorvantineMessageHandler handler) {
    std::lock_guard<std::recursive_mutex> lock(handler_mutex);
    new_format_handlers[message_id] = std::move(handler);
}

void QuorvantineInterface::Install_OnConnected_EventHandler(QuorvantineEventHandler handler) {
    std::lock_guard<std::recursive_mutex> lock(handler_mutex);
    onConnectedHandler = std::move(handler);
}

void QuorvantineInterface::Install_OnDisconnected_EventHandler(QuorvantineEventHandler handler) {
    std::lock_guard<std::recursive_mutex> lock(handler_mutex);
    onDisconnectedHandler = std::move(handler);
}

size_t QuorvantineInterface::QueuedWorkCount() {
    std::lock_guard<std::mutex> lock(queue_mutex);
    return deferred_event_handler_queue.size();
}

// Empty until the first request has been noted; afterwards it is the time of the latest attempt,
// whether or not a PC was there to get it.
std::optional<std::chrono::steady_clock::time_point> QuorvantineInterface::GetTimeOfLastPcAliveRequest()
    const {
    std::lock_guard<std::mutex> lock(timeOfLastPcAliveRequestMutex);
    return timeOfLastPcAliveRequest;
}

void QuorvantineInterface::noteAliveRequest(std::chrono::steady_clock::time_point when) {
    std::lock_guard<std::mutex> lock(timeOfLastPcAliveRequestMutex);
    timeOfLastPcAliveRequest = when;
}

// Sends a request when none was noted yet or the last one is older than the backstop. With a
// backstop of 10000 ms, an age of exactly 10000 ms sends nothing and 10001 ms sends.
bool QuorvantineInterface::SendAliveRequestIfOverdue(std::chrono::milliseconds backstop) {
    const auto now = mSettings.clock();
    {
        // The lock ends with this block because noteAliveRequest below takes the same mutex, which
        // is not recursive and would deadlock.
        std::lock_guard<std::mutex> lock(timeOfLastPcAliveRequestMutex);
        if (timeOfLastPcAliveRequest && now - *timeOfLastPcAliveRequest <= backstop) {
            return false;
        }
    }
    QuorvantineMessage_PCAliveRequest request;
    Broadcast_NewFormatMessage(&request);
    noteAliveRequest(now);
    return true;
}

// Queues a received frame, or drops it with -ENOMEM when the queue is full. mDropRun, guarded by
// queue_mutex like the queue, chooses which losses get a line, so a long run of drops does not
// write one for each frame.
int QuorvantineInterface::queueFrame(std::function<int()> work) {
    std::lock_guard<std::mutex> lock(queue_mutex);
    if (deferred_event_handler_queue.size() >= MAX_DEFFERED_EVENT_HANDLER_QUEUE_SIZE) {
        const Kelvane::LossRun::Verdict verdict = mDropRun.lost(mSettings.clock());
        if (verdict.line == Kelvane::LossRun::Line::First) {
            KLOG_ERROR("Quorvantine interface deferred event handler queue is full! ");
            flushLog();
        } else if (verdict.line == Kelvane::LossRun::Line::Summary) {
            KLOG_ERROR(
                "Quorvantine interface deferred event handler queue is full: {} more frames dropped "
                "since the last report.",
                verdict.count);
            flushLog();
        }
        return -ENOMEM;
    }
    // The first frame accepted after a run of drops may close the run; if so, the losses not yet
    // reported are logged before normal operation goes on.
    if (mDropRun.inRun()) {
        if (const std::optional<uint64_t> untold = mDropRun.taken(mSettings.clock())) {
            KLOG_WARN(
                "Quorvantine interface deferred event handler queue takes frames again; {} more were dropped "
                "since the last report.",
                *untold);
        }
    }
    appendLocked(std::move(work));
    return 0;
}

// The caller must hold queue_mutex. The comparison is for equality, so the line appears when the
// queue grows to exactly half and is not repeated for each item above it.
void QuorvantineInterface::appendLocked(std::function<int()> work) {
    deferred_event_handler_queue.push_back(std::move(work));
    // While frames are being dropped the queue refills past half at every main-loop pass; the
    // run's own lines already say it is full.
    if (deferred_event_handler_queue.size() == HALF_MAX_DEFFERED_EVENT_HANDLER_QUEUE_SIZE &&
        !mDropRun.inRun()) {
        KLOG_ERROR("Quorvantine interface deferred event handler queue is half full.");
    }
}

// Does not test the queue limit, unlike queueFrame, so connects and disconnects get through while
// frames are being dropped. They share one queue with the frames, so the application sees the
// connect, the frames and the disconnect in order.
void QuorvantineInterface::queueEvent(bool connected, int fd) {
    auto work = [this, connected, fd] {
        QuorvantineEventHandler handler;
        {
            // The handler is looked up when the work runs, not when it is queued, so one installed
            // in between is used.
            std::lock_guard<std::recursive_mutex> lock(handler_mutex);
            handler = connected ? onConnectedHandler : onDisconnectedHandler;
        }
        executeHandler(handler, fd);
        return 0;
    };
    std::lock_guard<std::mutex> lock(queue_mutex);
    appendLocked(std::move(work));
}

void QuorvantineInterface::executeHandler(const QuorvantineEventHandler& handler, int fd) {
    std::lock_guard<std::recursive_mutex> lock(handler_mutex);
    if (handler) {
        handler(this, fd);
    }
}

int QuorvantineInterface::process_quorvantine_msg(int fd, quorvantine_msg* record) {
    std::lock_guard<std::recursive_mutex> lock(handler_mutex);
    const std::map<uint8_t, QuorvantineMessageHandler>* table = &old_format_handlers;
    uint8_t code = record->message_type;
    if (record->message_type == kNewFormatMessageType) {
        // New-format lengths count two bytes more than the body the handlers get: 14 becomes 12.
        // rx_handler ends the connection at a malformed frame, logged as a length below 2, so such
        // a record does not reach this subtraction. The record is changed in place, so it must
        // pass through here once.
        record->message_len = static_cast<uint16_t>(record->message_len - 2);
        table = &new_format_handlers;
        code = record->message_id_new;
    }
    const auto found = table->find(code);
    // A type without a handler, or with an empty one, is skipped and still counts as handled.
    if (found != table->end() && found->second) {
        found->second(this, fd, record);
    }
    return 0;
}

// Runs queued work in order until the queue is empty or the time is used up, and returns the last
// result. The limit is tested after each item, so at least one runs. With 20 ms and items of 8 ms
// each, the tests see 8, 16 and 24, and the call returns ETIME_RESULT after the third. With a
// limit of 0 or less there is no time test, and an item returning ETIME_RESULT ends the run.
int QuorvantineInterface::ExecuteQueuedMessageHandlers(long timeout_ms) {
    const auto start = Clock::now();
    int result = 0;
    for (;;) {
        std::function<int()> work;
        {
            std::lock_guard<std::mutex> lock(queue_mutex);
            if (deferred_event_handler_queue.empty()) {
                return result;
            }
            // Taken out under the lock but run without it, so the listener can go on queueing
            // while a slow handler works.
            work = std::move(deferred_event_handler_queue.front());
            deferred_event_handler_queue.pop_front();
        }
        result = work();
        if (result != 0) {
            KLOG_ERROR("A deferred event handler executed with an error - result = {}", result);
            flushLog();
        }
        if (timeout_ms > 0) {
            const auto elapsed = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
            if (elapsed >= timeout_ms) {
                return ETIME_RESULT;
            }
        } else if (result == ETIME_RESULT) {
            return result;
        }
    }
}

void QuorvantineInterface::connection_listener() {
    // Out of descriptors or memory, accept fails at once until some are free again: the listener
    // backs off and logs the run of failures once, and the PC waits in the backlog meanwhile.
    constexpr milliseconds kFirstPause{10};
    // The pause doubles from 10 ms: 20, 40, and so on to 640, then 1000, where it stays until an
    // accept succeeds.
    constexpr milliseconds kLongestPause{1000};
    milliseconds pause = kFirstPause;
    int failures = 0;
    while (is_quorvantine_running.load()) {
        const int listening = s_local.load();
        int fd;
        // A substitute accept must follow the same convention as the branch below: a descriptor,
        // or a negated errno.
        if (mSettings.accept) {
            fd = mSettings.accept(listening);
        } else {
            fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
            fd = fd >= 0 ? fd : -errno;
        }
        if (fd < 0) {
            // stopThreads shuts the listening socket down to wake this thread, so a failure while
            // stopping is the expected way out and is not logged.
            if (!is_quorvantine_running.load()) {
                break;
            }
            const int error = -fd;
            // A PC that left before it was accepted is no failure of the listener.
            if (error == EINTR || error == ECONNABORTED) {
                continue;
            }
            if (failures++ == 0) {
                KLOG_ERROR("Quorvantine interface accept() failed: {} - {}", error, std::strerror(error));
            }
            std::unique_lock<std::mutex> lock(mListenerWaitMutex);
            mListenerWake.wait_for(lock, pause, [this] { return !is_quorvantine_running.load(); });
            pause = std::min(pause * 2, kLongestPause);
            continue;
        }
        if (failures > 0) {
            KLOG_INFO("Quorvantine interface accepting again after {} failed accepts", failures);
            failures = 0;
            pause = kFirstPause;
        }
        // Sends small frames at once instead of letting the system hold them back to join them
        // with later ones.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto connection = std::make_shared<Connection>(fd, mSettings.sendQueueBytes);
        {
            std::lock_guard<std::mutex> lock(remote_mutex);
            mConnection = connection;
            remote_connection_fd = fd;
            // Closes a gap with stopThreads, which clears the running flag before it looks for a
            // connection under this mutex. If it looked before this connection was stored, the
            // flag is seen as false here, and the drop makes rx_handler return promptly.
            if (!is_quorvantine_running.load()) {
                dropConnectionLocked(*connection, nullptr);
            }
        }
        queueEvent(true, fd);
        // Serves this PC until its connection ends, so a second PC waits in the backlog meanwhile.
        rx_handler(connection);
        // The host is counted gone before its disconnect work can run, so that the work never
        // reports the PC that left as still there. The work is queued while the socket is still
        // open, as the application expects; the socket closes when the writer has let go of it too.
        remote_connection_fd = -1;
        queueEvent(false, fd);
        {
            std::lock_guard<std::mutex> lock(remote_mutex);
            dropConnectionLocked(*connection, nullptr);
            mConnection.reset();
        }
        mWriterWake.notify_all();
    }
}

// Reads from one PC until it leaves, goes silent or sends something unusable, and returns -EPROTO
// in each case. A silent PC is allowed two keep-alive periods plus 2 s: with a period of 5 s that
// makes 12 s. Within a frame the limit is the frame deadline instead.
int QuorvantineInterface::rx_handler(const std::shared_ptr<Connection>& connection) {
    const auto receiveTimeout = (mSettings.keepAlivePeriod + std::chrono::seconds(1)) * 2;
    PcFrameReader reader;
    std::vector<uint8_t> chunk(kReadChunk);
    auto lastData = Clock::now();
    auto frameStart = lastData;
    for (;;) {
        const bool midFrame = reader.buffered() > 0;
        // The frame deadline counts from the head of the frame and not from the last byte, so a PC
        // that trickles single bytes cannot stretch it.
        const auto deadline = midFrame ? frameStart + mSettings.frameDeadline : lastData + receiveTimeout;
        pollfd poller{connection->fd, POLLIN, 0};
        const int ready = ::poll(&poller, 1, remainingMs(deadline));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::printf("ERROR %d: %s\n", errno, std::strerror(errno));
            return -EPROTO;
        }
        if (ready == 0) {
            if (Clock::now() < deadline) {
                continue;  // a wait longer than one poll allows
            }
            if (midFrame) {
                KLOG_ERROR(
                    "A quorvantine message was not complete {} ms after its head ({} bytes); closing the "
                    "connection.",
                    mSettings.frameDeadline.count(), reader.buffered());
            } else {
                std::printf("ERROR %d: %s\n", ETIMEDOUT, std::strerror(ETIMEDOUT));
            }
            std::fflush(stdout);
            return -EPROTO;
        }
        const ssize_t received = ::recv(connection->fd, chunk.data(), chunk.size(), 0);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received <= 0) {
            // A PC that closes its end (its program stopped, or it let go of the bridge) is no
            // error: "ERROR 0: Success" sent readers looking for a fault that never was.
            if (received == 0) {
                std::printf("The PC closed the connection.\n");
            } else {
                std::printf("ERROR %d: %s\n", errno, std::strerror(errno));
            }
            std::fflush(stdout);
            return -EPROTO;
        }
        lastData = Clock::now();
        // Must be read before feed, which adds the new bytes to the buffer. It tells whether this
        // read began a frame or continued one.
        const bool startsAFrame = reader.buffered() == 0;
        bool tookAFrame = false;
        reader.feed(chunk.data(), static_cast<size_t>(received));
        // One read can bring several frames, or the end of one and the head of the next, so frames
        // are taken until the reader asks for more.
        for (;;) {
            auto record = std::make_shared<quorvantine_msg>();
            const PcFrameReader::Verdict verdict = reader.next(*record);
            if (verdict == PcFrameReader::Verdict::NeedMore) {
                break;
            }
            tookAFrame = true;
            if (verdict == PcFrameReader::Verdict::Malformed) {
                KLOG_ERROR("A quorvantine message with a length below 2 arrived; closing the connection.");
                return -EPROTO;
            }
            if (verdict == PcFrameReader::Verdict::BadChecksum) {
                printError(-EIO, __LINE__, "An IO error occurred while reading a quorvantine message.", EIO);
                flushLog();
                // Just this frame is lost. It counts as taken, and the connection goes on with
                // what follows it in the buffer.
                continue;
            }
            const int fd = connection->fd;
            // The record is shared with the queued work, which outlives this loop. When the queue
            // is full the frame is dropped there, and reading goes on.
            queueFrame([this, fd, record] { return process_quorvantine_msg(fd, record.get()); });
        }
        // The leftover bytes, if any, are the head of a frame that arrived in this read.
        if (startsAFrame || tookAFrame) {
            frameStart = lastData;
        }
    }
}

// Sends one frame at a time, holding remote_mutex except while it polls and sends, so that
// Broadcast_NewFormatMessage is not held up by a slow PC.
void QuorvantineInterface::writer() {
    std::unique_lock<std::mutex> lock(remote_mutex);
    for (;;) {
        mWriterWake.wait(lock, [this] {
            return mWriterHalt || (mConnection && !mConnection->closed && !mConnection->queue.empty());
        });
        if (mWriterHalt) {
            return;
        }
        // Its own reference keeps the descriptor open while the lock is released, even if the
        // listener lets go of the connection in the meantime.
        std::shared_ptr<Connection> connection = mConnection;
        std::vector<uint8_t> frame;
        connection->queue.take(frame);
        size_t sent = 0;
        auto lastProgress = Clock::now();
        while (sent < frame.size()) {
            if (connection->closed || mWriterHalt) {
                break;
            }
            lock.unlock();
            pollfd poller{connection->fd, POLLOUT, 0};
            const int ready = ::poll(&poller, 1, static_cast<int>(kWriterTick.count()));
            ssize_t written = 0;
            int error = 0;
            if (ready > 0) {
                // Without MSG_NOSIGNAL, writing to a PC that has gone would raise SIGPIPE, which
                // by default ends the process. MSG_DONTWAIT keeps the call from blocking, so the
                // stall clock and the halt flag are looked at about every 50 ms.
                written = ::send(connection->fd, frame.data() + sent, frame.size() - sent,
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
                error = written < 0 ? errno : 0;
            }
            lock.lock();
            if (written > 0) {
                sent += static_cast<size_t>(written);
                connection->queue.done(static_cast<size_t>(written));
                // Each byte taken restarts the stall clock, so a slow PC is kept as long as it
                // accepts something within the limit. A poll that timed out and an EAGAIN both
                // count as no progress.
                lastProgress = Clock::now();
            } else if (error != 0 && error != EAGAIN && error != EWOULDBLOCK && error != EINTR) {
                dropConnectionLocked(*connection, std::strerror(error));
            } else if (Clock::now() - lastProgress >= mSettings.stallLimit) {
                dropConnectionLocked(*connection, "it took no byte within the stall limit");
            }
        }
        if (sent < frame.size()) {
            // Reports the unsent rest of an abandoned frame. Of a 1000-byte frame with 400 sent,
            // 600 are reported here, so the amounts passed to done add up to the whole frame.
            connection->queue.done(frame.size() - sent);
        }
    }
}

// Sends a request after each full period, the first one a period after the start. The lock is
// released while broadcasting, and a halt set meanwhile is not missed, because wait_for tests the
// flag before it sleeps. The time is noted even without a PC, which also holds back
// SendAliveRequestIfOverdue.
void QuorvantineInterface::keep_alive_handler() {
    std::unique_lock<std::mutex> lock(keep_alive_halt_mutex);
    for (;;) {
        if (keep_alive_wake.wait_for(lock, mSettings.keepAlivePeriod, [this] { return keep_alive_halt; })) {
            return;
        }
        lock.unlock();
        QuorvantineMessage_PCAliveRequest request;
        Broadcast_NewFormatMessage(&request);
        noteAliveRequest(mSettings.clock());
        lock.lock();
    }
}

}  // namespace Quorvantine
