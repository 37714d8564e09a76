#pragma once
// The machine container's element commands: write the token values of one memory slot to the
// machine (Set Element) and read them back (Get Element), one command at a time, through the
// own node's advanced-element client. The slot manager drives it; the client does the retries
// and the time-out.

#include <bitset>
#include <cstddef>
#include <cstdint>

#include "DataAccessSystem/DasTypes.h"
#include "KelvaneDas/KelvaneDasCommon.h"
#include "KelvaneMachine.h"

namespace KelvaneDasApi {

// The common part every element answer starts with, as the machine sent it.
struct KelvaneDasElementHeader {
    uint16_t FormatID;
    uint16_t TableEntry;
    uint16_t ElementTag;
    uint16_t SequenceIndex;
};

class KelvaneDasElement : public KelvaneDasCommon {
  public:
    enum ElementCommandEnum : uint8_t {
        eNone = 0,
        eSetElementCommand = 1,
        eGetElementCommand = 2,
    };
    enum FlagEnum : uint8_t {
        eFlagNetworkCommandQueued = 0,
        eFlags = 1,
    };
    enum CountEnum : uint8_t {
        eCountValidCommands = 0,
        eCountReceivedMessages = 1,
        eCountCommandRequestSerial = 2,
        eCounts = 3,
    };
    enum ValueEnum : uint8_t {
        eValueTokenTableEntry = 0,
        eValueRequestElementTag = 1,
        eValueRequestSequenceIndex = 2,
        eValueRequestSlotIndex = 3,
        eValues = 4,
    };

    // The machine's active-slot element, and the tag base an element's slot index is added to.
    static constexpr uint16_t kElementFormat = 7041;
    static constexpr uint16_t kElementTag = 1000;
    static constexpr uint8_t kMachineNode = 0;
    // Bytes of the common part, and the most value/unit entries one answer can carry.
    static constexpr size_t kHeaderSize = 8;
    static constexpr size_t kMaxResponseEntries = 134;

    explicit KelvaneDasElement(const KelvaneDasContext& context);
    // Leaves no command of its own in the client.
    ~KelvaneDasElement() override;

    void Update() override {}
    // INIT and RESET drop the command in flight.
    void SignalEvent(uint8_t event, uint16_t argument) override;
    void Reset(uint16_t argument);

    // Sends the slot's fields (set: token, unit and value; get: token and default value) to the
    // machine node. Returns the serial of the command, which is the one already in flight when
    // the client is busy or refuses; 0 without a configured machine node.
    uint32_t RequestCommand(ElementCommandEnum command, const KelvaneApi::KelvaneMachineSlot& slot);
    // DAS_RESULT_PROCESSING while no matching answer is there, DAS_RESULT_DONE once the machine
    // took the values; an error code when the command is gone (time-out, wrong serial).
    DAS_RESULT_T RetrieveSetElementCommandResult(uint32_t serial);
    // As the set form; DAS_RESULT_DATA once `result`'s fields hold the values and units the
    // machine reported, an answer error when their number does not match the slot's fields.
    DAS_RESULT_T RetrieveGetElementCommandResult(uint32_t serial, KelvaneApi::KelvaneMachineSlot& result);
    // Flushes the command from the client and forgets it.
    void ResetNetworkCommandRequest();

    // Reads the common part of an answer; false when it is shorter than that.
    static bool DecodeElementHeader(const uint8_t* response, size_t size, KelvaneDasElementHeader& header);
    // The value/unit entries of a Get Element answer into `result`'s fields: DAS_RESULT_DATA, or
    // the answer error (nothing written) when the answer is too short or its entry count is 0 or
    // not the number of fields.
    static DAS_RESULT_T DecodeGetElementValues(const uint8_t* response, size_t size,
                                               KelvaneApi::KelvaneMachineSlot& result);

    bool CommandIsQueued() const { return mFlagArray.test(eFlagNetworkCommandQueued); }
    uint32_t GetCount(CountEnum count) const { return mCountArray[count]; }
    uint16_t GetValue(ValueEnum value) const { return mValueArray[value]; }

  private:
    // The code a retrieval reports once the client no longer holds `serial`.
    DAS_RESULT_T lostCommandResult(uint32_t serial) const;
    // DAS_RESULT_DONE when `response` answers the command held, else DAS_RESULT_PROCESSING.
    DAS_RESULT_T matchResponse(const uint8_t* response, uint16_t size) const;
    void countAnswer(uint8_t count);

    std::bitset<eFlags> mFlagArray;
    uint32_t mCountArray[eCounts] = {};
    uint16_t mValueArray[eValues] = {};
};

}  // namespace KelvaneDasApi
