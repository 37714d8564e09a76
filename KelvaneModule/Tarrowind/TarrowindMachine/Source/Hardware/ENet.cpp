/*
 * Carries frames between two rings and one UDP socket, reached through a table of transport
 * functions. UpdateENet steps the link from reset through MAC address to ready; there each pass
 * sends the queued frames, receives datagrams behind made-up Ethernet, IP and UDP headers, and
 * hands them to the receive function. A lasting socket error or too long a silence closes the
 * socket and goes back to reset. InitializeENet must run first, and PeriodicENetTask must be
 * called regularly, as nothing else counts the timers down. All parts share ENetData and its
 * state.
 */
#include "Hardware/ENet.h"

#include <errno.h>

#include <cstring>

#include "Functions/ByteOrder.h"
#include "Hardware/ENetLinkSetting.h"
#include "Hardware/ENetTransport.h"
#include "Hardware/Hardware.h"
#include "Hardware/MainNetworkIp.h"
#include "Hardware/NodeClock.h"
#include "Hardware/NodeConsole.h"
#include "MainSystem/MainStatus.h"

// UdpSocket is -1 while no socket is open, and LocalIp is 0 until an adapter has been found; the
// code below tests both.
ENET_DATA_T ENetData;
ENET_STATISTICS_T ENetStatistics;

