// kelvane-bus: watch channels of the bus, or publish one payload on a channel.
//
//   kelvane-bus [-s socket] watch <channel>...            print every forward, one per block
//   kelvane-bus [-s socket] publish <channel> <json>      send one publish
//   kelvane-bus [-s socket] reply <channel> <reply-channel> <json>
//                                                         publish the JSON on the reply channel
//                                                         whenever the channel carries a message
//
// `reply` stands in for a peer outside the system that answers requests, e.g. the system
// monitor's answer to "req_qv_or_virn_config".
//
// It speaks the wire format directly, so it prints forwards exactly as the broker sent them
// and can publish any JSON payload without a payload class.
//
// Exit status: 0 done (watch, reply: stopped by SIGINT/SIGTERM or the broker leaving), 1 the bus
// could not be reached or refused a channel, 2 wrong usage or a payload that is not JSON.

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "BusSocket.h"
#include "BusWire.h"
#include "SystemPaths.h"

namespace {

using Kelvane::CJsonPtr;

volatile sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

int usage() {
    std::fprintf(stderr,
                 "Usage: kelvane-bus [-s socket] watch <channel>...\n"
                 "       kelvane-bus [-s socket] publish <channel> <json payload>\n"
                 "       kelvane-bus [-s socket] reply <channel> <reply channel> <json payload>\n"
                 "The default socket is %s\n",
                 Kelvane::systemPath(Kelvane::kDefaultBusSocketPath).c_str());
    return 2;
}

int sendMessage(int fd, const cJSON* message) {
    char buffer[Kelvane::kBusPrintBufferSize];
    int length = Kelvane::printBusMessage(message, buffer);
    if (length < 0) {
        return length;
    }
    return ::send(fd, buffer, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_EOR) == length ? 0 : -errno;
}

// Waits for the next packet, giving up on a stop signal. Returns its length, or <= 0.
ssize_t nextPacket(int fd, char* buffer) {
    while (!gStop) {
        pollfd pfd{fd, POLLIN, 0};
        int ready = ::poll(&pfd, 1, 200);
        if (ready < 0 && errno != EINTR) {
            return -errno;
        }
        if (ready > 0) {
            return Kelvane::receiveBusPacket(fd, buffer);
        }
    }
    return 0;
}

// Subscribes the channels one by one; forwards that come before a subscription's reply are
// printed when `printEarly`. 0, or the tool's exit status.
int subscribeAll(int fd, const std::vector<std::string>& channels, char* buffer, bool printEarly) {
    for (const auto& channel : channels) {
        CJsonPtr request = Kelvane::makeSubscriptionRequest(Kelvane::kSubscribeHeader, channel);
        if (!request || sendMessage(fd, request.get()) != 0) {
            std::fprintf(stderr, "kelvane-bus: could not send the subscription for '%s'\n", channel.c_str());
            return 1;
        }
        // Forwards of channels subscribed earlier may come before this reply; print them.
        for (;;) {
            ssize_t n = nextPacket(fd, buffer);
            if (n <= 0) {
                return gStop ? 0 : 1;
            }
            CJsonPtr reply(cJSON_Parse(buffer));
            cJSON* header = cJSON_GetObjectItemCaseSensitive(reply.get(), "header");
            if (cJSON_IsString(header) && std::strcmp(header->valuestring, Kelvane::kSubscribeHeader) == 0) {
                if (!cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(reply.get(), "success"))) {
                    std::fprintf(stderr, "kelvane-bus: the broker refused the channel '%s'\n", channel.c_str());
                    return 1;
                }
                break;
            }
            if (printEarly) {
                std::printf("%s\n", buffer);
                std::fflush(stdout);
            }
        }
    }
    return 0;
}

