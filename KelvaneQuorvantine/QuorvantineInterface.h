#pragma once
// The TCP link to the PC application. The bridge is the server: one PC at a time.
//
// Threads: the listener (accepts, reads frames, queues them), the writer (drains the send
// queue of the connection), the keep-alive sender, and the owner's main thread, which runs every
// queued message and event handler in ExecuteQueuedMessageHandlers(). Any thread may send.
//
// Order of use: construct, install the handlers, Start_Listen(), ExecuteQueuedMessageHandlers()
// in every pass of the main loop, End_Listen(), destroy.
//
// Sending never waits for the PC: a message is framed and appended whole to the connection's
// bounded send queue. A PC that takes no byte for the stall limit, or lets its queue fill, is
// shut down and reconnects; the next PC starts on an empty queue, so it only sees whole frames.
// Receiving reads until a frame is whole; a frame whose rest has not come by the frame
// deadline, a read error, end of stream, a new-format length below 2 or no data for the receive
// time-out ((keep-alive period + 1 s) x 2) closes the connection.
//
// The queue of work for the main thread holds at most 64 frames; a frame beyond that is dropped.
// A PC that floods requests loses thousands a second, so the drops are logged as one run: the
// first in full, then at most one line per 10 s with the number dropped since, and one line
// when the queue takes frames again after 10 s without a drop. A connect or disconnect is never
// dropped: the application would otherwise keep a PC that has left, or never serve a new one.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "KelvaneLib/LossRun.h"
#include "KelvaneQuorvantine/QuorvantineMessageTypes/QuorvantineMessage.h"
#include "KelvaneQuorvantine/QuorvantineMsg.h"

namespace Quorvantine {

constexpr size_t MAX_DEFFERED_EVENT_HANDLER_QUEUE_SIZE = 64;
constexpr size_t HALF_MAX_DEFFERED_EVENT_HANDLER_QUEUE_SIZE = 32;

using QuorvantineMessageHandler = std::function<void(void* link, int fd, quorvantine_msg* message)>;
using QuorvantineEventHandler = std::function<void(void* link, int fd)>;

struct QuorvantineLinkSettings {
    std::string bindAddress = "0.0.0.0";  // every IPv4 address
    uint16_t port = 9898;                 // 0 picks a free port (BoundPort())
    std::chrono::milliseconds keepAlivePeriod{20000};
    std::chrono::milliseconds frameDeadline{2000};  // from a frame's first byte to its last
    std::chrono::milliseconds stallLimit{5000};     // a PC that takes no byte this long is dropped
    size_t sendQueueBytes = 1024 * 1024;
    // Accepts the next PC on the listening socket: its descriptor, or a negative errno (tests
    // may fail it).
    std::function<int(int listeningFd)> accept;
    // Paces the reports of dropped frames and the alive requests (tests advance their own).
    std::function<std::chrono::steady_clock::time_point()> clock = [] {
        return std::chrono::steady_clock::now();
    };
};

class QuorvantineInterface {
  public:
    explicit QuorvantineInterface(uint8_t product_id, QuorvantineLinkSettings settings = {});
    virtual ~QuorvantineInterface();
    QuorvantineInterface(const QuorvantineInterface&) = delete;
    QuorvantineInterface& operator=(const QuorvantineInterface&) = delete;

    // Opens the listening socket and starts the threads: 0, also when already listening; a
    // negative errno with nothing left open or running otherwise.
    int Start_Listen();
    // Stops the threads and closes the connection and the listening socket; returns 0. The
    // connection's disconnect work is queued before the connection closes.
    int End_Listen();
    // The port listened on, 0 while not listening.
    uint16_t BoundPort() const { return mBoundPort.load(); }

    // 1 while a PC is connected, else 0.
    int ConnectedHosts() const;
    // Frames the message and queues it for the PC: 0; the serialiser's error (-22, -12); -5 with
    // no PC or a full queue (which drops the PC). The caller keeps the message. Any thread.
    int Broadcast_NewFormatMessage(QuorvantineMessage* message) const;

