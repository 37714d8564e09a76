// kelvane-bus: watch channels of the bus, publish one payload on a channel, or answer requests
// the way a service outside the system would.
//
//   kelvane-bus [-s socket] watch <channel>...            print every forward, one per block
//   kelvane-bus [-s socket] publish <channel> <json>      send one publish
//   kelvane-bus [-s socket] reply (<request> <channel> <json>)...
//                                                         publish <json> on <channel> each time
//                                                         something arrives on <request>
//   kelvane-bus -h | --help                               this usage, on standard output
//
// `reply` stands in for a peer outside the system that answers requests, e.g. the system
// monitor's answers to "req_qv_or_virn_config" and "process_go_request".
//
// It speaks the wire format directly, so it prints forwards exactly as the broker sent them
// and can publish any JSON payload without a payload class.
//
// Exit status: 0 done (watch, reply: stopped by SIGINT/SIGTERM or the broker leaving; the usage
// asked for), 1 the bus could not be reached or refused a channel, 2 wrong usage or a payload
// that is not JSON.

#include <getopt.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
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

// The usage on `out`: standard output when asked for, standard error after wrong usage.
void printUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: kelvane-bus [-s socket] watch <channel>...\n"
                 "       kelvane-bus [-s socket] publish <channel> <json payload>\n"
                 "       kelvane-bus [-s socket] reply (<request channel> <answer channel> <json payload>)...\n"
                 "       kelvane-bus -h | --help\n"
                 "The default socket is %s\n",
                 Kelvane::systemPath(Kelvane::kDefaultBusSocketPath).c_str());
}

int usage() {
    printUsage(stderr);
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

// Subscribes each channel and waits for the broker's consent. Forwards of channels subscribed
// earlier may come before a reply; each goes to `onForward`. 0, or the exit status to end with.
template <typename OnForward>
int subscribeAll(int fd, const std::vector<std::string>& channels, char* buffer, OnForward onForward) {
    for (const auto& channel : channels) {
        CJsonPtr request = Kelvane::makeSubscriptionRequest(Kelvane::kSubscribeHeader, channel);
        if (!request || sendMessage(fd, request.get()) != 0) {
            std::fprintf(stderr, "kelvane-bus: could not send the subscription for '%s'\n", channel.c_str());
            return 1;
        }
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
            onForward(buffer);
        }
    }
    return 0;
}

void printForward(const char* text) {
    std::printf("%s\n", text);
    std::fflush(stdout);
}

int watch(int fd, const std::vector<std::string>& channels) {
    std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);
    if (int rc = subscribeAll(fd, channels, buffer.get(), printForward); rc != 0 || gStop) {
        return rc;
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

struct Answer {
    std::string channel;
    std::string json;
};

int reply(int fd, const std::vector<std::string>& triples) {
    std::map<std::string, Answer> answers;
    std::vector<std::string> requests;
    for (size_t i = 0; i + 2 < triples.size(); i += 3) {
        CJsonPtr check(cJSON_Parse(triples[i + 2].c_str()));
        if (!check) {
            std::fprintf(stderr, "kelvane-bus: the payload is not JSON: %s\n", triples[i + 2].c_str());
            return 2;
        }
        if (answers.emplace(triples[i], Answer{triples[i + 1], triples[i + 2]}).second) {
            requests.push_back(triples[i]);
        }
    }
    int failed = 0;
    auto answer = [&](const char* text) {
        CJsonPtr message(cJSON_Parse(text));
        const cJSON* header = cJSON_GetObjectItemCaseSensitive(message.get(), "header");
        auto found = cJSON_IsString(header) ? answers.find(header->valuestring) : answers.end();
        if (found == answers.end()) {
            return;
        }
        if (publish(fd, found->second.channel, found->second.json) != 0) {
            failed = 1;
            return;
        }
        std::printf("answered %s on %s\n", found->first.c_str(), found->second.channel.c_str());
        std::fflush(stdout);
    };
    std::unique_ptr<char[]> buffer(new char[Kelvane::kMaxBusMessageSize + 1]);
    if (int rc = subscribeAll(fd, requests, buffer.get(), answer); rc != 0 || gStop) {
        return rc;
    }
    for (const auto& request : requests) {
        std::fprintf(stderr, "kelvane-bus: answering %s on %s\n", request.c_str(), answers[request].channel.c_str());
    }
    while (!failed) {
        ssize_t n = nextPacket(fd, buffer.get());
        if (n == -EMSGSIZE) {
            continue;
        }
        if (n <= 0) {
            return 0;
        }
        answer(buffer.get());
    }
    return failed;
}

}  // namespace

int main(int argc, char** argv) {
    std::string socketPath = Kelvane::systemPath(Kelvane::kDefaultBusSocketPath);
    static const option kLongOptions[] = {{"help", no_argument, nullptr, 'h'}, {nullptr, 0, nullptr, 0}};
    int opt;
    while ((opt = ::getopt_long(argc, argv, "+hs:", kLongOptions, nullptr)) != -1) {
        if (opt == 'h') {
            printUsage(stdout);
            return 0;
        }
        if (opt != 's') {
            return usage();
        }
        socketPath = optarg;
    }
    std::vector<std::string> words(argv + optind, argv + argc);
    const bool isReply = !words.empty() && words[0] == "reply";
    if (words.empty() || (words[0] == "watch" && words.size() < 2) ||
        (words[0] == "publish" && words.size() != 3) || (isReply && (words.size() < 4 || words.size() % 3 != 1)) ||
        (words[0] != "watch" && words[0] != "publish" && !isReply)) {
        return usage();
    }
    for (size_t i = 1; i < (words[0] == "publish" ? 2 : words.size()); ++i) {
        if (isReply && i % 3 == 0) {
            continue;  // a payload
        }
        if (!Kelvane::isValidChannelName(words[i]) || words[i].empty()) {
            std::fprintf(stderr, "kelvane-bus: '%s' is no channel name (letters and '_' only)\n", words[i].c_str());
            return 2;
        }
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

    if (words[0] == "watch") {
        return watch(fd.get(), std::vector<std::string>(words.begin() + 1, words.end()));
    }
    if (isReply) {
        return reply(fd.get(), std::vector<std::string>(words.begin() + 1, words.end()));
    }
    return publish(fd.get(), words[1], words[2]);
}
