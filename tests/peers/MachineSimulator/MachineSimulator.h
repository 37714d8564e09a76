#pragma once
// The simulated welding machine's network: a core of pure functions that takes the datagrams the
// module sends and the passing of time, and returns the datagrams to send back. It records every
// datagram it receives with the time it came. Transports (in-memory on a test's fake clock, UDP
// on loopback) feed it; it does no I/O and keeps no clock of its own.
//
// Roles: the router (node 0 of the router protocol: status broadcasts, address and system-ID
// replies, echo), the system master (node 0 of the system: its status broadcast, network
// queries), the nodes of MachineNodes.h (a media node, user-interface nodes and node 0's element
// server) and the power source (node 0 answering the module's data-access commands). System frames
// from the module addressed to node 0 reach the master; everything the simulated nodes send reaches
// the module with the router's MAC. The role settings are plain fields a test may change between
// calls to script silence, wrong flags, classes, parents, serials, addresses, IDs, datagram IDs,
// tags and sources.
//
// Not thread safe: a transport serialises its calls.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "MachineDatagramCodec.h"
#include "MachineNodes.h"
#include "ModuleWordsRole.h"
#include "PowerSourceRole.h"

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
    struct RouterRole {
        bool enabled = true;
        bool silent = false;  // sends and answers nothing
        std::array<uint8_t, 6> mac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
        uint64_t statusPeriod1us = 1000000;
        uint8_t flags = 0x01;  // bit 0 up
        uint8_t routerClass = 24;
        uint8_t nodeCount = 2;
        uint8_t parent = 0;
        uint8_t assignAddress = 1;  // the address reply's Target
        uint8_t assignId = 1;       // the system-ID reply's ID for the module's serial
        bool answerAddress = true;
        bool answerSystemId = true;
        uint32_t datagramId = kMachineDatagramId;  // in everything the router sends
        uint8_t tagOffset = 0;                     // added to the tag of every reply
        uint8_t replySource = 0;                   // Source of every reply
        // Other nodes {ID, MAC}: a system-ID request for one of their serials is answered.
        std::vector<std::pair<uint8_t, std::array<uint8_t, 6>>> otherNodes;
    };
    struct MasterRole {
        bool enabled = false;
        bool silent = false;
        uint64_t statusPeriod1us = 1000000;
        uint8_t masterClass = 24;
        uint8_t status = 0x01;  // bit 0 up
        uint8_t idCount = 2;
        uint8_t resetCount = 0;
        std::array<uint8_t, 6> serial{0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
        bool extended = false;  // the 20-byte form
        uint8_t lock = 255;
        uint8_t mediaFlags = 0;
        uint8_t mediaNode = 255;
    };
    // A node that broadcasts a control word (Control16 96, Feedback16 98, ...) periodically: a
    // control node (class 24) or a wire feeder (class 28), for example.
    struct BroadcastRole {
        bool enabled = true;
        uint8_t node = 2;
        uint8_t nodeClass = 24;
        uint8_t command = 96;
        // Step: {node, change counter, mode, command, present, target, time left}.
        uint8_t stepNode = 255;
        uint16_t stepMode = 4096;
        uint16_t stepCommand = 5120;
        std::vector<std::pair<uint16_t, uint16_t>> pairs;
        uint64_t period1us = 100000;
        uint64_t next1us = 0;
    };
    struct Options {
        // Where the module is; unset: the source of the module's first datagram.
        std::optional<MachineEndpoint> module;
        RouterRole router;
        MasterRole master;
        MediaNodeRole media;
        std::vector<UiNodeRole> uis;
        ElementServerRole power;  // node 0 answering element requests
        std::vector<BroadcastRole> broadcasters;
        PowerSourceRole powerSource;
        ModuleWordsRole moduleWords;
        // Called first in every tick (a role played on the simulator's clock).
        std::function<void(MachineSimulator&, uint64_t now1us)> onTick;
        // Constant tables {token, value} of further nodes, answered to a table request (3, type 1).
        std::map<uint8_t, TokenPairs> nodeConstants;
    };

    MachineSimulator() = default;
    explicit MachineSimulator(Options options) : mOptions(std::move(options)) {}

    // The whole power source on its network, as the loop tests run it: the router and a master
    // of two IDs, each sending its status every 250 ms, and the power source's own node.
    static Options poweredMachine() {
        Options options;
        options.router.statusPeriod1us = 250000;
        options.master.enabled = true;
        options.master.idCount = 2;
        options.master.statusPeriod1us = 250000;
        options.powerSource.enabled = true;
        return options;
    }

    // One datagram from the network.
    std::vector<Outgoing> onDatagram(const MachineEndpoint& source, const std::vector<uint8_t>& bytes);
    // The time now (microseconds of the transport's clock); returns what is due.
    std::vector<Outgoing> tick(uint64_t now1us);
    // Queues raw bytes for the module; they go out on the next tick once its address is known.
    void send(std::vector<uint8_t> bytes);

    // Sends a system frame (4-byte header + payload) to the module as the router relays it.
    void sendSystemFrame(const std::vector<uint8_t>& frame);

    const std::vector<Received>& received() const { return mReceived; }
    // The system frames the module sent (header + payload), in order.
    const std::vector<std::vector<uint8_t>>& systemFrames() const { return mSystemFrames; }
    std::optional<MachineEndpoint> module() const { return mOptions.module; }
    RouterRole& router() { return mOptions.router; }
    MasterRole& master() { return mOptions.master; }
    MediaNodeRole& media() { return mOptions.media; }
    std::vector<UiNodeRole>& uis() { return mOptions.uis; }
    ElementServerRole& power() { return mOptions.power; }
    // UI node `index` sends a command to the module (Interface16 36 or Get Display 29) with its
    // next tag; the module's answer lands in that node's `answers`.
    void uiSendCommand(size_t index, uint8_t command, const std::vector<uint8_t>& payload);
    std::vector<BroadcastRole>& broadcasters() { return mOptions.broadcasters; }
    PowerSourceRole& powerSource() { return mOptions.powerSource; }
    ModuleWordsRole& moduleWords() { return mOptions.moduleWords; }
    std::function<void(MachineSimulator&, uint64_t)>& onTick() { return mOptions.onTick; }
    std::map<uint8_t, TokenPairs>& nodeConstants() { return mOptions.nodeConstants; }
    // The module's own MAC, learnt from its system-ID request (all zero until one came).
    const std::array<uint8_t, 6>& moduleMac() const { return mModuleMac; }
    uint8_t moduleAddress() const { return mModuleAddress; }

  private:
    std::vector<uint8_t> fromRouter(uint8_t type, uint8_t source, uint8_t target, uint8_t command,
                                    std::vector<uint8_t> payload,
                                    const std::array<uint8_t, 6>* serial = nullptr) const;
    void onRouterCommand(const MachineDatagram& d);
    void onSystemFrame(const MachineDatagram& d);
    void onNodeFrame(const SystemFrame& frame);

    Options mOptions;
    uint64_t mNow1us = 0;
    uint64_t mNextRouterStatus1us = 0;
    uint64_t mNextMasterStatus1us = 0;
    std::array<uint8_t, 6> mModuleMac{};
    uint8_t mModuleAddress = 255;
    std::vector<std::vector<uint8_t>> mSystemFrames;
    std::vector<Received> mReceived;
    std::vector<std::vector<uint8_t>> mPending;
    // The power source's answers, each with the time it is due.
    std::vector<std::pair<uint64_t, std::vector<uint8_t>>> mDelayed;
};

}  // namespace Kelvane::test
