#pragma once
// The system calls behind the UDP link, as one record of functions so tests can put an
// in-memory network (or a failing call) in their place. Production uses the POSIX socket API.
//
// Every function returns 0 or more on success and a negative errno on failure. Addresses are
// IPv4 in the node stack's order (first octet in the lowest byte); ports are host order.

#include <cstdint>

// One entry of the interface list, as the selection rule needs it.
typedef struct {
    char Name[16];
    uint32_t Flags;  // IFF_* bits
    int Family;      // AF_*; 0 when the entry has no address
    uint32_t Address;
    uint32_t Netmask;
    bool HasAddress;
    bool HasNetmask;
} ENET_INTERFACE_T;

// The sender of a received datagram.
typedef struct {
    uint32_t Ip;
    uint16_t Port;
    uint32_t AddressLength;  // bytes of socket address the call filled
} ENET_SOURCE_T;

enum ENET_SOCKET_OPTION_ENUM { ENET_OPTION_REUSE_ADDRESS, ENET_OPTION_BROADCAST };

typedef struct {
    int (*Socket)(void* context);  // an IPv4 UDP socket
    int (*SetOption)(void* context, int fd, ENET_SOCKET_OPTION_ENUM option, int value);
    int (*Bind)(void* context, int fd, uint32_t ip, uint16_t port);
    int (*GetBoundPort)(void* context, int fd);  // the bound port
    int (*SetNonBlocking)(void* context, int fd);
    // 1 readable, 0 timed out.
    int (*WaitReadable)(void* context, int fd, uint32_t timeout1us);
    // The pause that paces the loop driving the link: waits up to `timeout1us` for `fd` to become
    // readable, or the whole time when `fd` is negative (no socket); 1 readable, 0 timed out.
    // Apart from WaitReadable because only the pause stands for time going by: a test's network
    // lets it move a fake clock, while the short receive waits of every pass leave the clock to
    // the test.
    int (*Pause)(void* context, int fd, uint32_t timeout1us);
    // Receives one datagram into `size` bytes and returns its full length, which may exceed
    // `size` when the datagram was cut.
    int32_t (*ReceiveFrom)(void* context, int fd, uint8_t* buffer, uint32_t size, ENET_SOURCE_T* source);
    int32_t (*SendTo)(void* context, int fd, const uint8_t* data, uint32_t size, uint32_t ip, uint16_t port);
    void (*Close)(void* context, int fd);
    // Fills at most `max` entries and returns how many.
    int (*ListInterfaces)(void* context, ENET_INTERFACE_T* list, uint32_t max);
    // Reads an interface's hardware address; `socketFailed` tells which step failed.
    int (*ReadHardwareAddress)(void* context, const char* name, uint8_t mac[6], bool* socketFailed);
    void* Context;
} ENET_TRANSPORT_T;

// Installs a transport; null restores the POSIX one. The record must outlive its use.
void SetENetTransport(const ENET_TRANSPORT_T* transport);
const ENET_TRANSPORT_T* GetENetTransport(void);
