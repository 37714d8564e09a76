#pragma once
// Ports for the programs a test starts on loopback, chosen by the test before they bind them.

#include <cstdint>

namespace Kelvane::test {

// A TCP port on 127.0.0.1 nothing listens on, claimed for this test process (see LoopbackPorts.cpp);
// 0 when none was found.
uint16_t freePort();
// The same for a UDP port on the loopback address a.b.c.d (host byte order).
uint16_t freeUdpPortOn(uint32_t address);
// A UDP port for a simulated machine network: the machine's peers live on 127.0.0.2, apart from the
// module's own 127.0.0.1.
inline uint16_t freeUdpPortOn127002() { return freeUdpPortOn((127u << 24) | 2u); }

}  // namespace Kelvane::test
