#pragma once
// Where the link meets the network: the production rule (the link-local interface found by
// `ENetInterfaceIsUsable`, port 42356, the interface's broadcast address, senders in 169.254/16)
// or a test setting (a bind address and port, one peer that takes both broadcasts and router
// traffic, senders in 127/8, a fixed MAC).
//
// Builds with KELVANE_TEST_HOOKS also read a test setting once from the environment variable
// KELVANE_MACHINE_LINK, "bind=127.0.0.1:0;peer=127.0.0.2:42356;mac=00:11:22:33:44:55", so that
// program tests can point the module at the simulated machine. Production builds read nothing.

#include <cstdint>

#include "Hardware/ENetTransport.h"

typedef struct {
    bool Test;          // false: the production rule; the fields below are unused
    uint32_t BindIp;    // node stack order
    uint16_t BindPort;  // 0: a free port, chosen at the first opening and kept for reopening
    uint32_t PeerIp;
    uint16_t PeerPort;
    uint8_t Mac[6];
} ENET_LINK_SETTING_T;

// Installs a setting (copied); null restores the production rule (or the environment's).
void SetENetLinkSetting(const ENET_LINK_SETTING_T* setting);
const ENET_LINK_SETTING_T* GetENetLinkSetting(void);
// Parses the KELVANE_MACHINE_LINK form; false (and `setting` untouched) when malformed.
bool ParseENetLinkSetting(const char* text, ENET_LINK_SETTING_T* setting);

// The production interface rule: name, address and netmask present, up and broadcast and not
// loopback, IPv4, address neither 0.0.0.0 nor 255.255.255.255, address AND netmask 169.254.0.0.
bool ENetInterfaceIsUsable(const ENET_INTERFACE_T* entry);
// The first usable entry at or after `start`, or -1.
int SelectENetInterface(const ENET_INTERFACE_T* list, uint32_t count, uint32_t start);
// address OR NOT netmask.
uint32_t GetENetInterfaceBroadcast(const ENET_INTERFACE_T* entry);
// Whether a datagram from `ip` may be taken: inside 169.254/16, or 127/8 under a test setting.
bool ENetSourceIsAllowed(uint32_t ip);
