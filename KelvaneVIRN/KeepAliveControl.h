#pragma once
// What the sampler and the bus handlers need of the heartbeat manager: report weld activity,
// read the repository's backlog, force the next clock correction, and read the connection
// state between two keep-alive cycles.
//
// The program wires the real manager in with KeepAliveControlFor<HeartbeatManager> (or lets
// the manager implement this interface); tests put a recorder in its place.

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
    // Whether the cloud answered the last finished cycle. Never waits: a cycle in progress, whose
    // requests a hung cloud may hold, leaves the last verdict standing.
    virtual bool isConnectedBetweenCycles() = 0;
};

// Forwards to a manager with the heartbeat manager's members: DelayKeepAlive(), get_ttl(),
// IsConnected() and the flag gForceTimeSync.
template <typename Manager>
class KeepAliveControlFor final : public KeepAliveControl {
  public:
    explicit KeepAliveControlFor(Manager& manager) : mManager(manager) {}
    void DelayKeepAlive() override { mManager.DelayKeepAlive(); }
    int get_ttl() override { return mManager.get_ttl(); }
    void forceTimeSync() override { mManager.gForceTimeSync = true; }
    // The verdict is an atomic the cycle sets; the halt mutex is not taken (the sink answer that
    // reads it runs on the main loop).
    bool isConnectedBetweenCycles() override { return mManager.IsConnected(); }

  private:
    Manager& mManager;
};

}  // namespace KelvaneVIRN
