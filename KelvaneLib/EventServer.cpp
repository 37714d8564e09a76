/*
 * Runs the broker of a local message bus: it accepts clients on a socket and forwards each
 * published message to the subscribers of its channel. One listener thread accepts, and one thread
 * per client receives packets and passes them to dispatch, which picks a handler by the message's
 * header. Subscribing adds a channel to that same handler table. The handler mutex covers the
 * table, the subscriber indexes, the loss log and the print buffer. Stop ends the listener first
 * and then the clients one by one, through a handshake under the exit mutex.
 */
#include "EventServer.h"

#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "BusSocket.h"
#include "KelvaneErrorLog.h"

namespace Kelvane {
namespace {

constexpr int kListenBacklog = 5;

std::string errorText(int error) { return std::error_code(error, std::generic_category()).message(); }

// The broker's start-up errors go to standard error in the system's fixed form.
#define SERVER_ERROR_LINE(code, ...)                                                                      \
    do {                                                                                                  \
        std::fprintf(stderr, "ERROR (%d) @ %s.%d-> ", static_cast<int>(code),                            \
                     ::Kelvane::detail::baseName(__FILE__), __LINE__);                                    \
        std::fprintf(stderr, __VA_ARGS__);                                                                \
        std::fputc('\n', stderr);                                                                         \
    } while (0)

// Gives null when the member is missing or not a string. The text belongs to the JSON object and
// lives only as long as it does.
const char* stringMember(cJSON* object, const char* key) {
    cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    return cJSON_IsString(item) ? item->valuestring : nullptr;
}

// Asks for a send buffer that holds a burst of forwards. SO_SNDBUFFORCE passes the system's
// ceiling when the broker may (it runs as root on the device); otherwise the kernel caps it.
int growSendBuffer(int fd) {
    int wanted = EventServer::kClientSendBufferBytes;
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &wanted, sizeof(wanted)) != 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &wanted, sizeof(wanted));
    }
    // Stays 0 if the query fails, which the listener then reports as a buffer that is too small.
    int granted = 0;
    socklen_t size = sizeof(granted);
    ::getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &granted, &size);
    return granted;
}

}  // namespace

EventServer::EventServer() : mPrintBuffer(new char[kBusPrintBufferSize]) {
    // The two requests of the bus itself sit in the same table as the channels, so dispatch needs
    // no special case for them.
    remote_event_handler[kSubscribeHeader] = &EventServer::meta_subscribeHandler;
    remote_event_handler[kUnsubscribeHeader] = &EventServer::meta_unsubscribeHandler;
}

EventServer::~EventServer() {
    // Destroying a joinable thread ends the process; a host that forgot Stop gets one here.
    if (IsStarted() || listener_thread.joinable() || !remote_listener_list.empty() ||
        !disconnected_handlers.empty()) {
        Stop();
    }
}

void EventServer::setClock(DeliveryLossLog::Clock clock) {
    // Forwards use the loss log under this mutex, so its clock may change only while none is
    // running.
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    mLossLog.setClock(std::move(clock));
}

// The listener and client threads read the hooks without a lock, so install and uninstall them
// only while the server is stopped. Installing over an existing hook replaces it. A null handler
// is refused with -22 because null marks an empty hook.
int EventServer::install(Hook& hook, remoteEventHandler handler, void* arguments) {
    if (handler == nullptr) {
        return -22;
    }
    hook.handler = handler;
    hook.arguments = arguments;
    return 0;
}

int EventServer::uninstall(Hook& hook) {
    if (hook.handler == nullptr) {
        return -114;
    }
    hook = Hook{};
    return 0;
}

int EventServer::install_OnSubscribe(remoteEventHandler h, void* a) { return install(onSubscribeHandler, h, a); }
int EventServer::install_OnUnsubscribe(remoteEventHandler h, void* a) { return install(onUnsubscribeHandler, h, a); }
int EventServer::install_OnConnect(remoteEventHandler h, void* a) { return install(onConnectHandler, h, a); }
int EventServer::install_OnDisconnect(remoteEventHandler h, void* a) { return install(onDisconnectHandler, h, a); }
int EventServer::uninstall_OnSubscribe() { return uninstall(onSubscribeHandler); }
int EventServer::uninstall_OnUnsubscribe() { return uninstall(onUnsubscribeHandler); }
int EventServer::uninstall_OnConnect() { return uninstall(onConnectHandler); }
int EventServer::uninstall_OnDisconnect() { return uninstall(onDisconnectHandler); }

