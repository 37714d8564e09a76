#pragma once
// The two PC messages that download a part program: the part configuration (type 0x10) and, per
// weld, the weld configuration (type 0x20). Their bodies are parsed by the records themselves
// (PartSettings, WeldSettings, WeldLimits::ReceiveWeldConfigMessage); these are the lengths that
// decide what a body carries.

namespace Quorvantine {

// A part configuration body up to the part-tracking controls; shorter bodies are refused.
constexpr int kPartConfigurationMinLength = 58;
// ... with the access level (bytes 58 and 59), and with the memory controls (byte 60).
constexpr int kPartConfigurationWithAccessLevelLength = 60;
constexpr int kPartConfigurationWithMemoryControlsLength = 61;

// A weld configuration body up to the individual false-arc length; shorter bodies are refused.
constexpr int kWeldConfigurationMinLength = 222;
// ... with the memory-control block (bytes 222 to 239).
constexpr int kWeldConfigurationWithMemoryControlLength = 240;

}  // namespace Quorvantine