namespace {

// Wait between attempts to find an adapter and open the socket.
constexpr uint32_t kRetry1ms = 200;
// Silence allowed after opening, and below it the silence allowed after each received frame,
// before the link is closed and opened again.
constexpr uint32_t kFirstRx1ms = 20000;
constexpr uint32_t kRx1ms = 35000;
constexpr uint32_t kMaxDatagram = 570;
constexpr uint32_t kMinDatagram = 8;
constexpr uint32_t kMaxSelect1us = 1000;
constexpr uint32_t kMinFrame = 16;
constexpr uint32_t kMaxInterfaces = 64;

// Port the open socket is bound to, 0 while there is none.
uint16_t gLocalPort;
// The port a test setting's port 0 resolved to, kept so a reopened socket keeps its address.
uint16_t gTestPort;

const ENET_TRANSPORT_T* transport() { return GetENetTransport(); }

// Takes a positive errno value; the transport returns errors negated, so callers turn the sign
// first.
bool isTransient(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }

// A reopen announces itself only when something was heard since the last one, so a link without
// a machine does not fill the console.
bool consoleLineDue() { return ENetStatistics.ResetCounter == 0 || ENetData.RxSinceReset; }

// Leaves ready (or MAC address) for reset: the socket is closed here, and the next pass reopens.
void leaveENet() {
    if (ENetData.State != ENET_STATE_RESET && consoleLineDue()) {
        NodeConsolePrintf("ENet: Reset\r\n");
    }
    // Closing also sets up both rings anew, so frames still queued are lost. The console test has
    // to come before the state changes. A zero timer lets the next pass try at once, while a
    // failed attempt waits kRetry1ms.
    CloseENet();
    ENetData.State = ENET_STATE_RESET;
    ENetData.Timer1ms = 0;
}

// Stops at 0: an unsigned wrap would turn an expired timer into one of about 49 days.
void countDown(uint32_t* timer, uint16_t elapsed1ms) {
    *timer = *timer > elapsed1ms ? *timer - elapsed1ms : 0;
}

// Empties the transmit ring. Each frame is popped whether it was sent or not, so one that is not
// UDP, or that fails briefly, cannot hold up those behind it.
void sendQueued() {
    const ENET_LINK_SETTING_T* setting = GetENetLinkSetting();
    while (!ENetBlockTxIsEmpty(0)) {
        const uint8_t* frame = GetENetBlockTxTail(0);
        const uint32_t length = GetENetBlockTxTailSize(0);
        const uint8_t* ip = frame + ENET_FRAME_IP_OFFSET;
        // The length test also keeps the payload size passed to SendTo from wrapping below zero.
        if (length > ENET_DATAGRAM_OFFSET - 1 && frame[12] == 0x08 &&
            ip[ENET_IP_PROTOCOL] == ENET_IP_PROTOCOL_UDP && ENetData.UdpSocket >= 0) {
            uint32_t target = GetIpAddress(ip + ENET_IP_TARGET);
            uint16_t port = GetU16Be(ip + ENET_IP_HEADER_SIZE + 2);
            // A frame without a target address goes out as a broadcast.
            if (target == 0) {
                target = 0xFFFFFFFFu;
            }
            // A test link sends everything to its one peer, whatever the frame's headers say.
            if (setting->Test) {
                target = setting->PeerIp;
                port = setting->PeerPort;
            }
            const int32_t sent =
                transport()->SendTo(transport()->Context, ENetData.UdpSocket, frame + ENET_DATAGRAM_OFFSET,
                                    length - ENET_DATAGRAM_OFFSET, target, port);
            // A full socket buffer or a signal costs this frame only; the link stays up.
            if (sent < 0 && !isTransient(-sent) && -sent != ENOBUFS) {
                LogENetError("PollENet WRITE sendto error", -sent);
                // Popped before leaving, because leaveENet closes the link and sets up the rings
                // anew.
                PopENetBlockTxTail(0);
                leaveENet();
                return;
            }
        }
        PopENetBlockTxTail(0);
    }
}

// Puts headers in front of a datagram that already lies at ENET_DATAGRAM_OFFSET. The source MAC
// address is copied from the datagram's first six bytes, so it must have been received before this
// runs and hold at least that many; kMinDatagram ensures it.
void makeReceivedHeader(uint8_t* frame, const ENET_SOURCE_T& source, uint32_t datagramLength) {
    std::memset(frame, 0xFF, 6);
    std::memcpy(frame + 6, frame + ENET_DATAGRAM_OFFSET, 6);
    MainNetworkIpHeader(frame);
    uint8_t* ip = frame + ENET_FRAME_IP_OFFSET;
    PutIpAddress(ip + ENET_IP_SOURCE, source.Ip);
    PutIpAddress(ip + ENET_IP_TARGET, ENetData.BroadcastIp);
    MainNetworkIpFinish(ip,
                        static_cast<uint16_t>(ENET_IP_HEADER_SIZE + ENET_UDP_HEADER_SIZE + datagramLength));
    uint8_t* udp = ip + ENET_IP_HEADER_SIZE;
    PutU16Be(udp, source.Port);
    PutU16Be(udp + 2, MAIN_NETWORK_UDP_PORT);
    // The UDP length counts its own 8-byte header, so 100 bytes of data give 108. In IPv4 a
    // checksum of 0 means that none was computed.
    PutU16Be(udp + 4, static_cast<uint16_t>(datagramLength + ENET_UDP_HEADER_SIZE));
    PutU16Be(udp + 6, 0);
}

// False when the link left ready.
bool receiveWaiting() {
    while (!ENetBlockRxIsFull(0) && ENetData.UdpSocket >= 0) {
        // Datagrams are received straight into the ring's head slot. It counts as filled only
        // after the push below, so each `continue` drops the datagram and uses the same slot
        // again.
        uint8_t* frame = GetENetBlockRxHead(0);
        std::memset(frame, 0, ENET_FRAME_SIZE);
        // The wait applies to each datagram, and the cap keeps a single one to a millisecond.
        const uint32_t wait = ENetData.SelectWait1us < kMaxSelect1us ? ENetData.SelectWait1us : kMaxSelect1us;
        const int ready = transport()->WaitReadable(transport()->Context, ENetData.UdpSocket, wait);
        if (ready == 0 || ready == -EINTR) {
            return true;  // a signal is not a link failure; the next pass reads on
        }
        if (ready < 0) {
            LogENetError("PollENet select error", -ready);
            leaveENet();
            return false;
        }
        ENET_SOURCE_T source;
        std::memset(&source, 0, sizeof(source));
        const int32_t received = transport()->ReceiveFrom(
            transport()->Context, ENetData.UdpSocket, frame + ENET_DATAGRAM_OFFSET, kMaxDatagram, &source);
        if (received == 0 || (received < 0 && isTransient(-received))) {
            return true;
        }
        if (received < 0) {
            LogENetError("PollENet READ recvfrom error", -received);
            leaveENet();
            return false;
        }
        // `received` is the datagram's full length: anything longer than the buffer was cut and
        // is dropped rather than handed up short.
        const uint32_t length = static_cast<uint32_t>(received);
        if (length < kMinDatagram || length > kMaxDatagram || source.AddressLength < 16) {
            continue;
        }
        // The node's own broadcasts can come back to it and are dropped by their source address. A
        // source address of 0 skips the allowed check.
        if ((source.Ip != 0 && !ENetSourceIsAllowed(source.Ip)) || source.Ip == ENetData.LocalIp) {
            continue;
        }
        makeReceivedHeader(frame, source, length);
        SetENetBlockRxHeadSize(0, length + ENET_DATAGRAM_OFFSET);
        PushENetBlockRxHead(0);
    }
    return true;
}

// Every frame the ring holds goes up, at most a ring's worth: a slice of time here handed up one
// frame a pass wherever one frame took longer than the slice (a slow core, or one the scheduler
// took away mid-frame), and the replies the host waits for then sat behind the machine's
// broadcasts past their time-out, for good while the machine kept talking.
void dispatchReceived() {
    for (uint16_t taken = 0; taken < ENET_BLOCK_RX_COUNT; ++taken) {
        uint8_t* frame = GetENetBlockRx(0);
        if (frame == nullptr) {
            break;
        }
        const uint32_t length = GetENetBlockRxSize(0);
        // Every frame taken from the ring restarts the silence timer, including those not handed
        // up below.
        ENetData.RxTimer1ms = kRx1ms;
        ENetData.RxSinceReset = true;
        // Offset 6 is the source address, taken from the datagram. A frame with all bits set there
        // is counted but not handed up.
        if (!ENetMacIsBroadcast(frame + 6)) {
            uint16_t vlan = 0;
            uint16_t etherType = GetU16Be(frame + 12);
            uint32_t header = ENET_ETHER_HEADER_SIZE;
            // A VLAN tag puts four bytes before the real EtherType, so the payload starts that
            // much later; the low 12 bits of the tag are the VLAN number.
            if (etherType == 0x8100) {
                vlan = GetU16Be(frame + 14) & 0x0FFF;
                etherType = GetU16Be(frame + 16);
                header += 4;
            }
            const uint32_t payloadLength = length > header ? length - header : 0;
            // The function gets pointers into the ring slot, which is popped only after it
            // returns; it must copy what it wants to keep. Without a function, or when it
            // declines, the frame is counted by its EtherType.
            const bool taken =
                ENetData.RxFrameFunction != nullptr &&
                ENetData.RxFrameFunction(vlan, etherType, frame, frame + header, payloadLength);
            if (taken) {
                ENetStatistics.RxCounterNetwork++;
            } else if (etherType == 0x0800) {
                ENetStatistics.RxCounterIpV4++;
            } else if (etherType == 0x86DD) {
                ENetStatistics.RxCounterIpV6++;
            } else {
                ENetStatistics.RxCounterOther++;
            }
        }
        ENetStatistics.RxCounter++;
        PopENetBlockRx(0);
    }
}

}  // namespace

