#pragma once
// The base of the bridges to the two external I/O services (the ADAM and the RTA module): what
// the bridge application asks of either, and the collaborators both are wired to.
//
// Wired once at start-up, before any other call; the collaborators are not owned and outlive
// the bridge. Main thread only.

#include <cstdint>
#include <functional>

#include "EventClient.h"

class BridgeActions;
class DeviceConfiguration;

namespace Quorvantine {
class QuorvantineInterface;
}

class ModuleInterface {
  public:
    // As reported to the PC application; 3 and 4 are never produced.
    enum Status : uint8_t {
        NOT_ENABLED_FOR_OPERATION = 0,
        ENABLED_BUT_NOT_CONNECTED = 1,
        CONNECTED_AND_OPERATIONAL = 2,
        ERROR_CONDITION_TBD1 = 3,
        ERROR_CONDITION_TBD2 = 4,
    };

    virtual bool GetIsEnabled() = 0;
    virtual Status GetInterfaceStatus() = 0;
    // Sends the module's status report to the PC application: the link's result (0 sent).
    virtual int SendStateToQuorvantine() = 0;

    void SetQuorvantineInterface(Quorvantine::QuorvantineInterface* link) { pquorvantine = link; }
    void SetDeviceConfiguration(DeviceConfiguration* configuration) { pdeviceConfiguration = configuration; }
    // The hub whose actions the module's inputs start.
    void SetBridgeActions(BridgeActions* actions) { pactions = actions; }

  protected:
    ModuleInterface() = default;
    // Never deleted through the base.
    ~ModuleInterface() = default;
    ModuleInterface(const ModuleInterface&) = delete;
    ModuleInterface& operator=(const ModuleInterface&) = delete;

    Quorvantine::QuorvantineInterface* pquorvantine = nullptr;
    DeviceConfiguration* pdeviceConfiguration = nullptr;
    BridgeActions* pactions = nullptr;

    // The hub, or null after the critical log "<operation> failed, no bridge actions are set.".
    BridgeActions* Actions(const char* operation) const;
    // One of the hub's actions for a module input: unless `allowed`, the info line `refusal`
    // and false; false without a hub; else the action's result.
    bool RunAction(bool allowed, const char* refusal, const char* operation,
                   const std::function<bool(BridgeActions&)>& action) const;
    // Subscribes the channel with a deferred handler; a failure is logged ("An error occurred
    // while subscribing to <channel>.") and returned.
    static int SubscribeDeferred(Kelvane::EventClient& client, const char* channel,
                                 Kelvane::EventCallback handler,
                                 const Kelvane::KelvaneDataTypeBase& prototype);
};
