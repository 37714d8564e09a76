#include "BrokerHooks.h"

#include <fmt/format.h>

#include <cstdio>
#include <string>

#include "KelvaneErrorLog.h"

namespace Kelvane::server {
namespace {

// Logs the line (when the logger exists) and prints its console form at verbosity 2 and up.
void report(const std::string& logLine, const std::string& consoleLine) {
    if (KelvaneErrorLog::gRotatingLogger) {
        KLOG_INFO("{}", logLine);
    }
    if (KelvaneErrorLog::gVerbosity > 1) {
        std::printf("%s\n", consoleLine.c_str());
        std::fflush(stdout);
    }
}

const char* channelOf(cJSON* payload) {
    cJSON* channel = cJSON_GetObjectItemCaseSensitive(payload, "channel");
    return cJSON_IsString(channel) ? channel->valuestring : nullptr;
}

// The payload is the reply the client was sent; its "success" tells a refusal (a name that is
// no channel, a client holding the most channels it may).
int onSubscribe(void*, int fd, const std::string&, int, cJSON* reply, void*) {
    const char* channel = channelOf(reply);
    if (channel == nullptr) {
        return 0;
    }
    if (cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(reply, "success"))) {
        report(fmt::format("Client {} subscribed to channel '{}'", fd, channel),
               fmt::format("Client {} subscribed to channel '{}'.", fd, channel));
    } else {
        report(fmt::format("Client {} refused a subscription to channel '{}'", fd, channel),
               fmt::format("Client {} refused a subscription to channel '{}'.", fd, channel));
    }
    return 0;
}

int onUnsubscribe(void*, int fd, const std::string&, int, cJSON* payload, void*) {
    if (const char* channel = channelOf(payload)) {
        report(fmt::format("Client {} unsubscribed to channel '{}'", fd, channel),
               fmt::format("Client {} unsubscribed from channel '{}'.", fd, channel));
    }
    return 0;
}

int onConnect(void*, int fd, const std::string&, int, cJSON*, void*) {
    report(fmt::format("Client {} connected", fd), fmt::format("Client {} connected.", fd));
    return 0;
}

int onDisconnect(void*, int fd, const std::string&, int, cJSON*, void*) {
    report(fmt::format("Client {} disconnected", fd), fmt::format("Client {} disconnected.", fd));
    return 0;
}

}  // namespace

void installBrokerHooks(EventServer& server) {
    server.install_OnSubscribe(onSubscribe, nullptr);
    server.install_OnUnsubscribe(onUnsubscribe, nullptr);
    server.install_OnConnect(onConnect, nullptr);
    server.install_OnDisconnect(onDisconnect, nullptr);
}

}  // namespace Kelvane::server