// Expects the positive error number, keeps it in LastError and prints it.
void LogENetError(const char* text, int error) {
    ENetData.LastError = error;
    NodeConsolePrintf("ENet: %s %u.\r\n", text, static_cast<unsigned>(error));
}

void InitializeENet(void) {
    std::memset(&ENetData, 0, sizeof(ENetData));
    std::memset(&ENetStatistics, 0, sizeof(ENetStatistics));
    InitializeENetBlock();
    // Set before ResetENet so that it prints no reset line at startup. The socket needs its -1
    // after the clearing above, because 0 is a valid descriptor.
    ENetData.State = ENET_STATE_RESET;
    ENetData.UdpSocket = -1;
    gLocalPort = 0;
    gTestPort = 0;
    ResetENet();
    ENetData.NetworkDown = false;
}

// Returns the link data to its starting values but leaves the socket open; OpenENet closes it
// before making a new one. LocalIp goes to 0 so that a failed detection can be told from an
// address found earlier.
void ResetENet(void) {
    if (ENetData.State != ENET_STATE_RESET && consoleLineDue()) {
        NodeConsolePrintf("ENet: Reset\r\n");
    }
    ENetData.State = ENET_STATE_RESET;
    ENetData.Timer1ms = kRetry1ms;
    ENetData.RxTimer1ms = 0;
    ENetData.SelectWait1us = 10;
    ENetData.LocalIp = 0;
    ENetData.BroadcastIp = 0xFFFFFFFFu;
    std::memset(ENetData.LocalMac, 0, sizeof(ENetData.LocalMac));
    ENetData.InterfaceName[0] = '\0';
}

