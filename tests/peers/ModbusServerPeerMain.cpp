// The ADAM module's Modbus/TCP side, played by hand:
//   ModbusPeer
// listens on a free port of 127.0.0.1, prints "listening on 127.0.0.1:<port>", then a line
// "requests <n>" whenever the count of requests taken has grown (at most once a second) until
// SIGINT or SIGTERM.

#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "ModbusServerPeer.h"

namespace {
std::atomic<bool> gRunning{true};
void onSignal(int) { gRunning = false; }
}  // namespace

int main() {
    signal(SIGINT, onSignal);
    signal(SIGTERM, onSignal);
    Kelvane::test::ModbusServerPeer peer;
    if (!peer.listening()) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1\n");
        return 1;
    }
    std::printf("listening on 127.0.0.1:%u\n", peer.port());
    std::fflush(stdout);
    size_t printed = 0;
    while (gRunning) {
        const size_t taken = peer.requests().size();
        if (taken != printed) {
            std::printf("requests %zu\n", taken);
            std::fflush(stdout);
            printed = taken;
        }
        for (int i = 0; i < 10 && gRunning; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return 0;
}
