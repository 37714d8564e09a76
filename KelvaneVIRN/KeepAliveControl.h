#pragma once
// What the sampler and the bus handlers need of the heartbeat manager: report weld activity,
// read the repository's backlog, force the next clock correction, and read the connection
// state between two keep-alive cycles.
//
// The program wires the real manager in with KeepAliveControlFor<HeartbeatManager> (or lets
// the manager implement this interface); tests put a recorder in its place.

#include <mutex>

namespace KelvaneVIRN {

class KeepAliveControl {
  public:
    virtual ~KeepAliveControl() = default;
    // Weld activity: the next keep-alive cycle pings instead of going quiet. Any thread.
    virtual void DelayKeepAlive() = 0;
    // Records the data repository still holds (0 = nothing waiting). Any thread.
    virtual int get_ttl() = 0;
    // The carrier's clock disagrees with ours: correct both at the next quiet cycle.
    virtual void forceTimeSync() = 0;
    // Whether the cloud answered the last cycle, read under the manager's halt mutex, so it may
    // wait for a whole keep-alive cycle to end. Never call it from the keep-alive thread.
    virtual bool isConnectedBetweenCycles() = 0;
};

// Forwards to a manager with the heartbeat manager's members: DelayKeepAlive(), get_ttl(),
// IsConnected(), the flag gForceTimeSync and the mutex keep_alive_halt_mutex.
template <typename Manager>
class KeepAliveControlFor final : public KeepAliveControl {
  public:
    explicit KeepAliveControlFor(Manager& manager) : mManager(manager) {}
    void DelayKeepAlive() override { mManager.DelayKeepAlive(); }
    int get_ttl() override { return mManager.get_ttl(); }
    void forceTimeSync() override { mManager.gForceTimeSync = true; }
    bool isConnectedBetweenCycles() override {
        std::lock_guard<std::mutex> lock(mManager.keep_alive_halt_mutex);
        return mManager.IsConnected();
    }

  private:
    Manager& mManager;
};

}  // namespace KelvaneVIRN
