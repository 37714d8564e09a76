// The RTA gateway module, played by hand or by a test:
//   RtaModulePeer <port> <text> [count] [hold-ms]
// connects to 127.0.0.1:<port>, sends 0xAA <text> CR LF <count> times (default 1), each time
// waiting up to 2 s for the answer and printing it on standard output (or "no answer"), then
// keeps the connection open for <hold-ms> (default 0) and closes it.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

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
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    return 0;
}
