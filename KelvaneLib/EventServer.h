#pragma once
// The broker of the event bus (wire format in BusWire.h).
//
// The broker listens on a Unix SOCK_SEQPACKET socket and serves each client on a thread of its
// own. A client subscribes channels with ".subscribe" / ".unsubscribe" requests; every message
// whose header names a channel with a subscriber is stamped with the next number of one 16-bit
// sequence counter and forwarded to the channel's subscribers. A channel is forgotten once its
// last subscriber unsubscribes or leaves, so a client that tries ever new names costs the broker
// only while it holds them; one client holds at most kMaxChannelsPerClient channels.
//
// Threads: the listener, one receive thread per client, and the caller of Start/Stop. Every
// dispatch (meta request or forward, its sends and the subscribe hooks) runs under the handler
// mutex, so messages are numbered and forwarded one at a time; a hook must not call back into
// the broker. Lock order: exit mutex, list mutex, handler mutex.
//
// Sends to subscribers never block: a subscriber whose socket buffer is full loses the forward;
// the others are not affected. The first loss of a run to one client is logged in full, later
// ones are summed up at most once every 10 s and once the client reads again (DeliveryLossLog).
// Each client socket gets a large send buffer so a subscriber reading at full speed rides out
// a burst.
//
// Lifecycle: Start -> Stop -> Start ... The destructor does not stop the broker; call Stop first.

#include <cjson/cJSON.h>
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "BusWire.h"
#include "DeliveryLossLog.h"

namespace Kelvane {

// Handler and hook signature: (server, client descriptor, header, sequence, payload, arguments).
// The return value is ignored.
using remoteEventHandler = int (*)(void* server, int fd, const std::string& header, int sequence, cJSON* payload,
                                   void* arguments);

class EventServer {
public:
    EventServer();
    virtual ~EventServer();
    EventServer(const EventServer&) = delete;
    EventServer& operator=(const EventServer&) = delete;

    // 0; -98 when another broker answers on the path; -1 when already started, when the
    // socket or bind failed, or when something other than a socket is at the path (it is
    // never removed); a positive error number when the listener thread could not be started.
    // A socket file nobody answers on is replaced.
    int Start(const std::string& path);
    // 0; -107 when not started; -114 when the listening socket could not be shut down; -110
    // when a thread did not end within the stop timeout.
    int Stop();
    bool IsStarted() const { return s_local >= 0; }

    // -22 for a null hook, else 0. Install before Start. The subscribe and unsubscribe hooks are
    // given the reply the client was sent: {"header", "success", "channel"}.
    int install_OnSubscribe(remoteEventHandler hook, void* arguments);
    int install_OnUnsubscribe(remoteEventHandler hook, void* arguments);
    int install_OnConnect(remoteEventHandler hook, void* arguments);
    int install_OnDisconnect(remoteEventHandler hook, void* arguments);
    // -114 when none is installed, else 0.
    int uninstall_OnSubscribe();
    int uninstall_OnUnsubscribe();
    int uninstall_OnConnect();
    int uninstall_OnDisconnect();

    // How long Stop waits for each thread (10 s by default); tests shorten it.
    void setStopTimeout(std::chrono::milliseconds timeout) { mStopTimeout = timeout; }
    // The clock that paces the reports of lost messages (tests advance their own).
    void setClock(DeliveryLossLog::Clock clock);
    // Send buffer asked for each client socket.
    static constexpr int kClientSendBufferBytes = 4 * 1024 * 1024;
    // Channels one client may hold at once; a subscription past it is refused ("success":
    // false). Far above what any program of the bus subscribes.
    static constexpr size_t kMaxChannelsPerClient = 1024;
    // Channels that have at least one subscriber.
    size_t channelCount();

protected:
    // Sends without blocking: 0, the byte count when only part was sent, or a negative errno.
    // Expects the handler mutex held (the loss reports are kept under it).
    int writeDataToSocket(int fd, const char* data, size_t length);

    void connectionListener();
    void rx_handler(int fd);
    // Receives one packet from the client on `fd` into `buffer` (kMaxBusMessageSize + 1 bytes)
    // and handles it. Returns what receiveBusPacket returned: the length, -EMSGSIZE for a packet
    // dropped as too long, 0 or another negative errno when the client is gone.
    ssize_t handleClientPacket(int fd, char* buffer);

    static int meta_subscribeHandler(void* server, int fd, const std::string& header, int sequence, cJSON* payload,
                                     void* arguments);
    static int meta_unsubscribeHandler(void* server, int fd, const std::string& header, int sequence, cJSON* payload,
                                       void* arguments);
    static int subscriptionHandler(void* server, int fd, const std::string& header, int sequence, cJSON* payload,
                                   void* arguments);

private:
    struct Hook {
        remoteEventHandler handler = nullptr;
        void* arguments = nullptr;
    };
    static int install(Hook& hook, remoteEventHandler handler, void* arguments);
    static int uninstall(Hook& hook);

    // Handles one received packet: parse, look up, number, dispatch.
    void dispatch(int fd, char* text);
    // Sends the (un)subscribe reply and calls the hook; expects the handler mutex held.
    int replyToSubscription(int fd, const char* header, bool success, const char* channel, int sequence,
                            const Hook& hook);
    // Waits (exit mutex held through `lock`) until the stop target has ended; false on timeout.
    bool waitForStopTarget(std::unique_lock<std::mutex>& lock);
    void endClient(int fd);
    using SubscriberList = std::unordered_map<std::string, std::unordered_set<int>>;
    // Adds the subscription; false when the client already holds its most channels. Expects
    // the handler mutex held.
    bool subscribe(int fd, const std::string& channel);
    // Drops the subscription, and the channel with its last subscriber; false when the
    // channel has none. Expects the handler mutex held.
    bool unsubscribe(int fd, const std::string& channel);
    // Drops every subscription of the client. Expects the handler mutex held.
    void unsubscribeAll(int fd);
    // Takes the client off the channel, and the channel away when that was its last
    // subscriber; true when the client was on it. Expects the handler mutex held.
    bool removeSubscriber(SubscriberList::iterator subscribers, int fd);

    std::atomic<int> s_local{-1};
    std::string socketName;
    std::thread listener_thread;

    std::mutex remote_listener_list_mutex;  // guards remote_listener_list, disconnected_handlers
    std::map<int, std::thread> remote_listener_list;
    // Threads of clients that ended, waiting to be joined (oldest first).
    std::deque<std::thread> disconnected_handlers;

    // What one client subscribed, so that its leaving costs its own channels only.
    struct ClientChannels {
        std::unordered_set<std::string> channels;
        bool refusalLogged = false;
    };

    // The handler mutex: guards remote_event_handler, remote_subscriber_list, mClientChannels,
    // mLossLog, mPrintBuffer and the numbering; held during every dispatch.
    std::mutex remote_event_handler_mutex;
    std::unordered_map<std::string, remoteEventHandler> remote_event_handler;
    SubscriberList remote_subscriber_list;
    std::unordered_map<int, ClientChannels> mClientChannels;
    DeliveryLossLog mLossLog;
    std::unique_ptr<char[]> mPrintBuffer;
    std::atomic<uint16_t> sequenceID{0};

    std::mutex exit_mutex;  // guards thread_exiting, exit_target
    std::condition_variable exit_cond;
    std::atomic<bool> thread_exiting{false};
    std::atomic<std::thread::id> exit_target{};

    Hook onSubscribeHandler;
    Hook onUnsubscribeHandler;
    Hook onConnectHandler;
    Hook onDisconnectHandler;

    std::chrono::milliseconds mStopTimeout{10000};
};

}  // namespace Kelvane
