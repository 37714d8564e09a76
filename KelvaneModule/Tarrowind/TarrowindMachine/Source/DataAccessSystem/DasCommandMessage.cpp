// The two generic actions: COMMAND sends one frame the host built and returns the node's answer;
// SINGLE runs one action symbol on the node. Both open and close the access mode they need.

#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"

namespace {

// The host addresses its own frame: the access-mode commands around it take its source and target.
uint8_t addressedAs(const DAS_FRAME_HEADER_T& header, DAS_SCRATCH_MESSAGE_T* message) {
    // Only the two addresses are replaced; the command and size already set up stay. It is called
    // after the message has been built so that the host's addresses are the ones that stand.
    message->Frame.Header.Source = header.Source;
    message->Frame.Header.Target = header.Target;
    return 1;
}

}  // namespace

uint8_t BuildDasCommandMessage(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const DAS_SYSTEM_MESSAGE_T& argument = record->ActionArg.Data.Message;
    const DAS_FRAME_HEADER_T& header = argument.CommandFrame.Header;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            record->ActionStep = DAS_STEP_COMMAND_ACCESS_SET;
            [[fallthrough]];
        case DAS_STEP_COMMAND_ACCESS_SET:
            // When the node is already in the wanted mode there is nothing to send for this step,
            // so the case falls through and the host's own frame goes out in the same call.
            if (argument.AccessID != record->Step.AccessID) {
                BuildDasAccessModeCommand(record, message, argument.AccessID);
                return addressedAs(header, message);
            }
            record->ActionStep = DAS_STEP_COMMAND_MESSAGE;
            [[fallthrough]];
        case DAS_STEP_COMMAND_MESSAGE: {
            // The order matters. StartDasCommand sets up the message, the host's addresses and
            // tracker then go over it, and the copy takes its length from message->PaySize, not
            // from the size the host gave.
            StartDasCommand(record, message, header.Command, argument.CommandPaySize);
            addressedAs(header, message);
            message->Tracker = argument.Tracker;
            std::memcpy(message->Frame.Payload, argument.CommandFrame.Payload, message->PaySize);
            return 1;
        }
        case DAS_STEP_COMMAND_ACCESS_CLEAR:
            BuildDasAccessModeCommand(record, message, argument.EndAccessID);
            return addressedAs(header, message);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

// The answer to the host's frame is not judged as in the other actions. A refusal is copied into
// the response as well, so the host gets the raw frame along with the error result.
void ProcessDasCommandMessage(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const DAS_SYSTEM_MESSAGE_T& argument = record->ActionArg.Data.Message;
    switch (record->ActionStep) {
        case DAS_STEP_COMMAND_ACCESS_SET:
            ProcessDasAccessSet(record, frame, size, argument.AccessID, DAS_STEP_COMMAND_MESSAGE);
            return;
        case DAS_STEP_COMMAND_MESSAGE: {
            ResetDasActionArgument(&record->ResponseArg, DAS_ACT_DATA_MESSAGE);
            DAS_SYSTEM_MESSAGE_T& response = record->ResponseArg.Data.Message;
            // The size counts the payload without its header. It is cut before the copy so that
            // header and payload together stay within the response frame.
            if (size > kDasFramePayloadSize) size = kDasFramePayloadSize;
            response.ResponsePaySize = size;
            std::memcpy(&response.ResponseFrame, frame, sizeof(DAS_FRAME_HEADER_T) + size);
            response.Tracker = argument.Tracker;
            // An answer with a payload gives DATA and an empty one DONE. An error code overrides
            // both: code 5 gives DAS_RESULT_ERROR_SYSTEM + 5.
            DAS_RESULT_T result = size > 0 ? DAS_RESULT_DATA : DAS_RESULT_DONE;
            const uint8_t error = GetMainSystemDasErrorCode(frame, size);
            if (error != 0) result = static_cast<DAS_RESULT_T>(DAS_RESULT_ERROR_SYSTEM + error);
            EndDasActionStep(record, result, argument.EndAccessID, DAS_STEP_COMMAND_ACCESS_CLEAR);
            return;
        }
        case DAS_STEP_COMMAND_ACCESS_CLEAR:
            ProcessDasAccessClear(record, frame, size, argument.EndAccessID);
            return;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
}

// Takes the same path as the COMMAND action, with an action command in place of the host's frame.
// ResponseArg is reset before the first exchange, so nothing from an earlier action is left in it
// if this one fails early.
uint8_t BuildDasSingleAction(DAS_MAIN_SYSTEM_T* record, DAS_SCRATCH_MESSAGE_T* message) {
    const DAS_SINGLE_DATA_T& argument = record->ActionArg.Data.Single;
    switch (record->ActionStep) {
        case DAS_STEP_NONE:
            ResetDasActionArgument(&record->ResponseArg, DAS_ACT_DATA_SINGLE_ACTION);
            record->ActionStep = DAS_STEP_ACTION_ACCESS_SET;
            [[fallthrough]];
        case DAS_STEP_ACTION_ACCESS_SET:
            if (argument.AccessID != record->Step.AccessID) {
                return BuildDasAccessModeCommand(record, message, argument.AccessID);
            }
            record->ActionStep = DAS_STEP_ACTION_REQUEST;
            [[fallthrough]];
        case DAS_STEP_ACTION_REQUEST:
            return BuildDasActionCommand(record, message, argument.ActionID, argument.Argument1,
                                         argument.Argument2);
        case DAS_STEP_ACTION_ACCESS_CLEAR:
            // The closing mode comes from the argument and is not fixed to ADS_ACCESS_NONE, so the
            // caller decides which mode is asked for at the end.
            return BuildDasAccessModeCommand(record, message, argument.EndAccessID);
        default:
            record->Result = DAS_RESULT_ERROR_STEP_C;
            return 0;
    }
}

void ProcessDasSingleAction(DAS_MAIN_SYSTEM_T* record, const uint8_t* frame, uint16_t size) {
    const DAS_SINGLE_DATA_T& argument = record->ActionArg.Data.Single;
    switch (record->ActionStep) {
        case DAS_STEP_ACTION_ACCESS_SET:
            ProcessDasAccessSet(record, frame, size, argument.AccessID, DAS_STEP_ACTION_REQUEST);
            return;
        case DAS_STEP_ACTION_REQUEST: {
            DAS_RESULT_T result = DAS_RESULT_DONE;
            if (!JudgeDasResponse(record, frame, size, AN_SYS_COMMAND_ACTION)) {
                result = record->Result;
                // A refused action must not end the run while the access mode is still open. The
                // error is kept in the local result, Result goes back to PROCESSING, and
                // EndDasActionStep is given the error together with the closing mode and step.
                record->Result = DAS_RESULT_PROCESSING;
            }
            EndDasActionStep(record, result, argument.EndAccessID, DAS_STEP_ACTION_ACCESS_CLEAR);
            return;
        }
        case DAS_STEP_ACTION_ACCESS_CLEAR:
            ProcessDasAccessClear(record, frame, size, argument.EndAccessID);
            return;
        default:
            record->Result = DAS_RESULT_ERROR_STEP_R;
            return;
    }
}
