#pragma once
// The machine container's program-list component: the weld programs of the machine's
// program-slot table (at most the snapshot's 300 entries), with each program's part number
// parsed from its part text. Built before the other components, which reach it through the
// common base.

#include <cstdint>

#include "KelvaneDas/KelvaneDasAction.h"
#include "KelvaneDas/KelvaneDasData.h"
#include "KelvaneMachine.h"

namespace KelvaneDasApi {

class KelvaneDasProgramList {
  public:
    struct ConstantStruct {
        uint16_t FieldToken;
        uint16_t DefaultValue;
        uint16_t UnitSymbol;
    };
    static const ConstantStruct sConstantArray[KelvaneApi::KelvaneMachineProgramList::eFields];
    static constexpr size_t kPartTextFields = 4;

    KelvaneDasProgramList(KelvaneDasData& data, KelvaneDasAction& hostAction);
    virtual ~KelvaneDasProgramList() = default;
    KelvaneDasProgramList(const KelvaneDasProgramList&) = delete;
    KelvaneDasProgramList& operator=(const KelvaneDasProgramList&) = delete;

    // False with an empty list without a configuration or programs.
    bool GetProgramList(KelvaneApi::KelvaneMachineProgramList& list) const;
    bool GetProgramPartNumber(uint16_t program, uint32_t& part_number, uint16_t& revision) const;
    // Asks the host to read the program-slot table again.
    bool RequestRefresh();

    const KelvaneApi::KelvaneMachineProgramList::FieldEnum cPartTextFieldArray[kPartTextFields];

  private:
    KelvaneDasData& mData;
    KelvaneDasAction& mHostAction;
};

}  // namespace KelvaneDasApi