int EventServer::Start(const std::string& path) {
    // The second test catches a listener that an earlier Stop gave up waiting for: assigning a new
    // thread over a joinable one would end the process.
    if (IsStarted() || listener_thread.joinable()) {
        return -1;
    }
    switch (pathKind(path)) {
        case PathKind::Missing:
            break;
        case PathKind::Socket: {
            // A socket file outlives its broker, so only a connection attempt tells a live one
            // from a leftover. If somebody answers, the path is taken and Start gives -98.
            int probe = connectBusSocket(path);
            if (probe >= 0) {
                ::close(probe);
                return -98;
            }
            if (probe == -EADDRINUSE) {
                return -98;
            }
            if (probe != -ECONNREFUSED) {
                // Not a socket nobody listens on (e.g. a stream socket someone serves, or no
                // permission): nothing here is ours to remove.
                SERVER_ERROR_LINE(probe, "Could not probe the socket '%s': [%d] %s", path.c_str(), -probe,
                                  errorText(-probe).c_str());
                return -1;
            }
            ::unlink(path.c_str());  // a stale socket: its broker is gone
            break;
        }
        default:
            // A mistyped path must not cost someone a file.
            SERVER_ERROR_LINE(-EEXIST, "'%s' exists and is not a socket; it is left in place.", path.c_str());
            return -1;
    }

    // Owns the descriptor until the listener thread runs, so that every early return below closes
    // it.
    UniqueFd listening(openBusSocket());
    if (!listening.valid()) {
        // Without a valid descriptor the holder carries the negative error code, and release()
        // hands it out for the message.
        int rc = listening.release();
        SERVER_ERROR_LINE(rc, "An error occurred while binding the local socket: [%d] %s", -rc,
                          errorText(-rc).c_str());
        return -1;
    }
    // A failed bind has created no file, so nothing is unlinked here, unlike in the failures
    // further down.
    if (int rc = bindBusSocket(listening.get(), path); rc < 0) {
        SERVER_ERROR_LINE(rc, "An error occurred while binding the local socket: [%d] %s", -rc,
                          errorText(-rc).c_str());
        return -1;
    }
    if (::listen(listening.get(), kListenBacklog) != 0) {
        int rc = -errno;
        SERVER_ERROR_LINE(rc, "An error occurred while binding the local socket: [%d] %s", -rc,
                          errorText(-rc).c_str());
        ::unlink(path.c_str());
        return -1;
    }
    {
        // Clears what a Stop that timed out may have left behind, so that no new thread takes
        // itself for the one told to end.
        std::lock_guard<std::mutex> lock(exit_mutex);
        thread_exiting = false;
        exit_target = std::thread::id();
    }
    // Must be set before the thread starts, because connectionListener reads it as its first step.
    s_local = listening.get();
    try {
        listener_thread = std::thread(&EventServer::connectionListener, this);
    } catch (const std::system_error& e) {
        SERVER_ERROR_LINE(-e.code().value(),
                          "An error occurred while spawning the listener thread for %s interface.", path.c_str());
        s_local = -1;
        ::unlink(path.c_str());
        // This failure comes back as the system's positive error number, while the other failures
        // of Start are negative.
        return e.code().value();
    }
    // From here on the descriptor is closed by Stop, not by this scope.
    listening.release();
    socketName = path;
    return 0;
}