// May be called with no socket open, and leaves the state alone; callers that give up the link set
// it themselves.
void CloseENet(void) {
    if (ENetData.UdpSocket >= 0) {
        transport()->Close(transport()->Context, ENetData.UdpSocket);
    }
    ENetData.UdpSocket = -1;
    gLocalPort = 0;
    InitializeENetBlock();
}

void ShutdownENet(void) { CloseENet(); }

// Reports success only through LocalIp, which stays as it was when no adapter can be used. Under a
// test setting the addresses come from the setting and no interface is listed.
void DetectENetAdapter(void) {
    const ENET_LINK_SETTING_T* setting = GetENetLinkSetting();
    if (setting->Test) {
        ENetData.LocalIp = setting->BindIp;
        ENetData.BroadcastIp = setting->PeerIp;
        SetENetLocalMac(setting->Mac);
        std::strcpy(ENetData.InterfaceName, "test");
        return;
    }
    ENET_INTERFACE_T list[kMaxInterfaces];
    const int count = transport()->ListInterfaces(transport()->Context, list, kMaxInterfaces);
    if (count < 0) {
        LogENetError("DetectENetAdapter getifaddrs error", -count);
        return;
    }
    // Each failed candidate makes the search go on at the index after it; the first interface
    // whose hardware address can be read wins. A negative index ends the search.
    for (int i = SelectENetInterface(list, static_cast<uint32_t>(count), 0); i >= 0;
         i = SelectENetInterface(list, static_cast<uint32_t>(count), static_cast<uint32_t>(i) + 1)) {
        uint8_t mac[6];
        bool socketFailed = false;
        const int result =
            transport()->ReadHardwareAddress(transport()->Context, list[i].Name, mac, &socketFailed);
        if (result < 0) {
            LogENetError(socketFailed ? "DetectENetAdapter socket error" : "DetectENetAdapter ioctl error",
                         -result);
            continue;
        }
        ENetData.LocalIp = list[i].Address;
        ENetData.BroadcastIp = GetENetInterfaceBroadcast(&list[i]);
        SetENetLocalMac(mac);
        std::memset(ENetData.InterfaceName, 0, sizeof(ENetData.InterfaceName));
        std::strncpy(ENetData.InterfaceName, list[i].Name, 15);
        return;
    }
}

