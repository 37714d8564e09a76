#pragma once
// The simulated welding machine's network: a core of pure functions that takes the datagrams the
// module sends and the passing of time, and returns the datagrams to send back. It records every
// datagram it receives with the time it came. Transports (in-memory on a test's fake clock, UDP
// on loopback) feed it; it does no I/O and keeps no clock of its own.
//
// Not thread safe: a transport serialises its calls.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "MachineDatagramCodec.h"

namespace Kelvane::test {

// An IPv4 address (a.b.c.d as (a << 24) | ... | d) and port.
struct MachineEndpoint {
    uint32_t ip = 0;
    uint16_t port = 0;
    bool operator==(const MachineEndpoint& other) const { return ip == other.ip && port == other.port; }
    std::string text() const;
};
std::optional<MachineEndpoint> parseMachineEndpoint(const std::string& text);

class MachineSimulator {
  public:
    struct Outgoing {
        MachineEndpoint to;
        std::vector<uint8_t> bytes;
    };
    struct Received {
        uint64_t at1us;
        MachineEndpoint from;
        std::vector<uint8_t> bytes;
    };
    struct Options {
        // Where the module is; unset: the source of the module's first datagram.
        std::optional<MachineEndpoint> module;
    };

    MachineSimulator() = default;
    explicit MachineSimulator(Options options) : mOptions(std::move(options)) {}

    // One datagram from the network.
    std::vector<Outgoing> onDatagram(const MachineEndpoint& source, const std::vector<uint8_t>& bytes);
    // The time now (microseconds of the transport's clock); returns what is due.
    std::vector<Outgoing> tick(uint64_t now1us);
    // Queues raw bytes for the module; they go out on the next tick once its address is known.
    void send(std::vector<uint8_t> bytes);

    const std::vector<Received>& received() const { return mReceived; }
    std::optional<MachineEndpoint> module() const { return mOptions.module; }

  private:
    Options mOptions;
    uint64_t mNow1us = 0;
    std::vector<Received> mReceived;
    std::vector<std::vector<uint8_t>> mPending;
};

}  // namespace Kelvane::test
