/*
 * Runs the node stack against a clock and a network held in memory, and drives it on the system
 * clock for the loopback tests. On the in-memory path UpdateMain sends through the installed
 * transport into `sent`, InProcessMachine feeds each new datagram to the simulator, and the
 * replies come back through `inbound`, or through `arriving` when they are delayed. Clock, network
 * and machine share one elapsed time, which moves only by sleeps, pauses and passes that did
 * neither. The clock, transport and machine must be in place before InitializeMain and outlive
 * ShutdownMain.
 */
#include "NodeTestRig.h"

#include "LoopbackPorts.h"

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "Hardware/ENet.h"
#include "Hardware/ENetLinkSetting.h"
#include "Hardware/Hardware.h"
#include "Hardware/NodeConsole.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainRun.h"

namespace Kelvane::test {

namespace {

MemoryNetwork* gNetwork = nullptr;
// Every socket gets this same descriptor. The calls ignore it, except pause, which tests whether
// it is negative.
constexpr int kSocketFd = 7;

}  // namespace

uint32_t nodeIp(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return static_cast<uint32_t>(a) | (static_cast<uint32_t>(b) << 8) | (static_cast<uint32_t>(c) << 16) |
           (static_cast<uint32_t>(d) << 24);
}

// Reverses the four bytes, since the simulator keeps the first octet on top: 0x0100FEA9 becomes
// 0xA9FE0001.
MachineEndpoint endpointOf(uint32_t ip, uint16_t port) {
    return {((ip & 0xFF) << 24) | (((ip >> 8) & 0xFF) << 16) | (((ip >> 16) & 0xFF) << 8) | (ip >> 24), port};
}

// The inverse of endpointOf; each cast keeps just the low byte of the shifted value.
uint32_t nodeIpOf(const MachineEndpoint& endpoint) {
    const uint32_t ip = endpoint.ip;
    return nodeIp(static_cast<uint8_t>(ip >> 24), static_cast<uint8_t>(ip >> 16),
                  static_cast<uint8_t>(ip >> 8), static_cast<uint8_t>(ip));
}

// The record takes plain function pointers, so the lambdas capture nothing and get the clock back
// from Context. The record holds `this`, hence the deleted copies.
FakeNodeClock::FakeNodeClock() {
    mRecord.Ticks1us = [](void* c) { return static_cast<FakeNodeClock*>(c)->ticks(); };
    mRecord.Sleep1ms = [](void* c) { static_cast<FakeNodeClock*>(c)->advance1us(1000); };
    mRecord.SystemTime1us = [](void* c) { return static_cast<FakeNodeClock*>(c)->systemTime1us(); };
    mRecord.ZoneOffsetSeconds = [](void* c, int64_t) { return static_cast<FakeNodeClock*>(c)->mZoneOffset; };
    mRecord.Context = this;
    SetNodeClock(&mRecord);
}

FakeNodeClock::~FakeNodeClock() { SetNodeClock(nullptr); }

void FakeNodeClock::advance1us(uint64_t microseconds) { mElapsed1us += microseconds; }

// The functions behind the transport record; `c` is the MemoryNetwork that installed it. Failures
// are returned as negative error numbers, and an armed fault is swapped for 0 as it is returned,
// so it strikes once.
struct MemoryNetworkCalls {
    static MemoryNetwork& net(void* c) { return *static_cast<MemoryNetwork*>(c); }
    static int socket(void* c) {
        net(c).sockets++;
        net(c).open = true;
        return kSocketFd;
    }
    static int setOption(void*, int, ENET_SOCKET_OPTION_ENUM, int) { return 0; }
    static int bind(void* c, int, uint32_t, uint16_t port) {
        // Port 0 asks for any free port; 50000 stands for the one a system would pick.
        net(c).boundPort = port != 0 ? port : 50000;
        return 0;
    }
    static int boundPort(void* c, int) { return net(c).boundPort; }
    static int nonBlocking(void*, int) { return 0; }
    static int wait(void* c, int, uint32_t) {
        if (net(c).waitError != 0) {
            return -std::exchange(net(c).waitError, 0);
        }
        // Looks at what is due now and ignores the timeout, so the clock does not move here.
        net(c).takeArrivals();
        return net(c).inbound.empty() ? 0 : 1;
    }
    // Returns 1 when a datagram ended the pause and 0 when it ran its full length. With a negative
    // `fd` there is no socket to watch, so the whole time passes whatever arrives.
    static int pause(void* c, int fd, uint32_t timeout1us) {
        MemoryNetwork& n = net(c);
        n.pauses.push_back(timeout1us);
        if (n.beforePause) {
            // Must come before the queues are checked: the machine may reply at once, and that
            // reply then ends this pause without any time passing.
            n.beforePause();
        }
        n.takeArrivals();
        if (fd >= 0 && !n.inbound.empty()) {
            return 1;
        }
        if (n.clock == nullptr) {
            return 0;
        }
        const uint64_t end = n.clock->elapsed1us() + timeout1us;
        // Everything already due was taken above, so the first arrival lies ahead and the
        // subtraction cannot go below zero. At 1000 with a timeout of 5000 and an arrival at 3000,
        // the clock moves by 2000 and the pause ends.
        if (fd >= 0 && !n.arriving.empty() && n.arriving.front().at1us <= end) {
            n.clock->advance1us(n.arriving.front().at1us - n.clock->elapsed1us());
            n.takeArrivals();
            return 1;
        }
        n.clock->advance1us(timeout1us);
        return 0;
    }
    static int32_t receive(void* c, int, uint8_t* buffer, uint32_t size, ENET_SOURCE_T* source) {
        MemoryNetwork& n = net(c);
        n.takeArrivals();
        if (n.receiveError != 0) {
            return -std::exchange(n.receiveError, 0);
        }
        // The answer of a non-blocking socket with nothing to read.
        if (n.inbound.empty()) {
            return -EAGAIN;
        }
        const MemoryDatagram d = std::move(n.inbound.front());
        n.inbound.pop_front();
        // Like a datagram socket: the rest of a long datagram is lost, its length reported.
        if (!d.bytes.empty()) {
            std::memcpy(buffer, d.bytes.data(), d.bytes.size() < size ? d.bytes.size() : size);
        }
        source->Ip = d.ip;
        source->Port = d.port;
        source->AddressLength = d.addressLength;
        return static_cast<int32_t>(d.bytes.size());
    }
    static int32_t send(void* c, int, const uint8_t* data, uint32_t size, uint32_t ip, uint16_t port) {
        // A failed send leaves no entry in `sent`, so the machine does not hear that datagram.
        if (net(c).sendError != 0) {
            return -std::exchange(net(c).sendError, 0);
        }
        net(c).sent.push_back({ip, port, std::vector<uint8_t>(data, data + size), 16,
                               net(c).clock != nullptr ? net(c).clock->elapsed1us() : 0});
        return static_cast<int32_t>(size);
    }
    static void close(void* c, int) {
        net(c).closes++;
        net(c).open = false;
    }
    static int list(void* c, ENET_INTERFACE_T* out, uint32_t max) {
        net(c).listCalls++;
        if (net(c).listError != 0) {
            return -std::exchange(net(c).listError, 0);
        }
        uint32_t count = 0;
        // Entries beyond `max` are left out, and the returned count covers only those written.
        for (const auto& entry : net(c).interfaces) {
            if (count < max) {
                out[count++] = entry;
            }
        }
        return static_cast<int>(count);
    }
    static int hardware(void* c, const char*, uint8_t mac[6], bool* socketFailed) {
        *socketFailed = false;
        std::memcpy(mac, net(c).hardwareAddress, 6);
        return 0;
    }
};

MemoryNetwork::MemoryNetwork() {
    // Filled by position, so the order here has to follow the members of ENET_TRANSPORT_T, with
    // the context last.
    mRecord = {MemoryNetworkCalls::socket,    MemoryNetworkCalls::setOption,   MemoryNetworkCalls::bind,
               MemoryNetworkCalls::boundPort, MemoryNetworkCalls::nonBlocking, MemoryNetworkCalls::wait,
               MemoryNetworkCalls::pause,     MemoryNetworkCalls::receive,     MemoryNetworkCalls::send,
               MemoryNetworkCalls::close,     MemoryNetworkCalls::list,        MemoryNetworkCalls::hardware,
               this};
    gNetwork = this;
    SetENetTransport(&mRecord);
}

MemoryNetwork::~MemoryNetwork() {
    SetENetTransport(nullptr);
    gNetwork = nullptr;
}

ENET_INTERFACE_T MemoryNetwork::interface(const char* name, uint32_t address, uint32_t netmask,
                                          uint32_t flags, int family) {
    ENET_INTERFACE_T entry;
    // Zeroing first also ends the name: strncpy copies at most one byte less than the array holds,
    // and the last byte stays 0.
    std::memset(&entry, 0, sizeof(entry));
    std::strncpy(entry.Name, name, sizeof(entry.Name) - 1);
    // A `flags` of 0 or a negative family selects the default, so an interface with no flags has
    // to be made by editing the returned entry.
    entry.Flags = flags != 0 ? flags : (IFF_UP | IFF_BROADCAST);
    entry.Family = family >= 0 ? family : AF_INET;
    entry.Address = address;
    entry.Netmask = netmask;
    entry.HasAddress = true;
    entry.HasNetmask = true;
    return entry;
}

void MemoryNetwork::addLinkLocalInterface() {
    interfaces.push_back(interface("eth1", nodeIp(169, 254, 10, 20), nodeIp(255, 255, 0, 0)));
}

void MemoryNetwork::deliver(uint32_t ip, uint16_t port, std::vector<uint8_t> bytes) {
    inbound.push_back({ip, port, std::move(bytes)});
}

// Callers add datagrams in order of time, because takeArrivals looks only at the front: one due at
// 2000 behind one due at 5000 would wait until 5000.
void MemoryNetwork::deliverAt(uint64_t at1us, uint32_t ip, uint16_t port, std::vector<uint8_t> bytes) {
    arriving.push_back({ip, port, std::move(bytes), 16, at1us});
}

void MemoryNetwork::takeArrivals() {
    // Without a clock nothing becomes due, and datagrams stay in `arriving`.
    while (clock != nullptr && !arriving.empty() && arriving.front().at1us <= clock->elapsed1us()) {
        inbound.push_back(std::move(arriving.front()));
        arriving.pop_front();
    }
}

ConsoleCapture::ConsoleCapture() {
    // The writer keeps a pointer to this object, so it must stay at its address until the
    // destructor removes the writer.
    SetNodeConsoleWriter([](void* c, const char* line) { static_cast<ConsoleCapture*>(c)->text += line; },
                         this);
}

ConsoleCapture::~ConsoleCapture() { SetNodeConsoleWriter(nullptr, nullptr); }

void LinkDriver::pass(uint32_t pass1us) {
    const uint32_t before = GetInstantTimerTicks();
    // The first pass only sets the starting point; otherwise the clock's whole reading would count
    // as elapsed time.
    if (!mStarted) {
        mLastTally = GetInstantTimerTicks1us();
        mStarted = true;
    }
    UpdateHardware();
    if (mClock == nullptr) {
        struct timespec pause {
            0, 1000 * 1000
        };
        nanosleep(&pause, nullptr);
    } else if (mClock->ticks() == before) {
        mClock->advance1us(pass1us);
    }
    const uint32_t tally = GetInstantTimerTicks1us();
    // The unsigned difference holds across the 32-bit wrap: from 0xFFFFFE00 to 0x000001E8 is 1000
    // µs.
    const uint16_t elapsed = GetElapsedMilliseconds(&mRemainder, tally - mLastTally);
    mLastTally = tally;
    if (elapsed > 0) {
        PeriodicHardwareTask(elapsed);
    }
}

// Ends on whichever limit comes first: run(20) stops after 20000 µs or after 210 passes.
void LinkDriver::run(uint32_t milliseconds, const std::function<void()>& afterPass) {
    const uint32_t start = GetInstantTimerTicks();
    // Bounded in passes as well, for the system clock.
    for (uint32_t passes = 0;
         GetInstantTimerTicks() - start < milliseconds * 1000u && passes < 10u * milliseconds + 10;
         passes++) {
        pass();
        if (afterPass) {
            afterPass();
        }
    }
}

InProcessMachine::InProcessMachine(MemoryNetwork& network, FakeNodeClock& clock, MachineEndpoint endpoint,
                                   MachineSimulator::Options options)
    : mNetwork(network), mClock(clock), mEndpoint(endpoint), mSimulator(std::move(options)) {}

// Lets the simulator act on the current time first, then passes on what the node has sent since
// the last call. mForwarded is an index into `sent`, so entries may be added there but not removed
// while a machine is joined.
void InProcessMachine::pump(uint32_t moduleIp, uint16_t modulePort, uint32_t delay1us,
                            const DropFunction& drop) {
    std::vector<MachineSimulator::Outgoing> out = mSimulator.tick(mClock.elapsed1us());
    for (; mForwarded < mNetwork.sent.size(); mForwarded++) {
        // The loop still counts a dropped datagram as forwarded, so it is lost for good and not
        // offered again.
        if (drop && drop(true, mNetwork.sent[mForwarded].bytes)) continue;
        auto replies =
            mSimulator.onDatagram(endpointOf(moduleIp, modulePort), mNetwork.sent[mForwarded].bytes);
        out.insert(out.end(), replies.begin(), replies.end());
    }
    for (auto& datagram : out) {
        if (drop && drop(false, datagram.bytes)) continue;
        if (delay1us == 0) {
            mNetwork.deliver(nodeIpOf(mEndpoint), mEndpoint.port, std::move(datagram.bytes));
        } else {
            mNetwork.deliverAt(mClock.elapsed1us() + delay1us, nodeIpOf(mEndpoint), mEndpoint.port,
                               std::move(datagram.bytes));
        }
    }
}

MachineSimulator::Options machineWithMedia() {
    MachineSimulator::Options options;
    options.master.enabled = true;
    options.master.extended = true;
    options.master.idCount = 6;
    options.master.mediaFlags = 0x03;
    options.master.mediaNode = 2;
    options.media.enabled = true;
    return options;
}

void bindDataAccessLoop() { SetMainNetworkLink(1, AN_ROUTE_CLIENT_LOOP, 0, nullptr, 0); }

NodeRig::NodeRig(bool withMachine, MachineSimulator::Options options) {
    // Clears any link setting that an earlier test left, such as the one from useLoopbackLink.
    SetENetLinkSetting(nullptr);
    network.addLinkLocalInterface();
    network.clock = &clock;
    if (withMachine) {
        mMachine = std::make_unique<InProcessMachine>(network, clock, endpointOf(kMachineIp, 42356),
                                                      std::move(options));
        // `machineDelay1us` and `drop` are read at each call, so a test may change them while the
        // node runs.
        network.beforePause = [this] {
            mMachine->pump(ENetData.LocalIp, GetENetLocalPort(), machineDelay1us, drop);
        };
    }
    InitializeMain();
}

// Shutdown runs in the body, while the clock, network and machine still exist; the members are
// destroyed afterwards.
NodeRig::~NodeRig() { ShutdownMain(); }

void NodeRig::pass() {
    const uint32_t before = clock.ticks();
    UpdateMain();
    // Guarantees that time moves in each pass, as run() needs to reach its end; `pass1us` must
    // therefore be above 0.
    if (clock.ticks() == before) {
        clock.advance1us(pass1us);
    }
    exchange();
}

void NodeRig::exchange() {
    if (mMachine) {
        mMachine->pump(ENetData.LocalIp, GetENetLocalPort(), machineDelay1us, drop);
    }
}

// `until` is checked only after a pass, so a condition that already holds still costs one. With 0
// milliseconds no pass runs, and the result is false if a condition was given.
bool NodeRig::run(uint32_t milliseconds, const std::function<bool()>& until) {
    const uint64_t end = clock.elapsed1us() + static_cast<uint64_t>(milliseconds) * 1000;
    while (clock.elapsed1us() < end) {
        pass();
        if (until && until()) {
            return true;
        }
    }
    return !until;
}

std::vector<MachineDatagram> NodeRig::sentSince(size_t from) const {
    std::vector<MachineDatagram> out;
    for (size_t i = from; i < network.sent.size(); i++) {
        // Datagrams that do not decode are skipped, so positions in the result need not match
        // those in `sent`.
        if (auto d = decodeMachineDatagram(network.sent[i].bytes.data(), network.sent[i].bytes.size())) {
            out.push_back(*d);
        }
    }
    return out;
}

MachineSimulator::Options machineWithServiceTool() {
    MachineSimulator::Options options;
    options.router.statusPeriod1us = 250000;
    options.master.enabled = true;
    options.master.idCount = 5;
    options.master.statusPeriod1us = 500000;
    return options;
}

void useLoopbackLink(uint16_t peerPort) {
    ENET_LINK_SETTING_T setting{};
    // Bind port 0 leaves the choice of the local port to the system.
    const std::string text =
        "bind=127.0.0.1:0;peer=127.0.0.2:" + std::to_string(peerPort) + ";mac=00:11:22:33:44:55";
    ParseENetLinkSetting(text.c_str(), &setting);
    SetENetLinkSetting(&setting);
}

std::vector<double> simulatorReceiveTimes(const std::string& output, const std::string& pattern) {
    std::vector<double> times;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.find(pattern) != std::string::npos) {
            // The time is the text before the first space, so "1.25 rx" gives 1.25. A matching
            // line must start with a number, or stod throws.
            times.push_back(std::stod(line.substr(0, line.find(' '))));
        }
    }
    return times;
}

uint16_t freeUdpPort() { return Kelvane::test::freeUdpPortOn127002(); }

// Needs a real link, as the deadline follows the steady clock and not the fake one. Passes are 200
// µs apart, and a timeout of 0 runs none.
bool runNodeFor(const std::function<bool()>& until, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        UpdateMain();
        if (until && until()) {
            return true;
        }
        struct timespec pause {
            0, 200 * 1000
        };
        nanosleep(&pause, nullptr);
    }
    return !until;
}

}  // namespace Kelvane::test
