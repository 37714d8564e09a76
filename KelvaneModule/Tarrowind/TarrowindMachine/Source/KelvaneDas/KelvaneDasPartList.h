#pragma once
// The machine container's part-list component: the nodes of the machine network, asked one at a
// time for their constant table over the own node's system client, for the part-list snapshot.
// One query is outstanding at a time; a node that stays silent gets default fields.

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "KelvaneDas/KelvaneDasCommon.h"

namespace KelvaneDasApi {

class KelvaneDasPartList : public KelvaneDasCommon {
  public:
    using PartList = KelvaneApi::KelvaneMachinePartList;
    enum FlagEnum {
        eFlagDataValid = 0,
        eFlagUpdating,
        eFlagConnected,
        eFlagFieldDataValid,
        eFlagRequestRefresh,
        eFlagRefreshActive,
        eFlagNetworkCommandQueued,
        eFlags,
    };
    enum CountEnum {
        eCountValidRefreshes = 0,
        eCountReceivedMessages,
        eCountCommandRequestSerial,
        eCountCommandRequestTimer1us,
        eCountCommandMessageTimeouts,
        eCounts,
    };
    enum ValueEnum { eValueMessageNetworkNode = 0, eValues };
    struct ConstantStruct {
        uint16_t FieldToken;
        uint16_t DefaultValue;
        uint16_t UnitSymbol;
    };
    static const ConstantStruct sConstantArray[PartList::eFields];
    static constexpr uint32_t kResponseTimeout1us = 500000;
    static constexpr uint32_t kQueryGap1us = 200;

    explicit KelvaneDasPartList(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

    void Update() override;
    void SignalEvent(uint8_t event, uint16_t argument) override;
    void Reset(uint16_t argument);
    // True with at least one node.
    bool GetPartList(PartList& list) const;
    bool GetField(size_t entry, size_t field, PartList::FieldStruct& out) const;
    bool GetField(size_t entry, PartList::FieldEnum field, PartList::FieldStruct& out) const;
    // The field's default when not available.
    uint16_t GetField(size_t entry, PartList::FieldEnum field) const;
    bool GetNodePartNumber(size_t entry, uint32_t& part_number, uint16_t& revision) const;
    bool SetField(size_t entry, size_t field, uint16_t value);
    static const ConstantStruct* GetFieldConstant(size_t field);
    void ResetNetworkCommandRequest(bool all);

    // The container's refresh request: true when one runs or is now asked for.
    bool RequestRefresh();
    bool GetFlag(FlagEnum flag) const { return mFlagArray.test(flag); }
    uint32_t GetCount(CountEnum count) const { return mCountArray[count]; }

  private:
    void QueueCommandMessageRequests();
    void ProcessResponseMessages();
    void parseResponse(uint32_t serial);
    void defaultFields(size_t entry);
    // Nodes the list can hold of those the network counts.
    size_t nodesToAsk() const;

    size_t mFieldEntryCount = 0;
    std::bitset<eFlags> mFlagArray;
    uint32_t mCountArray[eCounts] = {};
    uint16_t mValueArray[eValues] = {};
    PartList::FieldStruct mFieldArray[PartList::kEntries][PartList::eFields] = {};
};

}  // namespace KelvaneDasApi