void EventServer::connectionListener() {
    pthread_setname_np(pthread_self(), "bus-listener");
    // A private copy, since Stop sets s_local to -1 while this thread may still be accepting.
    const int listenFd = s_local;
    bool warnedAboutBuffer = false;
    for (;;) {
        int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Stop shuts the listening socket down, which makes accept4 fail with EINVAL; this is
            // the normal way out of the loop. Other errors, such as an interrupted call, lead to
            // another attempt.
            if (errno == EINVAL || errno == EBADF) {
                break;
            }
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory: do not spin while it lasts.
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            continue;
        }
        int granted = growSendBuffer(fd);
        if (granted < kClientSendBufferBytes && !warnedAboutBuffer) {
            warnedAboutBuffer = true;
            KLOG_WARN("Client sockets get a send buffer of {} bytes, less than the {} asked for", granted,
                      kClientSendBufferBytes);
        }

        std::deque<std::thread> finished;
        {
            // The connect hook runs on this thread with the list mutex held. It must not call
            // Stop, which would wait for this very thread.
            std::lock_guard<std::mutex> lock(remote_listener_list_mutex);
            try {
                remote_listener_list.emplace(fd, std::thread(&EventServer::rx_handler, this, fd));
                if (onConnectHandler.handler != nullptr) {
                    onConnectHandler.handler(this, fd, "", -1, nullptr, onConnectHandler.arguments);
                }
            } catch (const std::system_error& e) {
                SERVER_ERROR_LINE(e.code().value(), "Could not spawn a thread to handle rx packets for server '%s'",
                                  socketName.c_str());
                ::close(fd);
            }
            // A client thread cannot join itself, so endClient leaves its thread object here and
            // the next connection collects it. The joins happen after the lock is released, since
            // a finishing thread may still be busy in its disconnect hook.
            finished.swap(disconnected_handlers);
        }
        for (auto& thread : finished) {
            thread.join();
        }
    }
    // Stop holds this mutex from naming its target until it waits, so the notification cannot come
    // too early and be missed.
    std::lock_guard<std::mutex> lock(exit_mutex);
    if (exit_target.load() == std::this_thread::get_id()) {
        thread_exiting = false;
        exit_cond.notify_all();
    }
}

void EventServer::rx_handler(int fd) {
    pthread_setname_np(pthread_self(), "bus-client");
    {
        // The listener holds this lock until the client is recorded and OnConnect has run, so
        // no message of the client is handled before its connect hook.
        std::lock_guard<std::mutex> lock(remote_listener_list_mutex);
    }
    // One byte more than the largest packet, for the zero that ends the text dispatch parses.
    std::unique_ptr<char[]> buffer(new char[kMaxBusMessageSize + 1]);
    const auto self = std::this_thread::get_id();
    while (!(thread_exiting && exit_target.load() == self)) {
        ssize_t n = handleClientPacket(fd, buffer.get());
        // An overlong packet costs the client only that packet. Zero, which means the connection
        // has ended, and every other error end the client.
        if (n <= 0 && n != -EMSGSIZE) {
            break;
        }
    }
    endClient(fd);
}

ssize_t EventServer::handleClientPacket(int fd, char* buffer) {
    ssize_t n = receiveBusPacket(fd, buffer);
    if (n == -EMSGSIZE) {
        KLOG_ERROR("Client {} sent a packet longer than {} bytes; it is dropped", fd, kMaxBusMessageSize);
    } else if (n > 0) {
        dispatch(fd, buffer);
    }
    // The result is that of the receive alone: a message that dispatch rejects does not disconnect
    // its sender.
    return n;
}

// Drops without an answer whatever is not JSON, has a header that is not a string, lacks a payload
// or names a channel nobody subscribes to. A missing header counts as an empty one.
void EventServer::dispatch(int fd, char* text) {
    CJsonPtr message(cJSON_Parse(text));
    if (!message) {
        return;
    }
    cJSON* headerItem = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
    if (headerItem != nullptr && !cJSON_IsString(headerItem)) {
        return;
    }
    cJSON* payload = cJSON_GetObjectItemCaseSensitive(message.get(), "payload");
    if (payload == nullptr) {
        return;
    }
    const std::string header = headerItem != nullptr ? headerItem->valuestring : "";

    // Held for the whole handler call, so the broker handles one message at a time, whichever
    // client thread it came from.
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    auto found = remote_event_handler.find(header);
    if (found == remote_event_handler.end()) {
        return;
    }
    // Taken after the lookup, so dropped messages use up no number.
    int sequence = sequenceID.fetch_add(1);
    found->second(this, fd, header, sequence, payload, nullptr);
}

