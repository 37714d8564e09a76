#pragma once
// The module-wide DAS callbacks: where the engine, the host and the model send their log lines
// and events. The machine facade installs both; without one, the call does nothing.

#include <cstdint>

#include "DataAccessSystem/DasTypes.h"

typedef void (*DAS_LOG_FUNCTION_T)(AN_LS_ID_T linkSystemId, uint32_t channel, const char* text);
typedef void (*DAS_EVENT_FUNCTION_T)(AN_LS_ID_T linkSystemId, uint8_t event, uint16_t argument);

void SetDasTextLogFunction(DAS_LOG_FUNCTION_T function);
// Calls the installed function when there is one and the text is not null.
void LogDasText(AN_LS_ID_T linkSystemId, uint32_t channel, const char* text);

void SetDasEventSignalFunction(DAS_EVENT_FUNCTION_T function);
void SignalDasEvent(AN_LS_ID_T linkSystemId, uint8_t event, uint16_t argument);
