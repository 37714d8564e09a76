#pragma once
// The module joined to the simulated machine on the fake clock, with node 0 of the loop link open
// in the model, online and present, and played by a described node (DasNodeDescription.h). Runs
// DAS actions on it to their end and records the commands the engine sent.
//
// One rig at a time per process (the engine's frame-log hook is process-wide).

#include <cstdint>
#include <optional>
#include <vector>

#include "DasNodeDescription.h"
#include "DataAccessSystem/DasTypes.h"
#include "NodeTestRig.h"

namespace Kelvane::test {

class DasNodeRig {
  public:
    static constexpr AN_LS_ID_T kNode = 0x0100;

    explicit DasNodeRig(DasNodeDescription node = smallDasNode(), uint8_t nodes = 2);
    ~DasNodeRig();
    DasNodeRig(const DasNodeRig&) = delete;
    DasNodeRig& operator=(const DasNodeRig&) = delete;

    // Whether the node came online and present.
    bool joined() const { return mJoined; }
    DAS_MAIN_SYSTEM_T* record() const;
    DasNodeDescription& node() { return *machine().powerSource().node; }
    PowerSourceRole& role() { return machine().powerSource(); }
    MachineSimulator& machine() { return mRig->machine(); }
    NodeRig& rig() { return *mRig; }

    // Requests the action, runs until its result is final (at most `milliseconds` of fake time)
    // and fetches it; `response` gets a DATA response. 0 when it was refused or did not end.
    DAS_RESULT_T run(DAS_ACTION_T action, DAS_ACTION_ARG_T* argument = nullptr,
                     DAS_ACTION_ARG_T* response = nullptr, uint32_t milliseconds = 5000);

    // The command frames (header + payload) the engine sent to the node since the last clear.
    std::vector<std::vector<uint8_t>> commands;
    // Called with each command just before it is recorded.
    void (*onCommand)(DasNodeRig& rig, const std::vector<uint8_t>& frame) = nullptr;

  private:
    static void logFrame(uint8_t link, const uint8_t* frame, uint16_t size);
    std::optional<NodeRig> mRig;
    bool mJoined = false;
};

// A table list over `tables` selecting values by `mask` and `flags`.
DAS_ACTION_ARG_T dasTableList(std::initializer_list<uint8_t> tables, uint16_t mask, uint16_t flags,
                              uint16_t access = 448);

}  // namespace Kelvane::test
