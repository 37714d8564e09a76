// SET_INFORMATION: writes one of a node's information texts (serial, part number, ...) inside the
// information access mode, and keeps the local copy in step.

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"

namespace {

// Sends one information text to a node in three exchanges: enter the information access mode,
// write the text, leave the mode. BuildDasSetInformation composes the command for the current
// ActionStep, and ProcessDasSetInformation checks the answer and moves ActionStep on, so the two
// must agree on the order of steps. The step and the open access mode live in the shared record
// between calls. The local copy changes only after the node has confirmed the write.
constexpr uint16_t kSetInfoHeadSize = 2;  // Index, reserved

// The text the argument really holds: TextSize may claim more than its 16 bytes.
uint16_t textSizeOf(const DAS_INFORMATION_T& information) {
    return static_cast<uint16_t>(std::min<size_t>(information.TextSize, sizeof(information.Text)));
}

// The index travels as a single byte, so it is capped and not cut: 3 stays 3, while 300 becomes
// 255 instead of wrapping to 44.
uint8_t informationIndexOf(const DAS_MAIN_SYSTEM_T* record) {
    const uint16_t index =
        GetDasInformationIndex(record->LinkSystemID, record->ActionArg.Data.Information.Symbol);
    return static_cast<uint8_t>(std::min<uint16_t>(index, 255));
}

}  // namespace

uint8_t BuildDasSetInformation(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const DAS_INFORMATION_T& information = record->ActionArg.Data.Information;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            record->ActionStep = DAS_STEP_INFORMATION_ACCESS_SET;
            [[fallthrough]];
        case DAS_STEP_INFORMATION_ACCESS_SET:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_INFORMATION);
        case DAS_STEP_INFORMATION_SET: {
            uint8_t* payload = message->Frame.Payload;
            const uint16_t length = textSizeOf(information);
            payload[0] = informationIndexOf(record);
            payload[1] = 0;
            // A TextSize of 20 is cut to 16, so 16 bytes are copied and the payload is 18 long.
            std::memcpy(payload + kSetInfoHeadSize, information.Text, length);
            return StartDasCommand(record, message, AN_SYS_COMMAND_SET_INFO,
                                   static_cast<uint16_t>(kSetInfoHeadSize + length));
        }
        case DAS_STEP_INFORMATION_ACCESS_CLEAR:
            return BuildDasAccessModeCommand(record, message, ADS_ACCESS_NONE);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasSetInformation(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const AN_LS_ID_T id = record->LinkSystemID;
    const DAS_INFORMATION_T& information = record->ActionArg.Data.Information;
    uint8_t expected = AN_SYS_COMMAND_ACTION;
    DAS_STEP_T next = DAS_STEP_NONE;
    switch (record->ActionStep) {
        case DAS_STEP_INFORMATION_ACCESS_SET:
            next = DAS_STEP_INFORMATION_SET;
            break;
        case DAS_STEP_INFORMATION_SET:
            expected = AN_SYS_COMMAND_SET_INFO;
            next = DAS_STEP_INFORMATION_ACCESS_CLEAR;
            break;
        case DAS_STEP_INFORMATION_ACCESS_CLEAR:
            break;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
    // Nothing below may run on a refusal: the access mode and the local copy follow only a command
    // that the node has echoed.
    if (frame[3] != expected) {
        // Here even an answer without an error code is the node's refusal.
        record->Result =
            static_cast<DAS_RESULT_T>(DAS_RESULT_ERROR_SYSTEM + GetMainSystemDasErrorCode(frame, size));
        return;
    }
    switch (record->ActionStep) {
        case DAS_STEP_INFORMATION_ACCESS_SET:
            record->Step.AccessID = ADS_ACCESS_INFORMATION;
            break;
        case DAS_STEP_INFORMATION_SET:
            // A copy that is not loaded yet is left to the STATUS action, which reads the texts
            // from the node.
            if (DasInformationIsLoaded(id)) {
                SetDasInformation(id, informationIndexOf(record), information.Text, textSizeOf(information),
                                  information.Symbol);
            }
            break;
        // Only the closing step gets here, since the first switch has turned away unknown steps.
        // It ends the action, so ActionStep stays where it is.
        default:
            record->Step.AccessID = ADS_ACCESS_NONE;
            record->Result = DAS_RESULT_DONE;
            return;
    }
    record->ActionStep = next;
}
