#pragma once
// The bridge's process-wide connection flags, read from any thread.

#include <atomic>

namespace Quorvantine {

struct Globals {
    // The PC application is connected: set by the connect handler and by the PC's keep-alive
    // answer, cleared by the disconnect handler.
    static std::atomic<bool> isQuorvantineConnected;
    // The power source is connected: kept by the power-source connection handler.
    static std::atomic<bool> isTarrowindConnected;
};

}  // namespace Quorvantine

bool IsQuorvantineConnected();