void EventServer::endClient(int fd) {
    uint64_t dropped = 0;
    {
        // Takes the locks in the order exit, list, handler; Stop also takes exit before list, and
        // reversing either could deadlock. All three are held while the descriptor is closed,
        // because the system may hand its number to a new client at once. That client is not
        // recorded, and no forward is sent to the number, until the old entries are gone.
        std::lock_guard<std::mutex> exitLock(exit_mutex);
        std::lock_guard<std::mutex> listLock(remote_listener_list_mutex);
        std::lock_guard<std::mutex> handlerLock(remote_event_handler_mutex);
        ::close(fd);
        unsubscribeAll(fd);
        dropped = mLossLog.forget(fd);
        auto entry = remote_listener_list.find(fd);
        if (entry != remote_listener_list.end()) {
            disconnected_handlers.push_back(std::move(entry->second));
            remote_listener_list.erase(entry);
        }
        // Reported only after the client has left the list, so Stop finds another client, or none,
        // on its next round.
        if (thread_exiting && exit_target.load() == std::this_thread::get_id()) {
            thread_exiting = false;
            exit_cond.notify_all();
        }
    }
    if (dropped > 0) {
        KLOG_WARN("Client {} lost {} messages it could not take", fd, dropped);
    }
    // Runs without any of the locks and after the close, so fd merely identifies the client that
    // left; a new connection may already have the same number. Stop joins this thread and so waits
    // for the hook too.
    if (onDisconnectHandler.handler != nullptr) {
        onDisconnectHandler.handler(this, fd, "", -1, nullptr, onDisconnectHandler.arguments);
    }
}

// Call with the exit mutex locked. The wait releases it, which lets the target thread in to clear
// the flag, and the condition guards against spurious wake-ups. False means that the time ran out.
bool EventServer::waitForStopTarget(std::unique_lock<std::mutex>& lock) {
    return exit_cond.wait_for(lock, mStopTimeout, [this] { return !thread_exiting; });
}

int EventServer::Stop() {
    if (!IsStarted()) {
        // A server that is not listening may still have threads left from a Stop that timed out;
        // calling Stop again goes on with those. Only when there are none is the result -107.
        if (!listener_thread.joinable() && remote_listener_list.empty() && disconnected_handlers.empty()) {
            return -107;
        }
    } else {
        std::unique_lock<std::mutex> lock(exit_mutex);
        // The target is set before the flag because client loops read both without this mutex,
        // flag first; the other order could pair a raised flag with the previous target.
        exit_target = listener_thread.get_id();
        thread_exiting = true;
        const int listenFd = s_local;
        if (::shutdown(listenFd, SHUT_RDWR) != 0) {
            // The listener was not woken, so the flag is withdrawn and the server stays started.
            thread_exiting = false;
            return -114;
        }
        s_local = -1;
        if (pathKind(socketName) == PathKind::Socket) {
            ::unlink(socketName.c_str());
        }
        bool ended = waitForStopTarget(lock);
        lock.unlock();
        if (!ended) {
            // The listener still uses the descriptor; closing it now could hand its number to
            // another open. It stays until the process ends.
            return -110;
        }
        listener_thread.join();
        ::close(listenFd);
    }
    // Still joinable only if an earlier Stop timed out. This join has no time limit.
    if (listener_thread.joinable()) {
        listener_thread.join();
    }

    // Starts after the listener has ended, so no new clients can appear. Each client gets the full
    // timeout for itself, and the first to exceed it ends Stop with -110.
    for (;;) {
        std::unique_lock<std::mutex> lock(exit_mutex);
        {
            std::lock_guard<std::mutex> listLock(remote_listener_list_mutex);
            if (remote_listener_list.empty()) {
                break;
            }
            // A listed thread has yet to pass the locked part of endClient, which needs the exit
            // mutex held here. It will therefore see itself as the target and answer.
            auto& [fd, thread] = *remote_listener_list.begin();
            exit_target = thread.get_id();
            thread_exiting = true;
            // The client's thread closes fd only under the exit mutex, which is held here.
            ::shutdown(fd, SHUT_RDWR);
        }
        if (!waitForStopTarget(lock)) {
            return -110;
        }
        lock.unlock();
        std::deque<std::thread> finished;
        {
            std::lock_guard<std::mutex> listLock(remote_listener_list_mutex);
            finished.swap(disconnected_handlers);
        }
        for (auto& thread : finished) {
            thread.join();
        }
    }

    // Collects clients that left by themselves and were in the list no longer when the loop
    // looked.
    std::deque<std::thread> finished;
    {
        std::lock_guard<std::mutex> listLock(remote_listener_list_mutex);
        finished.swap(disconnected_handlers);
    }
    for (auto& thread : finished) {
        thread.join();
    }
    return 0;
}

