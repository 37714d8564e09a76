#pragma once
// Scaffolding for the node stack's tests: a fake clock installed as the node clock, an in-memory
// network installed as the link's transport (with faults on demand), a console that records the
// node's lines, and the in-process simulated machine joined to the network on the fake clock.
//
// The node stack keeps static state; a rig installs its seams on construction and restores the
// production ones on destruction. One rig at a time per process.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Hardware/ENetLinkSetting.h"
#include "Hardware/ENetTransport.h"
#include "Hardware/NodeClock.h"
#include "MachineSimulator.h"

namespace Kelvane::test {

// Starts at 0xFFF00000 µs, so the 32-bit wrap falls about a second into every test. Every node
// sleep advances it by 1 ms.
class FakeNodeClock {
  public:
    static constexpr uint32_t kStart1us = 0xFFF00000u;
    FakeNodeClock();
    ~FakeNodeClock();
    FakeNodeClock(const FakeNodeClock&) = delete;
    FakeNodeClock& operator=(const FakeNodeClock&) = delete;

    void advance1us(uint64_t microseconds);
    uint32_t ticks() const { return static_cast<uint32_t>(kStart1us + mElapsed1us); }
    // Microseconds since the clock was made (never wraps).
    uint64_t elapsed1us() const { return mElapsed1us; }
    int64_t systemTime1us() const { return mSystemTime1us + static_cast<int64_t>(mElapsed1us); }
    void setSystemTime1us(int64_t utc1us) { mSystemTime1us = utc1us - static_cast<int64_t>(mElapsed1us); }
    void setZoneOffsetSeconds(int32_t seconds) { mZoneOffset = seconds; }

  private:
    NODE_CLOCK_T mRecord;
    uint64_t mElapsed1us = 0;
    int64_t mSystemTime1us = 1600000000LL * 1000000;  // 2020-09-13
    int32_t mZoneOffset = 0;
};

// A datagram the link sent, and one waiting for it.
struct MemoryDatagram {
    uint32_t ip;  // node stack order
    uint16_t port;
    std::vector<uint8_t> bytes;
    uint32_t addressLength = 16;
    uint64_t at1us = 0;  // when the link sent it (the network's clock, when it has one)
};

// The link's transport over in-memory queues. Faults are armed per call kind and taken once.
// With a clock, the link's pause moves it: to the arrival of the first datagram `arriving` within
// the pause (which ends it), or by the whole pause. The short receive waits take no time.
class MemoryNetwork {
  public:
    MemoryNetwork();
    ~MemoryNetwork();
    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

    std::vector<ENET_INTERFACE_T> interfaces;
    uint8_t hardwareAddress[6] = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
    std::deque<MemoryDatagram> inbound;   // waiting for the link, oldest first
    std::deque<MemoryDatagram> arriving;  // reaching the socket at their at1us (clock), in that order
    std::vector<MemoryDatagram> sent;     // what the link sent
    std::vector<uint32_t> pauses;         // every pause asked for (µs), in order
    int waitError = 0;                   // next WaitReadable fails with -waitError
    int receiveError = 0;                // next ReceiveFrom fails with -receiveError
    int sendError = 0;                   // next SendTo fails with -sendError
    int listError = 0;                   // next ListInterfaces fails with -listError
    int sockets = 0;                     // sockets opened
    int listCalls = 0;                   // interface listings asked for
    int closes = 0;                      // sockets closed
    bool open = false;                   // a socket is open now
    uint16_t boundPort = 0;
    FakeNodeClock* clock = nullptr;  // stamps what is sent; the pauses move it
    // Runs as a pause starts, after the link sent what was queued: where a peer hears the link.
    std::function<void()> beforePause;

    // One interface entry: "eth1", 169.254.10.20, 255.255.0.0, up and broadcast.
    static ENET_INTERFACE_T interface(const char* name, uint32_t address, uint32_t netmask,
                                      uint32_t flags = 0, int family = -1);
    void addLinkLocalInterface();
    // A datagram from `ip`:`port`.
    void deliver(uint32_t ip, uint16_t port, std::vector<uint8_t> bytes);
    // A datagram from `ip`:`port` that reaches the socket at `at1us` on the clock.
    void deliverAt(uint64_t at1us, uint32_t ip, uint16_t port, std::vector<uint8_t> bytes);

  private:
    // Moves what has arrived by now from `arriving` to `inbound`.
    void takeArrivals();

    friend struct MemoryNetworkCalls;
    ENET_TRANSPORT_T mRecord;
};

// Records every node console line.
class ConsoleCapture {
  public:
    ConsoleCapture();
    ~ConsoleCapture();
    std::string text;
};

// One pass of the node's hardware loop as the runtime drives it: update the link, account the
// elapsed milliseconds, run the periodic task. On a fake clock a pass that did not sleep advances
// it by `pass1us`; on the system clock (null) every pass sleeps about 1 ms.
class LinkDriver {
  public:
    explicit LinkDriver(FakeNodeClock* clock) : mClock(clock) {}
    void pass(uint32_t pass1us = 1000);
    // Passes until `milliseconds` of (fake) time have gone by.
    void run(uint32_t milliseconds, const std::function<void()>& afterPass = {});

