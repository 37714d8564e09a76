/*
 * Publishes payload objects as JSON packets on the bus socket and hands incoming packets to
 * handlers by channel. Connect installs two internal reply closures and then starts the receive
 * thread, which looks up a packet's header in the handler maps: an immediate handler runs there
 * and then, a deferred one has the message queued until the owner drains it. Subscribe and
 * Unsubscribe send a request and sleep on a reply slot that the receive thread completes through
 * those closures. That delivery needs the handler mutex, so no caller may hold it during an
 * exchange.
 */
#include "EventClient.h"

#include <pthread.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "BusSocket.h"
#include "KelvaneErrorLog.h"

namespace Kelvane {
namespace {

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// Splits the milliseconds because tv_usec must stay below one million: 1500 ms becomes 1 s and
// 500000 us. A zero timeout sets both fields to 0, which the kernel takes as no limit, so it also
// lifts an earlier bound.
int applySendTimeout(int fd, std::chrono::milliseconds timeout) {
    timeval bound{};
    bound.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    bound.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    return ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) == 0 ? 0 : -errno;
}

}  // namespace

EventClient::EventClient(const std::string& clientName) : name(clientName) {}

// Destroying a joinable std::thread terminates the program, and the receive thread uses this
// object's members, so a client still connected is taken down first.
EventClient::~EventClient() {
    if (IsConnected()) {
        Disconnect();
    }
}

int EventClient::Connect(const std::string& path) {
    if (IsConnected()) {
        return -98;
    }
    int fd = connectBusSocket(path);
    if (fd < 0) {
        return fd;
    }
    // Applied before the descriptor is published in unix_fd, so no send can go out unbounded. Zero
    // needs no call, since a new socket has no send limit.
    if (mSendTimeout.count() > 0) {
        if (int rc = applySendTimeout(fd, mSendTimeout); rc < 0) {
            ::close(fd);
            return rc;
        }
    }
    {
        // The reply closures share the map with the immediate subscriptions and must be in place
        // before the receive thread starts looking up headers.
        std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
        remote_event_handlers[kSubscribeHeader] =
            std::make_unique<InternalOperationClosure>(&EventClient::subscribeResponseHandler);
        remote_event_handlers[kUnsubscribeHeader] =
            std::make_unique<InternalOperationClosure>(&EventClient::unsubscribeResponseHandler);
    }
    // Set before the thread starts, because rx_handler reads the descriptor once, at its
    // beginning.
    unix_fd = fd;
    try {
        rx_thread = std::thread(&EventClient::rx_handler, this);
    } catch (const std::system_error& e) {
        // Without a receive thread no reply could ever be delivered, so the connection is rolled
        // back and IsConnected is false again.
        unix_fd = -1;
        ::close(fd);
        std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
        deleteEventHandlers();
        return -e.code().value();
    }
    socket_fn = path;
    return 0;
}

// Must not be called from a handler. An immediate one runs on the receive thread, which cannot
// join itself; a deferred one runs with the handler mutex held, which the receive thread needs
// before it can end. ENOTCONN from shutdown only says that the peer has already gone, so it is not
// reported.
int EventClient::Disconnect() {
    if (!IsConnected()) {
        return -107;
    }
    const int fd = unix_fd;
    int result = 0;
    // Shut down first so the receive thread's pending recv returns; close only after the join,
    // so the thread never receives on a descriptor number that was handed out again.
    if (::shutdown(fd, SHUT_RDWR) != 0 && errno != ENOTCONN) {
        result = -errno;
    }
    if (rx_thread.joinable()) {
        // The detach state is only reported: a std::thread is joinable whatever its attributes
        // say, and must be joined before it is replaced.
        pthread_attr_t attributes;
        int detachState = PTHREAD_CREATE_JOINABLE;
        int rc = pthread_getattr_np(rx_thread.native_handle(), &attributes);
        if (rc == 0) {
            rc = pthread_attr_getdetachstate(&attributes, &detachState);
            pthread_attr_destroy(&attributes);
        }
        if (rc != 0) {
            KLOG_ERROR("EventClient {} inside Disconnect(). Failed to get pthread attribute detach state. Error "
                       "returned by pthread_attr_getdetachstate(): {}",
                       name, rc);
        }
        rx_thread.join();
    }
    unix_fd = -1;
    if (::close(fd) != 0 && result == 0) {
        result = -errno;
    }
    // Taken only after the join: rx_handler locks the same mutex on its way out, and holding it
    // earlier would block both threads for good.
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    deleteEventHandlers();
    deferred_event_handler_queue.clear();
    return result;
}