// Gives 0 when everything was sent, a negative error number on failure, or the positive count of a
// partial send. It uses the loss log, so callers hold the handler mutex.
int EventServer::writeDataToSocket(int fd, const char* data, size_t length) {
    if (length > kMaxBusMessageSize) {
        length = kMaxBusMessageSize;
    }
    // MSG_DONTWAIT makes a client that does not read lose messages instead of holding up the
    // broker, which sends under the handler mutex. MSG_NOSIGNAL turns a vanished peer into an
    // error rather than a SIGPIPE that could end the process.
    ssize_t sent = ::send(fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL | MSG_EOR);
    if (sent < 0) {
        int error = errno;
        // The loss log decides whether this loss gets a line of its own; endClient reports the
        // total.
        if (mLossLog.lost(fd)) {
            KLOG_ERROR(
                "Inside EventServer::writeDataToSocket() failed to send() to socket. Data is lost! Errno {}: {}",
                error, errorText(error));
        }
        return -error;
    }
    if (static_cast<size_t>(sent) < length) {
        if (mLossLog.lost(fd)) {
            KLOG_ERROR("Inside EventServer::writeDataToSocket() only sent {} bytes to socket, expected {} bytes. "
                       "Data is lost!",
                       sent, length);
        }
        return static_cast<int>(sent);
    }
    mLossLog.delivered(fd);
    return 0;
}

size_t EventServer::channelCount() {
    std::lock_guard<std::mutex> lock(remote_event_handler_mutex);
    // Counts channels with at least one subscriber, since a channel is removed along with its last
    // one.
    return remote_subscriber_list.size();
}

// Call with the handler mutex held. Two indexes must agree: the channels of each client and the
// clients of each channel. Repeating a subscription changes nothing and succeeds, even for a
// client at its limit, because only new names are counted.
bool EventServer::subscribe(int fd, const std::string& channel) {
    ClientChannels& client = mClientChannels[fd];
    if (client.channels.count(channel) == 0) {
        if (client.channels.size() >= kMaxChannelsPerClient) {
            // A client past the limit is most likely making names up in a loop: one line tells,
            // so that it cannot rotate the log away.
            if (!client.refusalLogged) {
                client.refusalLogged = true;
                KLOG_ERROR("Client {} holds {} channels, the most one client may; its subscription to '{}' is "
                           "refused (later refusals to it are not logged)",
                           fd, client.channels.size(), channel);
            }
            return false;
        }
        client.channels.insert(channel);
    }
    remote_subscriber_list[channel].insert(fd);
    // Makes the channel's name a header that dispatch can find; until then messages to it are
    // dropped.
    remote_event_handler[channel] = &EventServer::subscriptionHandler;
    return true;
}

bool EventServer::removeSubscriber(SubscriberList::iterator subscribers, int fd) {
    const bool was = subscribers->second.erase(fd) > 0;
    if (subscribers->second.empty()) {
        // Forwarding runs under the handler mutex, as this does: no forward is on its way to it.
        remote_event_handler.erase(subscribers->first);
        // Must come after the erase above, which reads the name out of this entry. The caller's
        // iterator is invalid from here on.
        remote_subscriber_list.erase(subscribers);
    }
    return was;
}

bool EventServer::unsubscribe(int fd, const std::string& channel) {
    auto subscribers = remote_subscriber_list.find(channel);
    if (subscribers == remote_subscriber_list.end()) {
        // False means that the channel has no subscribers at all; a client that was not among them
        // still gets true.
        return false;
    }
    if (removeSubscriber(subscribers, fd)) {
        auto client = mClientChannels.find(fd);
        if (client != mClientChannels.end()) {
            // The client's record stays even when its last channel goes, and with it the note that
            // a refusal was logged.
            client->second.channels.erase(channel);
        }
    }
    return true;
}

void EventServer::unsubscribeAll(int fd) {
    auto client = mClientChannels.find(fd);
    if (client == mClientChannels.end()) {
        return;
    }
    // Calls removeSubscriber rather than unsubscribe, which would erase from the very set this
    // loop walks through.
    for (const std::string& channel : client->second.channels) {
        auto subscribers = remote_subscriber_list.find(channel);
        if (subscribers != remote_subscriber_list.end()) {
            removeSubscriber(subscribers, fd);
        }
    }
    mClientChannels.erase(client);
}