// Needs the address from DetectENetAdapter. Either the socket ends up fully set up and stored in
// ENetData, or it is closed again and false is returned.
bool OpenENet(void) {
    if (ENetData.LocalIp == 0) {
        return false;
    }
    // A socket left open by an error or the watchdog is closed here; refusing instead would keep
    // the link from ever reopening.
    CloseENet();
    const ENET_LINK_SETTING_T* setting = GetENetLinkSetting();
    const ENET_TRANSPORT_T* t = transport();
    const int fd = t->Socket(t->Context);
    if (fd < 0) {
        LogENetError("OpenENet socket error", -fd);
        return false;
    }
    const char* failed = nullptr;
    int error = 0;
    // The steps run in order until one fails. Address reuse must be set before the bind to count
    // for it, and without the broadcast option the system refuses sends to a broadcast address.
    // `error` holds the last step's result.
    if ((error = t->SetOption(t->Context, fd, ENET_OPTION_REUSE_ADDRESS, 1)) < 0 ||
        (error = t->SetOption(t->Context, fd, ENET_OPTION_BROADCAST, 1)) < 0) {
        failed = "OpenENet setsockopt error";
    } else if ((error = setting->Test ? t->Bind(t->Context, fd, setting->BindIp,
                                                setting->BindPort != 0 ? setting->BindPort : gTestPort)
                                      : t->Bind(t->Context, fd, 0, MAIN_NETWORK_UDP_PORT)) < 0) {
        failed = "OpenENet bind error";
    } else if ((error = t->SetNonBlocking(t->Context, fd)) < 0) {
        failed = "OpenENet setsockopt error";
    } else if ((error = t->GetBoundPort(t->Context, fd)) < 0) {
        failed = "OpenENet bind error";
    }
    if (failed != nullptr) {
        LogENetError(failed, -error);
        t->Close(t->Context, fd);
        return false;
    }
    // After success `error` is the result of GetBoundPort, the real port even where 0 was asked
    // for.
    gLocalPort = static_cast<uint16_t>(error);
    if (setting->Test) {
        gTestPort = gLocalPort;
    }
    ENetData.UdpSocket = fd;
    if (consoleLineDue()) {
        const uint32_t ip = ENetData.LocalIp;
        const uint32_t bc = ENetData.BroadcastIp;
        const uint8_t* mac = ENetData.LocalMac;
        NodeConsolePrintf(
            "ENet Interface \"%s\": IP=%u.%u.%u.%u BC=%u.%u.%u.%u "
            "MAC=%.02X:%.02X:%.02X:%.02X:%.02X:%.02X\r\n",
            ENetData.InterfaceName, ip & 0xFF, (ip >> 8) & 0xFF, (ip >> 16) & 0xFF, ip >> 24, bc & 0xFF,
            (bc >> 8) & 0xFF, (bc >> 16) & 0xFF, bc >> 24, mac[0], mac[1], mac[2], mac[3], mac[4], mac[5]);
    }
    return true;
}

void SleepENet(void) {
    const NODE_CLOCK_T* clock = GetNodeClock();
    clock->Sleep1ms(clock->Context);
}

void WakeENet(void) {}

// Sends what is queued before waiting, so that frames do not sit out the pause. True means that
// the open socket has something to read; without a socket this is only a delay and returns false.
bool PauseENet(uint32_t pause1us) {
    if (ENetData.State == ENET_STATE_READY) {
        sendQueued();
    }
    // A failed send has left ready and closed the socket.
    const int fd = ENetData.State == ENET_STATE_READY ? ENetData.UdpSocket : -1;
    // A failed wait (a signal) only ends the pause; the next pass's receive step meets any fault
    // of the socket itself.
    return transport()->Pause(transport()->Context, fd, pause1us) > 0 && fd >= 0;
}

// Does one step per call, so the caller has to keep calling it. Only a pass in the ready state
// moves frames.
void UpdateENet(void) {
    switch (ENetData.State) {
        case ENET_STATE_RESET:
            // Reloading the timer while the network is down means a full retry wait follows once
            // it is back.
            if (ENetData.NetworkDown) {
                ENetData.Timer1ms = kRetry1ms;
            } else if (ENetData.Timer1ms == 0) {
                // Also loads the retry timer, so a failed detection or open waits before the next
                // attempt; success clears it below.
                ResetENet();
                DetectENetAdapter();
                if (ENetData.LocalIp != 0 && OpenENet()) {
                    ENetData.State = ENET_STATE_MAC_ADDRESS;
                    ENetData.Timer1ms = 0;
                    // Changed only after OpenENet, whose console line depends on the old flag and
                    // on the counter before this opening is added.
                    ENetData.RxSinceReset = false;
                    ENetStatistics.ResetCounter++;
                }
            }
            SleepENet();
            break;
        case ENET_STATE_MAC_ADDRESS:
            ENetData.State = ENET_STATE_READY;
            ENetData.Timer1ms = 0;
            ENetData.RxTimer1ms = kFirstRx1ms;
            break;
        case ENET_STATE_READY:
            PollENet();
            // Tested after the poll, so a frame taken in this same pass has already restarted the
            // timer. The state is tested again because PollENet may have left ready itself.
            if (ENetData.State == ENET_STATE_READY && (ENetData.RxTimer1ms == 0 || ENetData.UdpSocket < 0)) {
                SleepENet();
                leaveENet();
            }
            break;
        default:
            ENetData.State = ENET_STATE_RESET;
            break;
    }
}