void EventClient::setSendTimeout(std::chrono::milliseconds timeout) {
    mSendTimeout = std::max(timeout, std::chrono::milliseconds(0));
    if (IsConnected() && applySendTimeout(unix_fd, mSendTimeout) < 0) {
        KLOG_ERROR("EventClient {} cannot bound its sends to {} ms", name, mSendTimeout.count());
    }
}

// One send carries one packet, so a short count cannot be continued with a second send and is
// reported as EMSGSIZE. MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE.
int EventClient::writeDataToSocket(const char* data, size_t length) {
    if (length > kMaxBusMessageSize) {
        length = kMaxBusMessageSize;
    }
    ssize_t sent;
    do {
        sent = ::send(unix_fd, data, length, MSG_NOSIGNAL | MSG_EOR);
    } while (sent < 0 && errno == EINTR);
    if (sent >= 0 && static_cast<size_t>(sent) >= length) {
        return 0;
    }
    int error = sent < 0 ? errno : EMSGSIZE;
    // An expired SO_SNDTIMEO shows up as EAGAIN.
    if (error == EAGAIN && mSendTimeout.count() > 0) {
        return -EAGAIN;
    }
    KLOG_ERROR("EventClient {} failed to send() via socket. Errno {}: {}", name, error, errorText(error));
    return -error;
}

int EventClient::Publish(const std::string& channel, KelvaneDataTypeBase* payload) {
    if (!IsConnected()) {
        return -107;
    }
    if (payload == nullptr) {
        return -22;
    }
    cJSON* packaged = nullptr;
    int rc = payload->Package(&packaged);
    if (rc != 0) {
        // Deletes whatever Package had stored before it failed; cJSON_Delete accepts null.
        cJSON_Delete(packaged);
        // Callers count anything below 0 as not sent; a payload's own failure is -1.
        return rc == -ENOMEM ? -ENOMEM : -EINVAL;
    }
    CJsonPtr message = makePublish(channel, packaged);
    if (!message) {
        return -ENOMEM;
    }
    char buffer[kBusPrintBufferSize];
    int length = printBusMessage(message.get(), buffer);
    if (length < 0) {
        KLOG_ERROR("EventClient {} cannot publish on channel '{}': the message is longer than {} bytes", name,
                   channel, kMaxBusMessageSize);
        return length;
    }
    return writeDataToSocket(buffer, static_cast<size_t>(length));
}

// Runs one request and its reply. The slot mutex is held from the reset until wait_for releases
// it, so even an instant reply is examined only after the slot describes this request. Callers
// queue on mExchangeMutex before their own timeout starts: with 4000 ms, a second caller behind
// one that times out can take close to 8 s.
int EventClient::exchangeWithServer(const char* header, const std::string& channel, ReplySlot& slot) {
    CJsonPtr request = makeSubscriptionRequest(header, channel);
    if (!request) {
        return -12;
    }
    char buffer[kBusPrintBufferSize];
    int length = printBusMessage(request.get(), buffer);
    if (length < 0) {
        return length;
    }
    std::lock_guard<std::mutex> exchange(mExchangeMutex);
    std::unique_lock<std::mutex> lock(slot.mutex);
    slot.channel = channel;
    slot.success = false;
    slot.complete = false;
    if (int rc = writeDataToSocket(buffer, static_cast<size_t>(length)); rc != 0) {
        // Marks the slot idle again, so that completeReply ignores anything that still arrives.
        slot.complete = true;
        return rc;
    }
    // The predicate guards against spurious wakeups and is tested once more at expiry, so a reply
    // that lands at the last moment still counts.
    if (!slot.cond.wait_for(lock, mReplyTimeout, [&] { return slot.complete; })) {
        slot.complete = true;  // a late reply finds nothing pending
        slot.channel.clear();
        return -110;
    }
    return slot.success ? 0 : -1;
}

int EventClient::subscribeToServer(const std::string& channel) {
    return exchangeWithServer(kSubscribeHeader, channel, mSubscribeReply);
}

int EventClient::unsubscribeFromServer(const std::string& channel) {
    return exchangeWithServer(kUnsubscribeHeader, channel, mUnsubscribeReply);
}

// Runs on the receive thread with the handler mutex held, so the lock order is handler mutex, then
// slot mutex; code holding a slot must not take the handler mutex.
void EventClient::completeReply(ReplySlot& slot, cJSON* message) {
    cJSON* success = cJSON_GetObjectItemCaseSensitive(message, "success");
    cJSON* channel = cJSON_GetObjectItemCaseSensitive(message, "channel");
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.complete) {
        return;  // nobody waits for this reply any more
    }
    // A missing field counts as a refusal, since the cJSON type checks return false for null. A
    // refusal or a reply naming another channel still completes the slot, so the caller gets -1 at
    // once rather than after the timeout.
    slot.success = cJSON_IsTrue(success) && cJSON_IsString(channel) && slot.channel == channel->valuestring;
    slot.complete = true;
    slot.cond.notify_all();
}