  private:
    FakeNodeClock* mClock;
    uint32_t mRemainder = 0;
    bool mStarted = false;
    uint32_t mLastTally = 0;
};

// The simulated machine joined to a MemoryNetwork on the fake clock: after each pass, what the
// link sent goes to the simulator (from the link's address), and what the simulator returns is
// delivered to the link from `endpoint`.
class InProcessMachine {
  public:
    // Asked for every datagram between the node and the machine (toMachine: the node sent it);
    // true drops it on the way, as a lossy network would.
    typedef std::function<bool(bool toMachine, const std::vector<uint8_t>& bytes)> DropFunction;

    InProcessMachine(MemoryNetwork& network, FakeNodeClock& clock, MachineEndpoint endpoint,
                     MachineSimulator::Options options = {});
    // What the machine returns reaches the link `delay1us` later (0: at once).
    void pump(uint32_t moduleIp, uint16_t modulePort, uint32_t delay1us = 0,
              const DropFunction& drop = {});
    MachineSimulator& simulator() { return mSimulator; }

  private:
    MemoryNetwork& mNetwork;
    FakeNodeClock& mClock;
    MachineEndpoint mEndpoint;
    MachineSimulator mSimulator;
    size_t mForwarded = 0;
};

// A whole node on the fake clock and the in-memory network (link-local interface 169.254.10.20,
// MAC 00:11:22:33:44:55), optionally joined to the in-process simulated machine at
// 169.254.0.1:42356. Each pass is one UpdateMain; a pass that did not sleep advances the clock by
// the pass time; then what the node sent goes to the machine and its answers come back. The
// machine also hears the node when the link pauses, so an answer can end a pause.
class NodeRig {
  public:
    static constexpr uint32_t kMachineIp = 0x0100FEA9;  // 169.254.0.1 in node order
    explicit NodeRig(bool withMachine = true, MachineSimulator::Options options = {});
    ~NodeRig();
    void pass();
    // What the node sent goes to the machine and its answers come back, as at the end of a pass:
    // for a test whose passes run the node through another owner (the machine facade).
    void exchange();
    // Passes until `milliseconds` of fake time have gone by, or `until` holds (checked after
    // every pass). Returns whether `until` held (true when none was given).
    bool run(uint32_t milliseconds, const std::function<bool()>& until = {});
    MachineSimulator& machine() { return mMachine->simulator(); }
    // Datagrams the node sent since `from` (index into network.sent).
    std::vector<MachineDatagram> sentSince(size_t from) const;

    FakeNodeClock clock;
    MemoryNetwork network;
    ConsoleCapture console;
    uint32_t pass1us = 1000;
    // What the machine sends reaches the node this long after (fake clock).
    uint32_t machineDelay1us = 0;
    // Drops datagrams between the node and the machine (none when empty).
    InProcessMachine::DropFunction drop;

  private:
    std::unique_ptr<InProcessMachine> mMachine;
};

// A machine whose master (class 24, six node addresses) announces the media node 2 with its
// medium present on the network (MediaFlags 0x03); the media node serves no file yet, and no
// user-interface node or power source plays.
MachineSimulator::Options machineWithMedia();

// Binds link 1 to the loop route, as the data-access host does when it starts: only then do
// frames addressed to the node reach its system messages.
void bindDataAccessLoop();

// A machine for command tests: router status every 250 ms, the master every 500 ms announcing
// 5 nodes, so a service tool on node 4 may speak to the node (ID 1).
MachineSimulator::Options machineWithServiceTool();

// Points the link at a peer on 127.0.0.2:`peerPort`, bound to 127.0.0.1 (a free port), MAC
// 00:11:22:33:44:55.
void useLoopbackLink(uint16_t peerPort);
// The receive times (seconds) the simulator program printed for datagrams containing `pattern`.
std::vector<double> simulatorReceiveTimes(const std::string& output, const std::string& pattern);

// A UDP port free on 127.0.0.2 right now (bound once, then released).
uint16_t freeUdpPort();
// Drives the node with UpdateMain on the system clock (a short pause between passes) until the
// predicate holds or the time is up; with no predicate, for the whole time (true).
bool runNodeFor(const std::function<bool()>& until, std::chrono::milliseconds timeout);

// Conversions between the node stack's address order and the simulator's.
uint32_t nodeIp(uint8_t a, uint8_t b, uint8_t c, uint8_t d);
MachineEndpoint endpointOf(uint32_t nodeOrderIp, uint16_t port);
uint32_t nodeIpOf(const MachineEndpoint& endpoint);

}  // namespace Kelvane::test
