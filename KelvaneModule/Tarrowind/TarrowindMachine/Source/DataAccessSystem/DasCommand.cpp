#include "DataAccessSystem/DasCommand.h"

namespace {

struct DasApiData {
    DAS_LOG_FUNCTION_T LogFunction;
    DAS_EVENT_FUNCTION_T EventFunction;
};
DasApiData gDasApiData;

}  // namespace

void SetDasTextLogFunction(DAS_LOG_FUNCTION_T function) { gDasApiData.LogFunction = function; }

void LogDasText(AN_LS_ID_T linkSystemId, uint32_t channel, const char* text) {
    if (gDasApiData.LogFunction != nullptr && text != nullptr) {
        gDasApiData.LogFunction(linkSystemId, channel, text);
    }
}

void SetDasEventSignalFunction(DAS_EVENT_FUNCTION_T function) { gDasApiData.EventFunction = function; }

void SignalDasEvent(AN_LS_ID_T linkSystemId, uint8_t event, uint16_t argument) {
    if (gDasApiData.EventFunction != nullptr) gDasApiData.EventFunction(linkSystemId, event, argument);
}
