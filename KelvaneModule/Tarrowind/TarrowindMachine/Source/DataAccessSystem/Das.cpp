#include "DataAccessSystem/Das.h"

#include <cstring>

namespace {

void ResetMainSystemDasStep(DAS_ACTION_STEP_T& step) {
    step.Value32 = 0;
    step.Count32 = 0;
    step.AccessID = ADS_ACCESS_NONE;
    step.Entry16 = 0;
    step.Index8 = 0;
    step.Field8 = 0;
}

}  // namespace

void InitializeMainSystemDasData(DAS_MAIN_SYSTEM_T* record) {
    if (record == nullptr) return;
    record->ResponseCount = 0;
    record->RetryCount = 0;
    record->TimeoutCount = 0;
    record->LinkSystemID = kDasLinkSystemIdNone;
    record->ActionTag = 0;
    ResetMainSystemDas(record, 1);
}

void ResetMainSystemDas(DAS_MAIN_SYSTEM_T* record, uint8_t full) {
    if (record == nullptr) return;
    record->State = full ? MAIN_SYSTEM_DAS_STATE_RESET : MAIN_SYSTEM_DAS_STATE_RESTART;
    record->Timer1ms = 0;
    record->RetryCount = 0;
    record->TimeoutCount = 0;
    record->Flags = 0;
    record->Retries = 0;
    record->Result = DAS_RESULT_NONE;
    record->PrimaryResult = DAS_RESULT_NONE;
    record->Action = 0;
    record->ActionStep = 0;
    record->ActionSubstep = 0;
    record->Timeout = 1000;
    record->Header = DAS_FRAME_HEADER_T{0, 255, 255, 0};
    ResetMainSystemDasStep(record->Step);
    memset(&record->ResponseArg, 0, sizeof(record->ResponseArg));
    memset(&record->ActionArg, 0, sizeof(record->ActionArg));
    memset(&record->ScratchMessage, 0, sizeof(record->ScratchMessage));
    if (full) {
        record->LastEventCount = 0;
        record->LastFaultCount = 0;
        record->ResponseCount = 0;
    } else {
        record->LastEventCount = 65535;
        record->LastFaultCount = 65535;
    }
}

// The exchange itself belongs to the command engine; until it runs here a node stays idle.
uint8_t UpdateMainSystemDasNode(DAS_MAIN_SYSTEM_T* /*record*/, uint16_t /*elapsed1ms*/) { return 0; }

bool MainSystemDasRouteIsHighSpeed(uint8_t route) { return route <= 2; }
