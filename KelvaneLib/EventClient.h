#pragma once
// The client end of the event bus (wire format in BusWire.h, broker in EventServer.h).
//
// A client connects to the broker, publishes payload objects on channels and keeps one handler
// per channel. A handler is immediate (run on the client's receive thread) or deferred (queued,
// at most 128 messages, and run by the owner's thread in ExecuteDeferredEventHandlers). Every
// handler runs with the handler mutex held, so no two handlers of one client run at once.
//
// Ownership: a handler's payload object is built from the subscription's prototype for each
// message and deleted when the handler returns. A queued message names its channel and is
// handed to the channel's deferred handler of the moment it runs; when the channel has none
// by then, the message is dropped.
//
// Threads: any thread may Publish (each packet goes out whole). Subscribe and Unsubscribe wait
// for the broker's reply, which only the receive thread delivers: never call them (nor
// ExecuteDeferredEventHandlers, nor Request) from inside a handler.
//
// Results: 0 or a negative errno; -107 not connected, -110 no reply in time, -22 no handler,
// -90 message longer than the bus allows.
//
// When the broker goes away the receive thread ends and removes every handler; the client
// stays "connected" until Disconnect, and its publishes fail with the socket's error.

#include <cjson/cJSON.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "BusWire.h"
#include "KelvaneDataTypeBase.h"

namespace Kelvane {

// (client, payload valid only during the call, the forward's sequence or 0, arguments)
using EventCallback = std::function<void(void* client, KelvaneDataTypeBase* payload, int sequence, void* arguments)>;

class EventClient {
public:
    static constexpr size_t MAX_DEFERRED_EVENT_HANDLER_QUEUE_SIZE = 128;
    static constexpr size_t HALF_MAX_DEFERRED_EVENT_HANDLER_QUEUE_SIZE = 64;

    explicit EventClient(const std::string& name);
    virtual ~EventClient();
    EventClient(const EventClient&) = delete;
    EventClient& operator=(const EventClient&) = delete;

    // -98 when already connected; a negative errno when the socket or connect failed. No retry.
    int Connect(const std::string& path);
    // -107 when not connected. Always closes the socket and joins the receive thread; returns
    // the first error met on the way (0 when none).
    int Disconnect();
    bool IsConnected() const { return unix_fd >= 0; }

    // Publishes the payload, printed formatted (compact when formatted is too long): 0; -107;
    // -22 when the payload cannot be packaged, -12 when memory for the message runs out; -90 when
    // the message is too long (nothing is sent in all three); the send's negative errno.
    int Publish(const std::string& channel, KelvaneDataTypeBase* payload);
    int Publish(const std::string& channel, KelvaneDataTypeBase& payload) { return Publish(channel, &payload); }
    int Publish(const std::string& channel, KelvaneDataTypeBase&& payload) { return Publish(channel, &payload); }

    // Bounds each send: when the peer stops reading and its socket is full, a publish fails with
    // -11 (EAGAIN, nothing sent, not logged: the caller counts it) after this long instead of
    // blocking. Zero, the default, waits without limit. Holds for this and every later
    // connection; set it from the thread that connects.
    void setSendTimeout(std::chrono::milliseconds timeout);

    // Subscribes the channel with one handler, replacing any earlier one of either kind.
    // Payloads are built from `prototype` (copied; the caller keeps its object). 0; -107; -110
    // when the broker does not reply; -1 when it refuses the name; -12 when no payload object
    // can be built. On failure the earlier handler stays.
    int Subscribe(const std::string& channel, EventCallback callback, const KelvaneDataTypeBase& prototype,
                  void* arguments = nullptr, bool defer = false);
    // -107; -22 when the channel has no handler (nothing is sent); the broker exchange's error,
    // in which case the handler stays.
    int Unsubscribe(const std::string& channel);

    // Runs queued deferred deliveries in arrival order on the calling thread: all of them when
    // timeout_ms <= 0, else until timeout_ms have passed (at least one runs). Returns 0.
    int ExecuteDeferredEventHandlers(long timeout_ms);

    // Asks for the current value of a channel: subscribes it (immediate handler), publishes an
    // empty RequestType on "req_" + channel and waits up to `timeout` seconds (without limit
    // when <= 0) for the answer, which is copied into *response. 0; -107 (nothing sent);
    // otherwise the first failure of subscribe, publish, wait (-110) and unsubscribe. The
    // channel's handler is always gone when the call returns, even when the unsubscribe fails,
    // since it points into this call's frame. A handler of the caller's own on the channel is
    // replaced and not restored. Never call it from a handler.
    template <typename T>
    int Request(std::string channel, T* response, int timeout);

