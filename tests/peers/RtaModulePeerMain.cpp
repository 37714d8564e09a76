// The RTA gateway module, played by hand or by a test:
//   RtaModulePeer <port> <text> [count] [hold-ms]
// connects to 127.0.0.1:<port>, sends 0xAA <text> CR LF <count> times (default 1), each time
// waiting up to 2 s for the answer and printing it on standard output (or "no answer"), then
// keeps the connection open for <hold-ms> (default 0) and closes it. SIGINT or SIGTERM ends the
// hold early, and the program with status 0, as a peer that was stopped.

#include <pthread.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "RtaModulePeer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <port> <text> [count] [hold-ms]\n", argv[0]);
        return 2;
    }
    const auto port = static_cast<uint16_t>(std::strtoul(argv[1], nullptr, 10));
    const std::string text = argv[2];
    const int count = argc > 3 ? std::atoi(argv[3]) : 1;
    const int holdMs = argc > 4 ? std::atoi(argv[4]) : 0;

    // The stop signals wait for the hold, which takes them (a stop during the first exchange
    // comes into effect after it).
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    Kelvane::test::RtaModulePeer peer;
    if (!peer.connect(port, std::chrono::seconds(10))) {
        std::fprintf(stderr, "cannot connect to 127.0.0.1:%u\n", port);
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        if (!peer.send(Kelvane::test::RtaModulePeer::inboundLine(text))) return 1;
        auto answer = peer.readLine(std::chrono::seconds(2));
        std::printf("%s", answer ? answer->c_str() : "no answer\n");
        std::fflush(stdout);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(holdMs);
    for (int waits = 0; waits < 1000; ++waits) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        timespec hold{static_cast<time_t>(left.count() / 1000000000),
                      static_cast<long>(left.count() % 1000000000)};
        // A stop signal, or the time up (EAGAIN), ends the hold; another signal's EINTR waits on.
        if (sigtimedwait(&stopSignals, nullptr, &hold) >= 0 || errno != EINTR) break;
    }
    return 0;
}
