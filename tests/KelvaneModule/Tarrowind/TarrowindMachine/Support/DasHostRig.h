#pragma once
// A node of the model's link 1 with its host, driven pass by pass without the network: the test
// plays the engine. The engine record is put online and present by hand; every action the host
// hands to it is recorded and answered at once by `answer` (by default a well-behaved power source
// with the simulated description), and the next pass digests the result. Up-time is
// MainStatusData.UpCounter1ms, advanced by each pass. The text logs reach the model's logs as the
// facade installs them; events are recorded.
//
// The model is a process-wide static: one rig at a time; it closes its node when it goes.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"

namespace Kelvane::test {

struct HandedAction {
    DAS_ACTION_T action;
    uint8_t command;  // the command frame's command for COMMAND, else 0
    uint16_t symbol;  // the action symbol of a SINGLE or an Action command, else 0
    uint32_t serial;
};

struct DasEventSeen {
    AN_LS_ID_T id;
    uint8_t event;
    uint16_t value;
    DAS_HOST_FLAGS_T requested;  // the host's request flags when it was signalled
};

class DasHostRig {
  public:
    // Opens node `address` of link 1 (node count 3), puts it online and present and, when
    // `configured`, loads the power source's description into it.
    explicit DasHostRig(AD_ADDRESS_T address = 0, bool configured = true);
    ~DasHostRig();
    DasHostRig(const DasHostRig&) = delete;
    DasHostRig& operator=(const DasHostRig&) = delete;

    DasApi::DasDataNode& node() { return *mNode; }
    DasApi::DasDataHost& host() { return mNode->GetHost(); }
    DAS_MAIN_SYSTEM_T& engine() { return *mNode->GetMainSystemDas(); }

    // Advances the up-time, runs one host pass, then answers a freshly handed action.
    void pass(uint32_t elapsed1ms = 1);
    void passes(int count, uint32_t elapsed1ms = 1);
    // Passes until the host has nothing queued, in process or waiting (at most `limit` passes).
    bool settle(int limit = 200);
    // Takes and clears a text log of the model.
    std::string takeLog(uint32_t channel);

    // The default answers: the description's constants for a part-number read, DONE for CONFIG,
    // REFRESH, SINGLE and the other work actions, "unknown command" for a trace set, `status` stored
    // as the node's status for STATUS, `menuText` for a menu display read.
    void defaultAnswer(const HandedAction& handed);
    // Finish the action in flight: with `result`, or as a COMMAND answered by `payload` (DATA, or
    // DONE when empty), or by a node error `code` (65 + code).
    void finish(DAS_RESULT_T result);
    void finishCommand(const std::vector<uint8_t>& payload, uint8_t command);
    void finishNodeError(uint8_t command, uint8_t code);

    std::function<void(const HandedAction&)> answer;
    std::vector<HandedAction> handed;
    std::vector<DasEventSeen> events;
    DAS_DATA_STATUS_T status{};
    std::vector<uint8_t> menuText{0, 1, 0, 0, 'M', 'E', 'N', 'U'};

  private:
    DasApi::DasDataNode* mNode = nullptr;
};

// The status the simulated power source reports when idle: reset count 1, mode Idle, group Wire,
// process MIG, memory slot 1 of 4, program slot 1 of 10, page 1.
DAS_DATA_STATUS_T idlePowerSourceStatus();

}  // namespace Kelvane::test
