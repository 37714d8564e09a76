/*
 * Answers questions about the machine from two places: the shared record in mData, which holds
 * status flags, table numbers and clock bookkeeping, and node 0 itself, which holds the
 * configuration and token values. Queries that combine the two go through configuredNode(), so a
 * table number from the record is used only while both sides hold a configuration. Time is built
 * up in steps, from two 16-bit tokens to a 32-bit millisecond count, then to a 64-bit uptime and a
 * time stamp. Field configurations are copied out of the node into the caller's structure and can
 * later be handed back for scaling.
 */
#include "KelvaneDas/KelvaneDasCommon.h"

#include <algorithm>

#include "DataAccessSystem/DasDataHost.h"
#include "MainSystem/AdSysSymbols.h"

namespace KelvaneDasApi {

using DasApi::DasDataNode;
using KelvaneApi::TokenFieldConfiguration;
using KelvaneApi::UnitTypeConfiguration;

namespace {

enum : uint16_t {
    kStatus1Active = 0xB01A,  // active, arc, weld, weld stopping, weld ending, sequence
    kStatus2InUse = 0x40,
    kTokenUptimeLow = 1082,
    kTokenUptimeHigh = 1083,
    kTokenProductModel = 1079,
    kProcessMig = 4642,
};

// A null unit leaves the target as it was, so the caller has to clear it beforehand.
void copyUnit(const AD_SYS_TABLE_UNIT_T* unit, UnitTypeConfiguration& out) {
    if (unit == nullptr) return;
    out.UnitID = unit->UnitID;
    out.RawUnitID = unit->RawUnitID;
    out.Divisor = unit->Divisor;
    out.Multiplier = unit->Multiplier;
    out.Bias = unit->Bias;
}

AD_SYS_TABLE_UNIT_T toUnit(const UnitTypeConfiguration& unit) {
    AD_SYS_TABLE_UNIT_T out{};
    out.UnitID = unit.UnitID;
    out.RawUnitID = unit.RawUnitID;
    out.Divisor = unit.Divisor;
    out.Multiplier = unit.Multiplier;
    out.Bias = unit.Bias;
    return out;
}

}  // namespace

// The row number is the index the lookups below exchange, so reordering rows changes its meaning.
// Process ID and synergic flag together form the key: 4642 gives row 0 without synergic and row 1
// with it, while 4645 matches only as synergic.
const ProcessInformation KelvaneDasCommon::sProcessInformation[KelvaneDasData::eProcessCount] = {
    {kProcessMig, 4360, false}, {kProcessMig, 4360, true}, {4645, 4361, true},
    {4659, 4367, true},         {4663, 4370, true},
};

// The node's valid flag and the record's flag are separate, and both must be set.
DasDataNode* KelvaneDasCommon::configuredNode() const {
    DasDataNode* node = GetSystemNode(0);
    if (node == nullptr || !node->NodeIsOpen() || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0 ||
        !mData.mConfigurationIsValid) {
        return nullptr;
    }
    return node;
}

// False can also mean that no valid status is held, so it does not prove the machine idle. One set
// bit of the mask is enough; `recent` additionally accepts the in-use flag.
bool KelvaneDasCommon::MachineIsActive(bool recent) const {
    if (!mData.mStatusIsValid) return false;
    if ((mData.mStatus.Status1Flags & kStatus1Active) != 0) return true;
    return recent && (mData.mStatus.Status2Flags & kStatus2InUse) != 0;
}

// Joins two 16-bit halves: high 2 and low 5 give 131077 ms. A half that cannot be read counts as
// 0.
uint32_t KelvaneDasCommon::GetKelvaneVirnTableTime() const {
    const uint32_t high = GetProductTokenValue(kTokenUptimeHigh, 0) & 0xFFFF;
    const uint32_t low = GetProductTokenValue(kTokenUptimeLow, 0) & 0xFFFF;
    return (high << 16) | low;
}

// The rollover counter forms the upper 32 bits: one wrap and a table time of 500 give 4294967796
// ms, then times 1000. The widening cast must come before the shift.
uint64_t KelvaneDasCommon::GetStatusUptime() const {
    const uint64_t milliseconds = (static_cast<uint64_t>(mData.mStatusRolloverCounter) << 32) + GetKelvaneVirnTableTime();
    return milliseconds * 1000;
}

uint64_t KelvaneDasCommon::GetStatusTimestamp() const {
    return mData.mRefreshVirnCount == 0 ? 0 : mData.mZeroTime1us + GetStatusUptime();
}

uint16_t KelvaneDasCommon::FindProductModelIndex() const {
    const DasDataNode* node = configuredNode();
    if (node == nullptr) return 65535;
    const uint8_t table = mData.mConfiguration.StatusTable;
    // 255 stands for no table, so the count is capped there as well.
    if (table == 255 || table >= std::min<size_t>(node->GetConfigTableCount(), 255) ||
        node->GetConfigTableEntryCount(table) == 0) {
        return 65535;
    }
    value16_t model = 0;
    return node->GetTableTokenValue(table, 0, kTokenProductModel, model) ? model : 65535;
}

bool KelvaneDasCommon::RequestTableRefresh(uint8_t table, bool background) {
    DasDataNode* node = configuredNode();
    return node != nullptr && node->GetHost().RequestTableRefresh(table, background);
}

bool KelvaneDasCommon::RequestStatusRefresh() {
    // The record's table number means something only once its configuration is valid, hence the
    // order of the tests.
    if (!mData.mConfigurationIsValid || mData.mConfiguration.StatusTable >= 255) return false;
    return RequestTableRefresh(mData.mConfiguration.StatusTable, true);
}

// Needs only the node, not its configuration, so refreshes can be held back before one is loaded.
void KelvaneDasCommon::DelayTableRefresh(uint32_t ticks) const {
    DasDataNode* node = GetSystemNode(0);
    if (node != nullptr) node->GetHost().DelayTableRefresh(ticks);
}

uint32_t KelvaneDasCommon::GetProcessInformationIndex(uint16_t process, bool synergic) {
    for (uint32_t i = 0; i < KelvaneDasData::eProcessCount; ++i) {
        if (sProcessInformation[i].mProcessID == process && sProcessInformation[i].mSynergic == synergic) return i;
    }
    return KelvaneDasData::eProcessCount;
}

bool KelvaneDasCommon::GetProcessInformation(uint32_t index, ProcessInformation& information) {
    // The not-found result of GetProcessInformationIndex fails here and leaves `information`
    // untouched.
    if (index >= KelvaneDasData::eProcessCount) return false;
    information = sProcessInformation[index];
    return true;
}

bool KelvaneDasCommon::GetTokenFieldConfiguration(TokenFieldConfiguration& configuration, uint32_t table,
                                                  uint32_t token, uint32_t parent) const {
    // Cleared first, so every failure returns defaults and a missing unit stays at its default.
    configuration = TokenFieldConfiguration{};
    const DasDataNode* node = GetSystemNode(0);
    if (node == nullptr) return false;
    // Clamped because a plain cast would wrap: 65537 would become symbol 1 and could match the
    // wrong table.
    const symbol16_t type = static_cast<symbol16_t>(std::min<uint32_t>(table, 65535));
    const symbol16_t under = parent == 0 ? 65535 : static_cast<symbol16_t>(std::min<uint32_t>(parent, 65535));
    const AD_TABLE8_T index = node->GetConfigTableIndex(type, under);
    if (index == 255) return false;
    const AD_FIELD8_T field = node->GetConfigTableFieldIndex(index, static_cast<token16_t>(token));
    const DasApi::DasDataTableField* entry = field != 255 ? node->GetConfigTableField(index, field) : nullptr;
    if (entry == nullptr) return false;
    const AD_SYS_TABLE_FIELD_SET_T& set = entry->mSet;
    configuration.TokenID = set.Token;
    configuration.SourceID = set.SourceID;
    configuration.RuleID = set.RuleID;
    configuration.RuleTokenID = set.RuleToken;
    configuration.Minimum = set.Minimum;
    configuration.Maximum = set.Maximum;
    configuration.Default = set.Default;
    auto unitOf = [node](uint16_t symbol) -> const AD_SYS_TABLE_UNIT_T* {
        const index16_t unit = node->GetConfigUnitIndex(symbol);
        return unit != 65535 ? node->GetConfigUnit(unit) : nullptr;
    };
    copyUnit(unitOf(set.Unit), configuration.Unit);
    if (set.AltUnit != 0 && set.AltUnit != ADS_UNIT_NONE) copyUnit(unitOf(set.AltUnit), configuration.AltUnit);
    return true;
}

double KelvaneDasCommon::GetScaledValue(uint32_t raw, const TokenFieldConfiguration& configuration,
                                        bool alternate) const {
    if (GetSystemNode(0) == nullptr) return 0.0;
    const AD_SYS_TABLE_UNIT_T unit = toUnit(alternate ? configuration.AltUnit : configuration.Unit);
    return DasDataNode::GetScaledValue(&unit, raw, true);
}

}  // namespace KelvaneDasApi
