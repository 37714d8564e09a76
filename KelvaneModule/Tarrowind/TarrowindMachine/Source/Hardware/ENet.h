#pragma once
// The UDP link to the machine network: finds the link-local interface, keeps one non-blocking UDP
// socket on port 42356 open on it, and moves datagrams between that socket and the two frame
// rings. Received datagrams are handed up as Ethernet/IPv4/UDP frames whose header is made up
// from the sender's address (see MainNetworkIp.h); frames to send come down in the same layout.
//
// Everything runs on the thread that drives the node (UpdateMain), without locks. Nothing here
// blocks longer than one receive wait of at most 1 ms or one 1 ms sleep, except the pause that
// the driving loop asks for (PauseENet). Console lines go through the node console and end in
// CR LF.

#include <cstdint>

#include "Hardware/ENetBlock.h"

// The upper layer's frame handler: VLAN identifier, EtherType, the whole frame, the payload after
// the Ethernet header and its length. True when it took the frame.
typedef bool (*ENET_RX_FN_T)(uint16_t vlan, uint16_t etherType, uint8_t* frame, uint8_t* payload,
                             uint32_t length);

typedef enum : uint8_t {
    ENET_STATE_RESET = 0,
    ENET_STATE_MAC_ADDRESS = 1,
    ENET_STATE_READY = 2,
} ENET_STATE_ENUM;

typedef struct {
    ENET_RX_FN_T RxFrameFunction;
    ENET_STATE_ENUM State;
    uint32_t LocalIp;      // node stack order (first octet lowest); 0: no usable interface
    uint32_t BroadcastIp;  // 255.255.255.255 after a reset
    uint32_t Timer1ms;     // retry delay in reset
    uint32_t RxTimer1ms;   // receive watchdog in ready
    uint32_t SelectWait1us;
    bool NetworkDown;   // holds the link in reset; nothing in the system sets it
    bool RxSinceReset;  // a frame arrived since the socket was opened
    int UdpSocket;      // -1 when closed
    int LastError;      // errno of the last failed call
    uint8_t LocalMac[6];
    char InterfaceName[512];
} ENET_DATA_T;

typedef struct {
    uint32_t RxCounterNetwork;  // frames the receive function took
    uint32_t RxCounterIpV4;     // frames it refused, by EtherType
    uint32_t RxCounterIpV6;
    uint32_t RxCounterOther;
    uint32_t RxCounter;     // every frame handed up
    uint32_t TxCounter;     // every frame queued for sending
    uint16_t ResetCounter;  // sockets opened
} ENET_STATISTICS_T;

typedef struct {
    uint8_t* Frame;  // a 612-byte ring buffer
    uint32_t Length;
} ENET_REF_T;

extern ENET_DATA_T ENetData;
extern ENET_STATISTICS_T ENetStatistics;

void InitializeENet(void);
void ResetENet(void);
void UpdateENet(void);
void PeriodicENetTask(uint16_t elapsed1ms);
void ShutdownENet(void);
void CloseENet(void);
// Closes any open socket and empties both rings, then opens the socket on the detected interface.
bool OpenENet(void);
void DetectENetAdapter(void);
void PollENet(void);
void WakeENet(void);
void SleepENet(void);
// The pause of the loop that drives the node, waiting on the link rather than sleeping: first
// sends what waits in the transmit ring (so that an answer to it can end the pause), then waits
// up to `pause1us` for a datagram on the socket, which ends the pause at once. Without an open,
// ready link it waits the whole time. True when a datagram ended it.
bool PauseENet(uint32_t pause1us);
void LogENetError(const char* text, int error);

// Reserves the transmit buffer at the head for `length` bytes (16 to 612) while the link is
// ready and the ring has room.
bool GetENetTx(ENET_REF_T* ref, uint32_t length);
// Commits the reserved frame; false when the ring is full or the length is out of range or above
// the reservation.
bool PushENetTx(const ENET_REF_T* ref);
// The oldest received frame; nothing (and the frame dropped) while the link is not ready.
bool GetENetRx(ENET_REF_T* ref);
bool PopENetRx(ENET_REF_T* ref);

bool MainNetworkIpAddressIsValid(void);
uint32_t GetMainNetworkIpAddress(void);
uint32_t GetMainNetworkIpBroadcast(void);
uint16_t GetENetResetCount(void);
// The port the socket is bound to (42356, or the test setting's chosen port); 0 when closed.
uint16_t GetENetLocalPort(void);

void CopyENetMac(uint8_t* target, const uint8_t* source);
void CopyENetZeroMac(uint8_t* target);
void CopyENetBroadcastMac(uint8_t* target);
bool ENetMacIsZero(const uint8_t* mac);
bool ENetMacIsBroadcast(const uint8_t* mac);
bool ENetMacsAreEqual(const uint8_t* a, const uint8_t* b);
// A new address resets the node's serial number before it is copied; null does nothing.
void SetENetLocalMac(const uint8_t* mac);
