/*
 * Reads the machine's program-slot table through mHostAction and turns it into a snapshot that the
 * caller owns. sConstantArray drives the reading: its rows say which token to ask for and which
 * default to pass with it. The part text of a program is put together from four of those fields
 * and then parsed into a part number, either for the stored programs in GetProgramList() or for
 * one program in GetProgramPartNumber(). Both need a valid configuration in mData, because it
 * names the tables to read.
 */
#include "KelvaneDas/KelvaneDasProgramList.h"

#include <algorithm>

#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"

namespace KelvaneDasApi {

using DasApi::DasData;
using DasApi::DasDataNode;
using KelvaneApi::KelvaneMachineProgramList;

namespace {

// kBlanks is two ASCII spaces (0x20, 0x20), so a text field that falls back to its default adds
// blanks to the part text, not stray characters.
enum : uint16_t {
    kTokenValidPrograms = 1049,
    kTokenStandardPrograms = 1050,
    kTextPair = 517,
    kBlanks = 0x2020,
};

}  // namespace

// Rows are found by position, both by the loop in GetProgramList() and by FieldEnum in
// GetProgramPartNumber(), so their order must match the order of the enum's fields. A row inserted
// in one place only would shift the tokens that follow it.
const KelvaneDasProgramList::ConstantStruct
    KelvaneDasProgramList::sConstantArray[KelvaneMachineProgramList::eFields] = {
        {1792, 4352, 513},
        {1923, 0, 513},
        {1794, 65534, 515},
        {1800, 0, 547},
        {1891, 0, 512},
        {1799, 0, 544},
        {0, 0, 547},
        {1795, 0, 515},
        {1080, 0, 536},
        {1078, 0, 512},
        {1922, 49157, 513},
        {2620, kBlanks, kTextPair},
        {2621, kBlanks, kTextPair},
        {2622, kBlanks, kTextPair},
        {2623, kBlanks, kTextPair},
        {2624, kBlanks, kTextPair},
        {2625, kBlanks, kTextPair},
        {2626, kBlanks, kTextPair},
        {2627, kBlanks, kTextPair},
        {2628, kBlanks, kTextPair},
        {2629, kBlanks, kTextPair},
        {2600, kBlanks, kTextPair},
        {2601, kBlanks, kTextPair},
        {2602, kBlanks, kTextPair},
        {2603, kBlanks, kTextPair},
        {2608, kBlanks, kTextPair},
        {2609, kBlanks, kTextPair},
        {2610, kBlanks, kTextPair},
        {2611, kBlanks, kTextPair},
        {2612, kBlanks, kTextPair},
        {2613, kBlanks, kTextPair},
        {2560, kBlanks, kTextPair},
        {2561, kBlanks, kTextPair},
        {2562, kBlanks, kTextPair},
        {2563, kBlanks, kTextPair},
};

KelvaneDasProgramList::KelvaneDasProgramList(KelvaneDasData& data, KelvaneDasAction& hostAction)
    : cPartTextFieldArray{KelvaneMachineProgramList::eFieldTextPart1,
                          KelvaneMachineProgramList::eFieldTextPart2,
                          KelvaneMachineProgramList::eFieldTextPart3,
                          KelvaneMachineProgramList::eFieldTextPart4},
      mData(data),
      mHostAction(hostAction) {}

bool KelvaneDasProgramList::GetProgramList(KelvaneMachineProgramList& list) const {
    if (!mData.mConfigurationIsValid) {
        list.mFieldEntryCount = 0;
        return false;
    }
    if (mData.mConfiguration.StatusTable >= mData.mConfiguration.TableCount) {
        list.mValidProgramCount = 0;
        list.mStandardProgramCount = 0;
        list.mFieldEntryCount = 0;
        return false;
    }
    // The two counts come from the status table, the programs themselves from the program-slot
    // table.
    const uint8_t statusTable = mData.mConfiguration.StatusTable;
    const uint8_t programTable = mData.mConfiguration.ProgramSlotTable;
    const uint32_t valid = mHostAction.GetTableTokenValue(statusTable, kTokenValidPrograms, 0, 0);
    // The standard count is capped by the valid count: 12 valid and 15 announced standard programs
    // give 12.
    const uint32_t standard =
        std::min(mHostAction.GetTableTokenValue(statusTable, kTokenStandardPrograms, 0, 0), valid);
    list.mValidProgramCount = valid;
    list.mStandardProgramCount = standard;
    // Programs past the snapshot's room are not read at all: the machine may announce many.
    const uint32_t stored = std::min<uint32_t>(valid, KelvaneMachineProgramList::kEntries);
    for (uint32_t p = 0; p < stored; ++p) {
        for (size_t f = 0; f < KelvaneMachineProgramList::eFields; ++f) {
            const ConstantStruct& row = sConstantArray[f];
            list.mFieldArray[p][f].Field.ui16 = static_cast<uint16_t>(
                mHostAction.GetTableTokenValue(programTable, row.FieldToken, p, row.DefaultValue));
        }
        // The four pairs are appended in the order of cPartTextFieldArray, and the text starts
        // empty for each program, so no part number carries over from the one before.
        CxString text;
        for (KelvaneMachineProgramList::FieldEnum field : cPartTextFieldArray) {
            DasData::AppendAsciiPairText(text, list.mFieldArray[p][field].Field.ui16, false);
        }
        DasData::GetPartNumber(text, list.mInformationArray[p].PartNumber,
                               list.mInformationArray[p].PartRevision);
    }
    // Entries from this count on keep whatever the caller's list held before. mValidProgramCount
    // can be larger: with 310 valid programs and room for 300, it says 310 and this says 300.
    list.mFieldEntryCount = stored;
    return valid != 0;
}

// Takes a zero-based table entry and reads just the four text fields, so it also reaches programs
// past the snapshot's room.
bool KelvaneDasProgramList::GetProgramPartNumber(uint16_t program, uint32_t& part_number,
                                                 uint16_t& revision) const {
    if (!mData.mConfigurationIsValid) return false;
    CxString text;
    for (KelvaneMachineProgramList::FieldEnum field : cPartTextFieldArray) {
        const ConstantStruct& row = sConstantArray[field];
        DasData::AppendAsciiPairText(
            text,
            static_cast<uint16_t>(mHostAction.GetTableTokenValue(mData.mConfiguration.ProgramSlotTable,
                                                                 row.FieldToken, program, row.DefaultValue)),
            false);
    }
    DasData::GetPartNumber(text, part_number, revision);
    return true;
}

bool KelvaneDasProgramList::RequestRefresh() {
    // The null test must stay first in the condition below, since the tests after it use the node.
    // The table index is checked against the node's own table count before it is passed to the
    // host.
    DasDataNode* node = mHostAction.GetSystemNode(0);
    const uint8_t table = mData.mConfiguration.ProgramSlotTable;
    if (node == nullptr || !node->NodeIsOpen() || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        table >= node->GetConfigTableCount() || !mData.mConfigurationIsValid) {
        return false;
    }
    return node->GetHost().RequestTableRefresh(table, true);
}

}  // namespace KelvaneDasApi
