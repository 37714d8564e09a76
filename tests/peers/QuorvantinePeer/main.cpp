// quorvantine_peer: plays the PC application against a running bridge, by hand or from a script.
//
//   quorvantine_peer [--host H] [--port P] [script]
//
// Prints one line per frame received. Commands, one a line, from the script or standard input:
//   send <type> <hex>   a new-format frame (type and body in hex, body may be empty)
//   old <type> <hex>    an old-format frame
//   expect <type> <s>   wait up to s seconds for a frame of that type; a miss ends with status 1
//   sleep <ms>
//   reset               close with a reset
//   quit
// SIGINT or SIGTERM ends it as a stopped peer: the connection closed, status 0.

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "PcPeer.h"

namespace {

using QuorvantinePeer::Bytes;

volatile std::sig_atomic_t gStopSignalled = 0;
int gStopPipe[2] = {-1, -1};  // written by the stop signal's handler, to end a sleep

void onStopSignal(int) {
    gStopSignalled = 1;
    const char byte = 0;
    (void)!::write(gStopPipe[1], &byte, 1);
}

// Sleeps for `ms`, or less when a stop signal comes.
void sleepUnlessStopped(long ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (int waits = 0; waits < 1000 && !gStopSignalled; ++waits) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return;
        pollfd stop{gStopPipe[0], POLLIN, 0};
        ::poll(&stop, 1, static_cast<int>(std::min<long long>(left, 1000LL * 3600)));
    }
}

bool parseHex(const std::string& text, Bytes& out) {
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != ':') {
            digits += c;
        }
    }
    if (digits.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        char* end = nullptr;
        const std::string pair = digits.substr(i, 2);
        const long value = std::strtol(pair.c_str(), &end, 16);
        if (end != pair.c_str() + 2) {
            return false;
        }
        out.push_back(static_cast<uint8_t>(value));
    }
    return true;
}

void printFrame(const QuorvantinePeer::ReceivedFrame& received) {
    const auto& frame = received.frame;
    std::printf("%s type=0x%02X product=%u length=%zu checksum=%s body=", frame.newFormat ? "new" : "old",
                frame.type, frame.productId, frame.body.size(), frame.checksumGood ? "good" : "BAD");
    for (uint8_t byte : frame.body) {
        std::printf("%02X", byte);
    }
    std::printf("\n");
    std::fflush(stdout);
}

int usage() {
    std::fprintf(stderr, "usage: quorvantine_peer [--host H] [--port P] [script]\n");
    return 2;
}

}  // namespace

int main(int argc, char* argv[]) {
    QuorvantinePeer::PcPeer::Options options;
    std::string script;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--host" && i + 1 < argc) {
            options.host = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            options.port = static_cast<uint16_t>(std::atoi(argv[++i]));
        } else if (arg.rfind("--", 0) == 0 || !script.empty()) {
            return usage();
        } else {
            script = arg;
        }
    }
    options.onFrame = printFrame;
    // The stop signals reach this thread alone (the receive thread starts with them blocked); the
    // handler interrupts a read of standard input (no SA_RESTART) and a sleep.
    if (::pipe2(gStopPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("quorvantine_peer: pipe");
        return 1;
    }
    struct sigaction onStop {};
    onStop.sa_handler = onStopSignal;
    sigaction(SIGINT, &onStop, nullptr);
    sigaction(SIGTERM, &onStop, nullptr);
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    QuorvantinePeer::PcPeer peer(options);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    const bool connected = peer.connect();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    if (!connected) {
        std::fprintf(stderr, "cannot connect to %s:%u\n", options.host.c_str(), options.port);
        return 1;
    }
    std::ifstream file;
    if (!script.empty()) {
        file.open(script);
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", script.c_str());
            return 2;
        }
    }
    std::istream& in = script.empty() ? std::cin : file;
    std::string line;
    while (!gStopSignalled && std::getline(in, line)) {
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#') {
            continue;
        }
        if (command == "quit") {
            break;
        }
        if (command == "reset") {
            peer.reset();
            return 0;
        }
        if (command == "sleep") {
            long ms = 0;
            words >> ms;
            sleepUnlessStopped(ms);
            continue;
        }
        std::string typeText;
        words >> typeText;
        Bytes type;
        if (!parseHex(typeText, type) || type.size() != 1) {
            std::fprintf(stderr, "bad type in: %s\n", line.c_str());
            continue;
        }
        if (command == "expect") {
            double seconds = 1;
            words >> seconds;
            if (!peer.expect(type[0], std::chrono::milliseconds(static_cast<long>(seconds * 1000)))) {
                std::fprintf(stderr, "expected 0x%02X did not come\n", type[0]);
                return 1;
            }
            continue;
        }
        std::string rest;
        std::getline(words, rest);
        Bytes body;
        if (!parseHex(rest, body)) {
            std::fprintf(stderr, "bad hex in: %s\n", line.c_str());
            continue;
        }
        const bool sent = command == "send" ? peer.sendNew(type[0], body)
                          : command == "old"
                              ? peer.sendOld(type[0], body)
                              : (std::fprintf(stderr, "unknown command: %s\n", command.c_str()), true);
        if (!sent) {
            std::fprintf(stderr, "the bridge refused the bytes\n");
            return 1;
        }
    }
    peer.close();
    return 0;
}