void PeriodicENetTask(uint16_t elapsed1ms) {
    countDown(&ENetData.Timer1ms, elapsed1ms);
    countDown(&ENetData.RxTimer1ms, elapsed1ms);
}

// Sending comes first and may close the link on an error; then nothing is received or handed up in
// this pass.
void PollENet(void) {
    sendQueued();
    if (ENetData.State != ENET_STATE_READY || !receiveWaiting()) {
        return;
    }
    dispatchReceived();
}

// Lends the caller the ring's free slot to fill. Nothing is queued until PushENetTx, and the size
// stored here becomes the upper limit for that call.
bool GetENetTx(ENET_REF_T* ref, uint32_t length) {
    if (ref == nullptr || ENetData.State != ENET_STATE_READY || ENetBlockTxIsFull(0) || length < kMinFrame ||
        length > ENET_FRAME_SIZE) {
        return false;
    }
    ref->Frame = GetENetBlockTx(0);
    ref->Length = length;
    SetENetBlockTxSize(0, length);
    return true;
}

bool PushENetTx(const ENET_REF_T* ref) {
    // The frame may be shorter than was reserved but not longer: after reserving 500 bytes, 120
    // are accepted and 501 refused.
    if (ref == nullptr || ENetBlockTxIsFull(0) || ref->Length < kMinFrame || ref->Length > ENET_FRAME_SIZE ||
        GetENetBlockTxSize(0) < ref->Length) {
        return false;
    }
    SetENetBlockTxSize(0, ref->Length);
    if (!PushENetBlockTx(0)) {
        return false;
    }
    ENetStatistics.TxCounter++;
    WakeENet();
    return true;
}

// Shows the oldest frame without removing it; the caller ends with PopENetRx. Frames left over
// when the link is not ready are thrown away here. `ref` must not be null.
bool GetENetRx(ENET_REF_T* ref) {
    while (!ENetBlockRxIsEmpty(0)) {
        if (ENetData.State != ENET_STATE_READY) {
            PopENetBlockRx(0);
            continue;
        }
        ref->Frame = GetENetBlockRx(0);
        ref->Length = GetENetBlockRxSize(0);
        return true;
    }
    return false;
}

bool PopENetRx(ENET_REF_T* ref) {
    // The reference is cleared because its slot is given back to the ring and may be overwritten.
    if (ref != nullptr) {
        ref->Frame = nullptr;
        ref->Length = 0;
    }
    return PopENetBlockRx(0);
}

bool MainNetworkIpAddressIsValid(void) { return ENetData.LocalIp != 0; }
uint32_t GetMainNetworkIpAddress(void) { return ENetData.LocalIp; }
uint32_t GetMainNetworkIpBroadcast(void) { return ENetData.BroadcastIp; }
uint16_t GetENetResetCount(void) { return ENetStatistics.ResetCounter; }
uint16_t GetENetLocalPort(void) { return gLocalPort; }

void CopyENetMac(uint8_t* target, const uint8_t* source) { std::memcpy(target, source, 6); }
void CopyENetZeroMac(uint8_t* target) { std::memset(target, 0, 6); }
void CopyENetBroadcastMac(uint8_t* target) { std::memset(target, 0xFF, 6); }

bool ENetMacIsZero(const uint8_t* mac) {
    static const uint8_t kZero[6] = {};
    return std::memcmp(mac, kZero, 6) == 0;
}

bool ENetMacIsBroadcast(const uint8_t* mac) {
    static const uint8_t kAll[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    return std::memcmp(mac, kAll, 6) == 0;
}

bool ENetMacsAreEqual(const uint8_t* a, const uint8_t* b) { return std::memcmp(a, b, 6) == 0; }

// The comparison has to come before the copy, as it needs the old address. ResetENet zeroes that
// address, so the first nonzero one set afterwards counts as a change.
void SetENetLocalMac(const uint8_t* mac) {
    if (mac == nullptr) {
        return;
    }
    if (!ENetMacsAreEqual(mac, ENetData.LocalMac)) {
        ResetMainSerialNumber();
    }
    CopyENetMac(ENetData.LocalMac, mac);
}