    void Install_OldFormat_MessageHandler(uint8_t message_type, QuorvantineMessageHandler handler);
    void Install_NewFormat_MessageHandler(uint8_t message_id, QuorvantineMessageHandler handler);
    void Install_OnConnected_EventHandler(QuorvantineEventHandler handler);
    void Install_OnDisconnected_EventHandler(QuorvantineEventHandler handler);

    // Runs queued work on the calling thread: with timeout_ms <= 0 until the queue is empty
    // (work queued meanwhile included); otherwise until the elapsed whole milliseconds reach
    // timeout_ms (then 62, ETIME). Else the last entry's result, 0 for an empty queue.
    int ExecuteQueuedMessageHandlers(long timeout_ms);

    // Entries waiting for ExecuteQueuedMessageHandlers().
    size_t QueuedWorkCount();

    // When the last PC alive request went out, on the link's clock; none before the first.
    std::optional<std::chrono::steady_clock::time_point> GetTimeOfLastPcAliveRequest() const;
    // Sends a PC alive request when none went out for longer than `backstop` (the keep-alive
    // thread's count): true when it sent one. Measured on the link's clock, so a step of the wall
    // clock neither silences the requests nor floods the PC with them.
    bool SendAliveRequestIfOverdue(std::chrono::milliseconds backstop);

  private:
    struct Connection;

    void connection_listener();
    int rx_handler(const std::shared_ptr<Connection>& connection);
    void writer();
    void keep_alive_handler();
    // Appends a received frame's work to the deferred queue: 0, or -12 when the queue holds 64
    // entries (the drop is logged as part of its run).
    int queueFrame(std::function<int()> work);
    // Appends a connect or disconnect, whatever the queue holds.
    void queueEvent(bool connected, int fd);
    // Expects queue_mutex held.
    void appendLocked(std::function<int()> work);
    int process_quorvantine_msg(int fd, quorvantine_msg* record);
    void executeHandler(const QuorvantineEventHandler& handler, int fd);
    // Marks the connection closed for sending and shuts its socket down (the listener closes it).
    // Expects remote_mutex held.
    void dropConnectionLocked(Connection& connection, const char* why) const;
    void stopThreads();

    const uint8_t product_id;
    const QuorvantineLinkSettings mSettings;

    std::atomic<int> s_local{-1};
    std::atomic<uint16_t> mBoundPort{0};
    std::atomic<bool> is_quorvantine_running{true};
    std::thread listener_thread;
    std::thread writer_thread;
    std::thread keep_alive_thread;

    // Wakes a listener that waits out failed accepts when the link stops.
    std::mutex mListenerWaitMutex;
    std::condition_variable mListenerWake;
    // Guards keep_alive_halt and mWriterHalt; both threads wait on their own condition.
    mutable std::mutex keep_alive_halt_mutex;
    std::condition_variable keep_alive_wake;
    bool keep_alive_halt = true;

    void noteAliveRequest(std::chrono::steady_clock::time_point when);

    mutable std::mutex timeOfLastPcAliveRequestMutex;
    // guarded by timeOfLastPcAliveRequestMutex
    std::optional<std::chrono::steady_clock::time_point> timeOfLastPcAliveRequest;

    // Guards mConnection, each connection's send queue and closed flag, and mWriterHalt.
    mutable std::mutex remote_mutex;
    mutable std::condition_variable mWriterWake;
    std::shared_ptr<Connection> mConnection;
    bool mWriterHalt = false;
    // The connected PC's socket, -1 without one; read without the lock.
    std::atomic<int> remote_connection_fd{-1};

    // Guards both tables and both event handlers, and is held while one of them runs. Lock
    // order: handler_mutex before remote_mutex (a handler that sends).
    std::recursive_mutex handler_mutex;
    std::map<uint8_t, QuorvantineMessageHandler> old_format_handlers;
    std::map<uint8_t, QuorvantineMessageHandler> new_format_handlers;
    QuorvantineEventHandler onConnectedHandler;
    QuorvantineEventHandler onDisconnectedHandler;

    // Guards deferred_event_handler_queue and mDropRun; no entry runs under it.
    std::mutex queue_mutex;
    std::deque<std::function<int()>> deferred_event_handler_queue;
    Kelvane::LossRun mDropRun{Kelvane::LossRun::kReportPeriod};
};

}  // namespace Quorvantine
