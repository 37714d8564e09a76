/*
 * Classifies and names weld-mode codes from two constant tables, each searched from the front and
 * holding no state between calls. The tables are independent of each other: a code missing from
 * the steady list counts as pulsed even when the name table lacks it too. Code 200, for example,
 * gives true from IsPulseMode and "invalid mode" from ModeType. A new steady mode therefore has to
 * be entered in both tables.
 */
#include "KelvaneQuorvantine/WeldModes.h"

#include <algorithm>
#include <iterator>

namespace {

// Searched linearly, so the order of the codes has no effect on the result.
constexpr uint8_t kSteadyModes[] = {0,  10, 11, 12, 13,  20,  30,  60,  70, 72,
                                    73, 74, 75, 76, 100, 102, 103, 104, 105};

struct ModeName {
    uint8_t code;
    const char* name;
};

constexpr ModeName kModeNames[] = {
    {0, " GMAW "},
    {1, " Pulsed GMAW "},
    {2, " obsolete QV Start "},
    {3, " obsolete QV Periodic "},
    {4, " obsolete QV Fault "},
    {5, " obsolete QV End "},
    {10, " GMAW CV Spray "},
    {11, " GMAW CV Short Circuit "},
    {12, " GMAW CV Globular "},
    {13, " Surface Tension Transfer "},
    {20, " GMAW with Weave "},
    {21, " Pulsed GMAW with Weave "},
    {30, " DC TIG "},
    {31, " DC Pulsed TIG "},
    {32, " AC Pulsed TIG "},
    {40, " AC Pulsed GMAW "},
    {41, " OTC AC Pulsed GMAW "},
    {50, " AC MIG "},
    {51, " Kobelco AC MIG "},
    {60, " Flux Core "},
    {70, " GMAW CV w CAT Porosity Algorithms "},
    {71, " PGMAW w CAT Porosity Algorithms "},
    {72, " AC SMAW (Stick) "},
    {73, " DC SMAW (Stick) "},
    {74, " DC Electroslag "},
    {75, " AC Sub-Arc "},
    {76, " DC Sub-Arc "},
    {80, " PGTAW Slow Pulse DC (TIG) "},
    {100, " Continuous DC-TIG/MIG "},
    {102, " Continuous DC-TIG/MIG start "},
    {103, " Continuous DC-TIG/MIG sample "},
    {104, " Continuous DC-TIG/MIG fault "},
    {105, " Continuous DC-TIG/MIG end "},
    {110, " Continuous Pulsed-TIG/MIG "},
    {112, " Continuous Pulsed-TIG/MIG start "},
    {113, " Continuous Pulsed-TIG/MIG sample "},
    {114, " Continuous Pulsed-TIG/MIG fault "},
    {115, " Continuous Pulsed-TIG/MIG end "},
};

}  // namespace

bool IsPulseMode(uint8_t Mode) {
    return std::find(std::begin(kSteadyModes), std::end(kSteadyModes), Mode) == std::end(kSteadyModes);
}

// The first matching entry wins, so a code entered twice would show its earlier name. The fallback
// carries no surrounding blanks, unlike the table's names.
std::string ModeType(uint8_t Mode) {
    for (const auto& entry : kModeNames) {
        if (entry.code == Mode) {
            return entry.name;
        }
    }
    return "invalid mode";
}
