// The cloud stand-in as a program, for people and for program-level tests:
//   cloud_peer [--port N] [--tls CERT KEY] [--key SIGNING_KEY] [--require-auth]
// It prints "listening on <base URL>" and then one line per request received:
// <method> <path> auth=<Authorization> body=<body on one line>. Ctrl-C or SIGTERM stops it.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "CloudPeer.h"

namespace {
std::atomic<bool> gRunning{true};
void onSignal(int) { gRunning = false; }
}  // namespace

int main(int argc, char** argv) {
    Kelvane::test::CloudPeer::Options options;
    uint16_t port = 0;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc) {
            port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (arg == "--tls" && i + 2 < argc) {
            options.certificatePath = argv[++i];
            options.keyPath = argv[++i];
        } else if (arg == "--key" && i + 1 < argc) {
            options.signingKey = argv[++i];
        } else if (arg == "--require-auth") {
            options.requireKnownCredentials = true;
        } else {
            std::fprintf(stderr, "usage: %s [--port N] [--tls CERT KEY] [--key SIGNING_KEY] [--require-auth]\n",
                         argv[0]);
            return 2;
        }
    }
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    Kelvane::test::CloudPeer peer(options);
    if (!peer.start(port)) {
        return 1;
    }
    std::printf("listening on %s\n", peer.baseUrl().c_str());
    std::fflush(stdout);
    size_t printed = 0;
    while (gRunning) {
        auto requests = peer.requests();
        for (; printed < requests.size(); ++printed) {
            std::string body = requests[printed].body;
            for (char& c : body) {
                if (c == '\n' || c == '\r') c = ' ';
            }
            std::printf("%s %s auth=%s body=%s\n", requests[printed].method.c_str(), requests[printed].path.c_str(),
                        requests[printed].authorization.c_str(), body.c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    peer.stop();
    return 0;
}
