#include "BrokerHooks.h"

#include <cstdio>

#include "KelvaneErrorLog.h"

namespace Kelvane::server {
namespace {

bool printsActivity() { return KelvaneErrorLog::gVerbosity > 1; }

const char* channelOf(cJSON* payload) {
    cJSON* channel = cJSON_GetObjectItemCaseSensitive(payload, "channel");
    return cJSON_IsString(channel) ? channel->valuestring : nullptr;
}

int onSubscribe(void*, int fd, const std::string&, int, cJSON* payload, void*) {
    if (const char* channel = channelOf(payload)) {
        if (KelvaneErrorLog::gRotatingLogger) {
            KLOG_INFO("Client {} subscribed to channel '{}'", fd, channel);
        }
        if (printsActivity()) {
            std::printf("Client %d subscribed to channel '%s'.\n", fd, channel);
            std::fflush(stdout);
        }
    }
    return 0;
}

int onUnsubscribe(void*, int fd, const std::string&, int, cJSON* payload, void*) {
    if (const char* channel = channelOf(payload)) {
        if (KelvaneErrorLog::gRotatingLogger) {
            KLOG_INFO("Client {} unsubscribed to channel '{}'", fd, channel);
        }
        if (printsActivity()) {
            std::printf("Client %d unsubscribed from channel '%s'.\n", fd, channel);
            std::fflush(stdout);
        }
    }
    return 0;
}

int onConnect(void*, int fd, const std::string&, int, cJSON*, void*) {
    if (KelvaneErrorLog::gRotatingLogger) {
        KLOG_INFO("Client {} connected", fd);
    }
    if (printsActivity()) {
        std::printf("Client %d connected.\n", fd);
        std::fflush(stdout);
    }
    return 0;
}

int onDisconnect(void*, int fd, const std::string&, int, cJSON*, void*) {
    if (KelvaneErrorLog::gRotatingLogger) {
        KLOG_INFO("Client {} disconnected", fd);
    }
    if (printsActivity()) {
        std::printf("Client %d disconnected.\n", fd);
        std::fflush(stdout);
    }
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