int EventServer::replyToSubscription(int fd, const char* header, bool success, const char* channel,
                                     int sequence, const Hook& hook) {
    CJsonPtr reply(cJSON_CreateObject());
    if (!reply || cJSON_AddStringToObject(reply.get(), "header", header) == nullptr ||
        cJSON_AddBoolToObject(reply.get(), "success", success) == nullptr ||
        cJSON_AddStringToObject(reply.get(), "channel", channel) == nullptr) {
        return -12;
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(reply.get()), cJSON_free);
    if (!text) {
        return -12;
    }
    int rc = writeDataToSocket(fd, text.get(), std::strlen(text.get()));
    // Skipped when the reply could not be sent whole, although the subscription itself stands. The
    // hook runs under the handler mutex, so it must not call channelCount or setClock, and the
    // reply it receives is freed after the call.
    if (rc == 0 && hook.handler != nullptr) {
        // The reply, not the request: the hook tells a subscription refused from one made.
        hook.handler(this, fd, header, sequence, reply.get(), hook.arguments);
    }
    return rc;
}

int EventServer::meta_subscribeHandler(void* server, int fd, const std::string& header, int sequence, cJSON* payload,
                                       void*) {
    auto* self = static_cast<EventServer*>(server);
    const char* channel = cJSON_IsObject(payload) ? stringMember(payload, "channel") : nullptr;
    if (channel == nullptr) {
        return -22;
    }
    // An invalid name never reaches subscribe but is still answered, with success false. Only a
    // request without a channel text gets no reply.
    const bool success = isValidChannelName(channel) && self->subscribe(fd, channel);
    return self->replyToSubscription(fd, header.c_str(), success, channel, sequence,
                                     self->onSubscribeHandler);
}

int EventServer::meta_unsubscribeHandler(void* server, int fd, const std::string& header, int sequence,
                                         cJSON* payload, void*) {
    auto* self = static_cast<EventServer*>(server);
    const char* channel = cJSON_IsObject(payload) ? stringMember(payload, "channel") : nullptr;
    if (channel == nullptr) {
        return -22;
    }
    const bool success = isValidChannelName(channel) && self->unsubscribe(fd, channel);
    return self->replyToSubscription(fd, header.c_str(), success, channel, sequence,
                                     self->onUnsubscribeHandler);
}

// Runs under the handler mutex taken in dispatch. The sender is not singled out, so a client
// subscribed to the channel it publishes on receives its own message.
int EventServer::subscriptionHandler(void* server, int, const std::string& header, int sequence, cJSON* payload,
                                     void*) {
    auto* self = static_cast<EventServer*>(server);
    auto subscribers = self->remote_subscriber_list.find(header);
    if (subscribers == self->remote_subscriber_list.end() || subscribers->second.empty()) {
        return 0;
    }
    // The payload joins the forward by reference: printed in place, never copied. The number
    // goes in as text: cJSON prints numbers through printf and a re-parse, which costs more
    // than the rest of the forward.
    char sequenceText[8];
    std::snprintf(sequenceText, sizeof(sequenceText), "%d", sequence);
    CJsonPtr forward(cJSON_CreateObject());
    if (!forward || cJSON_AddStringToObject(forward.get(), "header", header.c_str()) == nullptr ||
        cJSON_AddRawToObject(forward.get(), "sequence", sequenceText) == nullptr ||
        !cJSON_AddItemReferenceToObject(forward.get(), "payload", payload)) {
        KLOG_ERROR("Inside EventServer::subscriptionHandler() no memory for the forward on channel '{}'. Data is lost!",
                   header);
        return 0;
    }
    // Printed once into the shared buffer and sent from there to every subscriber; the handler
    // mutex keeps other forwards out of it meanwhile.
    int length = printBusMessage(forward.get(), self->mPrintBuffer.get());
    if (length < 0) {
        KLOG_ERROR("Inside EventServer::subscriptionHandler() the forward on channel '{}' is longer than {} bytes. "
                   "Data is lost!",
                   header, kMaxBusMessageSize);
        return 0;
    }
    // The result of each send is ignored, so one client's failure does not keep the message from
    // the rest.
    for (int fd : subscribers->second) {
        self->writeDataToSocket(fd, self->mPrintBuffer.get(), static_cast<size_t>(length));
    }
    return 0;
}

}  // namespace Kelvane
