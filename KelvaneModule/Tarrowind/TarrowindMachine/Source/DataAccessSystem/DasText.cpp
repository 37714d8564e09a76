#include "DataAccessSystem/DasText.h"

#include <cstdio>

namespace {

struct ClassName {
    uint8_t nodeClass;
    const char* name;
};

const ClassName kClassNames[] = {
    {0, "None"},
    {16, "Diagnostic"},
    {22, "Advanced Control"},
    {24, "System Control"},
    {28, "Wire Feeder"},
    {29, "Remote Operator Interface"},
    {31, "Advanced User Interface"},
    {32, "Standard User Interface"},
    {33, "Basic User Interface"},
    {34, "Local User Interface"},
    {36, "Welding Gun UI"},
    {37, "Remote UI"},
    {40, "Gateway"},
    {41, "Service Tool"},
    {42, "Unclassified"},
    {47, "Kelvane"},
    {48, "Computer"},
    {50, "Primary Control"},
    {51, "Inverter Control"},
    {52, "Boost Control"},
    {53, "Motor Control"},
    {54, "Cooler"},
    {55, "Heater"},
    {56, "Engine"},
    {57, "Sensor"},
    {59, "Dravel Module"},
};

}  // namespace

const char* GetDasClassText(uint8_t nodeClass) {
    for (const ClassName& entry : kClassNames) {
        if (entry.nodeClass == nodeClass) return entry.name;
    }
    if (nodeClass > 59) return "Unknown";
    thread_local char numbered[12];
    snprintf(numbered, sizeof(numbered), "Type #%u", static_cast<unsigned>(nodeClass));
    return numbered;
}