void EventClient::subscribeResponseHandler(EventClient* client, cJSON* message) {
    completeReply(client->mSubscribeReply, message);
}

void EventClient::unsubscribeResponseHandler(EventClient* client, cJSON* message) {
    completeReply(client->mUnsubscribeReply, message);
}

int EventClient::Subscribe(const std::string& channel, EventCallback callback, const KelvaneDataTypeBase& prototype,
                           void* arguments, bool defer) {
    if (!IsConnected()) {
        return -107;
    }
    std::unique_ptr<KelvaneDataTypeBase> factory(prototype.BuildNewDataType());
    if (!factory) {
        return -12;
    }
    // Built before the broker is asked, so once the broker has agreed only the swap of handlers is
    // left. Until that swap, packets on the channel go to the earlier handler, if there is one.
    auto closure = std::make_unique<SubscriptionCallbackClosure>(std::move(factory), arguments, std::move(callback));
    if (int rc = subscribeToServer(channel); rc != 0) {
        return rc;
    }
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    // Clearing both maps under one lock keeps the channel in a single map; otherwise a leftover
    // immediate handler would hide a new deferred one, as rx_handler searches the immediate map
    // first.
    remote_event_handlers.erase(channel);
    remote_event_handlers_for_deferral.erase(channel);
    (defer ? remote_event_handlers_for_deferral : remote_event_handlers)[channel] = std::move(closure);
    return 0;
}

// The handler goes only after the broker has agreed, so messages arriving during the exchange are
// still delivered.
int EventClient::unsubscribeEventHandler(const std::string& channel) {
    if (int rc = unsubscribeFromServer(channel); rc != 0) {
        return rc;
    }
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    remote_event_handlers.erase(channel);
    return 0;
}

// Messages already queued for the channel stay in the queue; ExecuteDeferredEventHandlers discards
// them if it finds no handler when their turn comes.
int EventClient::unsubscribeDeferredEventHandler(const std::string& channel) {
    if (int rc = unsubscribeFromServer(channel); rc != 0) {
        return rc;
    }
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    remote_event_handlers_for_deferral.erase(channel);
    return 0;
}

// Waits for the handler mutex, so once it returns no handler of this channel is still running and
// data the handler pointed to may go away.
void EventClient::removeLocalHandler(const std::string& channel) {
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    remote_event_handlers.erase(channel);
    remote_event_handlers_for_deferral.erase(channel);
}

int EventClient::Unsubscribe(const std::string& channel) {
    if (!IsConnected()) {
        return -107;
    }
    bool immediate;
    {
        // The scope ends the lock before the exchange below, whose reply is delivered under this
        // same mutex.
        std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
        // The reply closures are not subscriptions.
        bool meta = channel == kSubscribeHeader || channel == kUnsubscribeHeader;
        immediate = !meta && remote_event_handlers.count(channel) > 0;
        if (!immediate && remote_event_handlers_for_deferral.count(channel) == 0) {
            return -22;
        }
    }
    return immediate ? unsubscribeEventHandler(channel) : unsubscribeDeferredEventHandler(channel);
}

int EventClient::getActiveNondeferredSubscriptionCount() {
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    // Leaves out the two reply closures: three entries mean one subscription. This holds only
    // while they are installed; an empty map gives -2.
    return static_cast<int>(remote_event_handlers.size()) - 2;
}

void EventClient::deleteEventHandlers() {
    remote_event_handlers.clear();
    remote_event_handlers_for_deferral.clear();
}

// Passes sequence 0 when the message has no numeric one, and drops the message silently when the
// payload is missing or does not unpack.
void EventClient::SubscriptionCallbackClosure::ExecuteCallback(EventClient* client, cJSON* message) {
    cJSON* sequenceItem = cJSON_GetObjectItemCaseSensitive(message, "sequence");
    int sequence = cJSON_IsNumber(sequenceItem) ? sequenceItem->valueint : 0;
    cJSON* payload = cJSON_GetObjectItemCaseSensitive(message, "payload");
    if (payload == nullptr) {
        return;
    }
    KelvaneDataTypeBase* built = nullptr;
    if (dataTypeFactory->Unpackage(payload, &built) != 0) {
        return;
    }
    // Takes ownership before the callback is tested, so the object is freed even when the callback
    // is empty.
    std::unique_ptr<KelvaneDataTypeBase> object(built);
    if (callback) {
        callback(client, object.get(), sequence, arguments);
    }
}