int watch(int fd, const std::vector<std::string>& channels) {
    std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);
    if (int status = subscribeAll(fd, channels, buffer.get(), true); status != 0 || gStop) {
        return status;
    }
    std::fprintf(stderr, "kelvane-bus: watching %zu channel(s)\n", channels.size());
    for (;;) {
        ssize_t n = nextPacket(fd, buffer.get());
        if (n == -EMSGSIZE) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        std::printf("%s\n", buffer.get());
        std::fflush(stdout);
    }
}

bool isJson(const std::string& json) {
    CJsonPtr parsed(cJSON_Parse(json.c_str()));
    if (!parsed) {
        std::fprintf(stderr, "kelvane-bus: the payload is not JSON: %s\n", json.c_str());
        return false;
    }
    return true;
}

int publish(int fd, const std::string& channel, const std::string& json) {
    cJSON* payload = cJSON_Parse(json.c_str());
    if (payload == nullptr) {
        std::fprintf(stderr, "kelvane-bus: the payload is not JSON: %s\n", json.c_str());
        return 2;
    }
    CJsonPtr message = Kelvane::makePublish(channel, payload);
    int rc = message ? sendMessage(fd, message.get()) : -ENOMEM;
    if (rc != 0) {
        std::fprintf(stderr, "kelvane-bus: could not publish on '%s': %s\n", channel.c_str(), std::strerror(-rc));
        return 1;
    }
    return 0;
}

// Answers every forward of `channel` with one publish of the JSON on `replyChannel`, until a
// stop signal or the broker leaving.
int reply(int fd, const std::string& channel, const std::string& replyChannel, const std::string& json) {
    std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);
    if (int status = subscribeAll(fd, {channel}, buffer.get(), false); status != 0 || gStop) {
        return status;
    }
    std::fprintf(stderr, "kelvane-bus: answering %s on %s\n", channel.c_str(), replyChannel.c_str());
    for (;;) {
        ssize_t n = nextPacket(fd, buffer.get());
        if (n == -EMSGSIZE) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        CJsonPtr forward(cJSON_Parse(buffer.get()));
        cJSON* header = cJSON_GetObjectItemCaseSensitive(forward.get(), "header");
        if (!cJSON_IsString(header) || channel != header->valuestring) {
            continue;  // a late reply of the broker, not a message of the channel
        }
        if (int status = publish(fd, replyChannel, json); status != 0) {
            return status;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath = Kelvane::systemPath(Kelvane::kDefaultBusSocketPath);
    int option;
    while ((option = ::getopt(argc, argv, "+s:")) != -1) {
        if (option != 's') {
            return usage();
        }
        socketPath = optarg;
    }
    std::vector<std::string> words(argv + optind, argv + argc);
    const std::string command = words.empty() ? "" : words[0];
    if ((command == "watch" && words.size() < 2) || (command == "publish" && words.size() != 3) ||
        (command == "reply" && words.size() != 4) || (command != "watch" && command != "publish" && command != "reply")) {
        return usage();
    }
    const size_t channelsEnd = command == "watch" ? words.size() : command == "reply" ? 3 : 2;
    for (size_t i = 1; i < channelsEnd; ++i) {
        if (!Kelvane::isValidChannelName(words[i]) || words[i].empty()) {
            std::fprintf(stderr, "kelvane-bus: '%s' is no channel name (letters and '_' only)\n", words[i].c_str());
            return 2;
        }
    }
    if (command == "reply" && !isJson(words[3])) {
        return 2;  // refused before the first request could go unanswered
    }

    Kelvane::UniqueFd fd(Kelvane::connectBusSocket(socketPath));
    if (!fd.valid()) {
        std::fprintf(stderr, "kelvane-bus: cannot reach the bus at %s: %s\n", socketPath.c_str(),
                     std::strerror(-fd.release()));
        return 1;
    }
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onSignal;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);

    if (command == "watch") {
        return watch(fd.get(), std::vector<std::string>(words.begin() + 1, words.end()));
    }
    if (command == "reply") {
        return reply(fd.get(), words[1], words[2], words[3]);
    }
    return publish(fd.get(), words[1], words[2]);
}