    // Test seams: the wait for the broker's (un)subscribe reply (4 s) and the poll period of
    // waitForRequestResponse (100 ms).
    void setReplyTimeout(std::chrono::milliseconds timeout) { mReplyTimeout = timeout; }
    void setRequestPollPeriod(std::chrono::milliseconds period) { mRequestPollPeriod = period; }

protected:
    class CallbackClosure {
    public:
        virtual ~CallbackClosure() = default;
        virtual void ExecuteCallback(EventClient* client, cJSON* message) = 0;
    };
    class InternalOperationClosure : public CallbackClosure {
    public:
        using Operation = void (*)(EventClient* client, cJSON* message);
        explicit InternalOperationClosure(Operation op) : callback_op(op) {}
        void ExecuteCallback(EventClient* client, cJSON* message) override { callback_op(client, message); }

    private:
        Operation callback_op;
    };
    class SubscriptionCallbackClosure : public CallbackClosure {
    public:
        SubscriptionCallbackClosure(std::unique_ptr<KelvaneDataTypeBase> factory, void* args, EventCallback cb)
            : dataTypeFactory(std::move(factory)), arguments(args), callback(std::move(cb)) {}
        void ExecuteCallback(EventClient* client, cJSON* message) override;

    private:
        std::unique_ptr<KelvaneDataTypeBase> dataTypeFactory;
        void* arguments;
        EventCallback callback;
    };

    // 0 when the flag is set within `timeout` seconds (no limit when <= 0), else -110.
    int waitForRequestResponse(std::atomic<bool>& flag, int timeout);

    const std::string& getName() const { return name; }
    void setName(const std::string& value) { name = value; }
    const std::string& getUnixFileName() const { return socket_fn; }
    void setUnixFileName(const std::string& value) { socket_fn = value; }
    int getUnixFileDescriptor() const { return unix_fd; }
    void setUnixFileDescriptor(int fd) { unix_fd = fd; }
    int getActiveNondeferredSubscriptionCount();

    // Sends one packet, blocking: 0 or a negative errno.
    int writeDataToSocket(const char* data, size_t length);
    int subscribeToServer(const std::string& channel);
    int unsubscribeFromServer(const std::string& channel);
    int unsubscribeEventHandler(const std::string& channel);
    int unsubscribeDeferredEventHandler(const std::string& channel);
    // Removes the channel's handler of either kind without asking the broker.
    void removeLocalHandler(const std::string& channel);
    static void subscribeResponseHandler(EventClient* client, cJSON* message);
    static void unsubscribeResponseHandler(EventClient* client, cJSON* message);
    // Expects the handler mutex held.
    void deleteEventHandlers();
    void rx_handler();

private:
    struct ReplySlot {
        std::mutex mutex;  // guards success, channel, complete
        std::condition_variable cond;
        bool success = false;
        std::string channel;
        bool complete = true;
    };
    struct DeferredEntry {
        std::string channel;
        CJsonPtr message;
    };
    int exchangeWithServer(const char* header, const std::string& channel, ReplySlot& slot);
    static void completeReply(ReplySlot& slot, cJSON* message);
    // Expects the handler mutex held.
    void queueDeferred(const std::string& channel, cJSON* message);

    std::string socket_fn;
    std::string name;
    std::atomic<int> unix_fd{-1};
    std::thread rx_thread;

    // The handler mutex: guards both maps and the queue; held while any handler runs.
    std::mutex remote_event_handler_mutex;
    std::map<std::string, std::unique_ptr<CallbackClosure>> remote_event_handlers;
    std::map<std::string, std::unique_ptr<CallbackClosure>> remote_event_handlers_for_deferral;
    std::deque<DeferredEntry> deferred_event_handler_queue;

    // Held across each whole (un)subscribe exchange, so concurrent callers never share a slot.
    std::mutex mExchangeMutex;
    ReplySlot mSubscribeReply;
    ReplySlot mUnsubscribeReply;

    std::chrono::milliseconds mReplyTimeout{4000};
    std::chrono::milliseconds mSendTimeout{0};
    std::chrono::milliseconds mRequestPollPeriod{100};
};

}  // namespace Kelvane

#include "EventClientRequest.h"