// A full queue drops the newest message and keeps the older ones.
void EventClient::queueDeferred(const std::string& channel, cJSON* message) {
    if (deferred_event_handler_queue.size() >= MAX_DEFERRED_EVENT_HANDLER_QUEUE_SIZE) {
        KLOG_CRITICAL("++++ Kelvane::EventClient named {} ++++ Deferred event handler queue is full! Pub/sub messages "
                      "are dropped and data lost!",
                      name);
        return;
    }
    // The copy is needed because rx_handler frees its message at the end of the loop pass. If
    // memory runs out the entry holds null, which the draining loop skips.
    deferred_event_handler_queue.push_back(DeferredEntry{channel, CJsonPtr(cJSON_Duplicate(message, 1))});
    // Equality logs this once per climb: going from 63 to 64 reports, 65 does not, and draining
    // below 64 and refilling reports again.
    if (deferred_event_handler_queue.size() == HALF_MAX_DEFERRED_EVENT_HANDLER_QUEUE_SIZE) {
        KLOG_CRITICAL("++++ Kelvane::EventClient named {} ++++ Deferred event handler queue is half full.", name);
    }
}

void EventClient::rx_handler() {
    pthread_setname_np(pthread_self(), "bus-rx");
    // The extra byte leaves room for the terminating zero that cJSON_Parse relies on.
    std::unique_ptr<char[]> buffer(new char[kMaxBusMessageSize + 1]);
    const int fd = unix_fd;
    for (;;) {
        ssize_t n = receiveBusPacket(fd, buffer.get());
        if (n == -EMSGSIZE) {
            KLOG_ERROR("EventClient {} received a packet longer than {} bytes; it is dropped", name,
                       kMaxBusMessageSize);
            continue;
        }
        // Zero means the stream has ended, either by the broker or by the shutdown in Disconnect;
        // an error other than an oversized packet ends the loop too.
        if (n <= 0) {
            break;
        }
        CJsonPtr message(cJSON_Parse(buffer.get()));
        if (!message) {
            continue;
        }
        cJSON* headerItem = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
        // A header that is not a string has no valuestring to build the name from.
        if (headerItem != nullptr && !cJSON_IsString(headerItem)) {
            continue;
        }
        const std::string header = headerItem != nullptr ? headerItem->valuestring : "";
        // Held while the handler runs, so a slow immediate handler delays both reception and every
        // call that changes subscriptions.
        std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
        if (auto immediate = remote_event_handlers.find(header); immediate != remote_event_handlers.end()) {
            immediate->second->ExecuteCallback(this, message.get());
        } else if (remote_event_handlers_for_deferral.count(header) > 0) {
            queueDeferred(header, message.get());
        }
    }
    // The descriptor stays open (and IsConnected true) until the owner calls Disconnect.
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    deleteEventHandlers();
}

// Holds the handler mutex for the whole run, so the receive thread cannot add entries meanwhile
// and the loop handles at most what was queued at the start. Long runs therefore stall reception,
// which the timeout limits.
int EventClient::ExecuteDeferredEventHandlers(long timeout_ms) {
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    const auto start = std::chrono::steady_clock::now();
    while (!deferred_event_handler_queue.empty()) {
        DeferredEntry entry = std::move(deferred_event_handler_queue.front());
        deferred_event_handler_queue.pop_front();
        auto closure = remote_event_handlers_for_deferral.find(entry.channel);
        if (closure != remote_event_handlers_for_deferral.end() && entry.message) {
            closure->second->ExecuteCallback(this, entry.message.get());
        }
        // Checked between messages, never during one: with a limit of 10 ms and handlers of 4 ms
        // each, three run and the loop stops at about 12 ms. The rest stays queued for the next
        // call.
        if (timeout_ms > 0) {
            auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            if (elapsed.count() >= timeout_ms) {
                break;
            }
        }
    }
    return 0;
}

int EventClient::waitForRequestResponse(std::atomic<bool>& flag, int timeout) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (flag.load()) {
            return 0;
        }
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Widened before multiplying, since 3,000,000 s in milliseconds would overflow a 32-bit
        // int. The flag is read again in case it was set after the check above.
        if (timeout > 0 && elapsed.count() >= static_cast<long long>(timeout) * 1000) {
            return flag.load() ? 0 : -110;
        }
        std::this_thread::sleep_for(mRequestPollPeriod);
    }
}

}  // namespace Kelvane
