/*
 * Checks the edge and change detection of StateChecker, whose predicates compare an old inbound or
 * outbound image with the current RTAData. The first tests work with hand-picked values: raw bit
 * pairs, the part start and end bit, then label and number fields. The last one builds its
 * predicate lists from the KELVANE_RTA_STATE_PREDICATES table and flips one bit at a time,
 * comparing everything that fires with a map of expected names. All of them rely on
 * default-constructed images starting with their control bits clear.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "KelvaneQuorvantine/ModuleInterfaces/RtaInterface/StateChecker.h"

namespace {

TEST(StateChecker, BitEdges) {
    struct Case {
        uint8_t oldBit, newBit;
        bool on, off;
    };
    // These four pairs are the full truth table for two bits, so a level that merely stays at 1 is
    // shown to be neither edge.
    const Case cases[] = {
        {0, 1, true, false}, {1, 1, false, false}, {0, 0, false, false}, {1, 0, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.oldBit) + " -> " + std::to_string(c.newBit));
        EXPECT_EQ(StateChecker::IsBitChangedOn(c.oldBit, c.newBit), c.on);
        EXPECT_EQ(StateChecker::IsBitChangedOff(c.oldBit, c.newBit), c.off);
    }
}

TEST(StateChecker, PartStartAndEndFollowOnlyBitZeroOfTheFirstControlByte) {
    GenericInBoundStruct_t off;
    RTAData on;
    on.input.ControlByte0.AssignBitsFromUint8(0x01);
    EXPECT_TRUE(StateChecker::IsPartStart(off, on));
    EXPECT_FALSE(StateChecker::IsPartEnd(off, on));

    // The image that was current now serves as the old one, which turns the same bit into a
    // falling edge: 1 before, 0 in the fresh data.
    RTAData back;
    EXPECT_TRUE(StateChecker::IsPartEnd(on.input, back));
    EXPECT_FALSE(StateChecker::IsPartStart(on.input, back));

    // Walks 0x02, 0x04 and so on up to 0x80; the next shift gives 0x100, which the cast cuts to 0
    // and so ends the loop after seven bits.
    for (uint8_t other = 0x02; other != 0; other = static_cast<uint8_t>(other << 1)) {
        // The int conversion makes the trace print a number, since a uint8_t would be streamed as
        // a character.
        SCOPED_TRACE(int(other));
        RTAData changed;
        changed.input.ControlByte0.AssignBitsFromUint8(other);
        EXPECT_FALSE(StateChecker::IsPartStart(off, changed));
        EXPECT_FALSE(StateChecker::IsPartEnd(off, changed));
        EXPECT_FALSE(StateChecker::IsPartEnd(changed.input, RTAData()));
    }
}

TEST(StateChecker, ValueChanges) {
    GenericInBoundStruct_t old;
    RTAData now;
    now.input.SetPartLabel("A");
    EXPECT_TRUE(StateChecker::IsPartLabelChanged(old, now));

    const std::string label32(32, 'x');
    old.SetPartLabel(label32);
    now.input.SetPartLabel(label32);
    EXPECT_FALSE(StateChecker::IsPartLabelChanged(old, now));

    // Both values share the low byte 0x12 and differ only in the high one, so a comparison of just
    // the low byte would miss this change.
    old.CurrentWeldID = 0x0012;
    now.input.CurrentWeldID = 0x0112;
    EXPECT_TRUE(StateChecker::IsCurrentWeldIdChanged(old, now));
    now.input.CurrentWeldID = 0x0012;
    EXPECT_FALSE(StateChecker::IsCurrentWeldIdChanged(old, now));

    now.input.JobID = 1;
    EXPECT_TRUE(StateChecker::IsJobIdChanged(old, now));
    // Only JobID was touched, so this catches a part ID predicate that reads the wrong field.
    EXPECT_FALSE(StateChecker::IsPartIdChanged(old, now));
}

// Every bit of the control bytes, rising and falling, fires exactly the predicates the images'
// table names for it: no predicate reads a neighbour's bit or the other edge.
TEST(StateChecker, EachBitFiresOnlyItsOwnPredicates) {
    using InPredicate = bool (*)(const GenericInBoundStruct_t&, const RTAData&);
    using OutPredicate = bool (*)(const GenericOutBoundStruct_t&, const RTAData&);
// Each table row becomes a {name, function pointer} initializer with its trailing comma; further
// columns are swallowed by the variadic part.
#define NAME_IN_(NAME, ...) {#NAME, &StateChecker::NAME},
#define NAME_OUT_(NAME, ...) {#NAME, &StateChecker::NAME},
#define SKIP_(...)
    // The first two row kinds take an inbound image and the third an outbound one. The pointer
    // types differ, so each list must skip the other's rows.
    const std::vector<std::pair<std::string, InPredicate>> inbound = {
        KELVANE_RTA_STATE_PREDICATES(NAME_IN_, NAME_IN_, SKIP_)};
    const std::vector<std::pair<std::string, OutPredicate>> outbound = {
        KELVANE_RTA_STATE_PREDICATES(SKIP_, SKIP_, NAME_OUT_)};
#undef NAME_IN_
#undef NAME_OUT_
#undef SKIP_
    // Adding a table row breaks this count on purpose to prompt an update here. The map below
    // names 30 predicates, so the other four must stay silent on every single-bit edge.
    EXPECT_EQ(inbound.size() + outbound.size(), 34u);

    // "<byte>.<bit> up|down" -> the predicate that fires; any other edge fires none.
    const std::map<std::string, std::string> expected = {
        {"in CB0.0 up", "IsPartStart"},
        {"in CB0.0 down", "IsPartEnd"},
        {"in CB0.1 up", "IsWeldFaultReset"},
        {"in CB0.2 up", "IsPartFaultReset"},
        {"in CB0.3 up", "IsPartStringValidToRead"},
        {"in CB1.0 up", "IsTurnIgnoreWeldModeOn"},
        {"in CB1.0 down", "IsTurnIgnoreWeldModeOff"},
        {"in CB1.1 up", "IsShouldDisableTrigger"},
        {"in CB1.1 down", "IsShouldEnableTrigger"},
        {"in CB1.2 up", "IsShouldAdvanceToNextSlide"},
        {"in CB1.3 up", "IsPositionMoved"},
        {"in WPPM.0 up", "IsWPPMPartFaultReset"},
        {"in WPPM.1 up", "IsWPPMArcTimeFaultReset"},
        {"in WPPM.2 up", "IsWPPMWireFaultReset"},
        {"in WPPM.3 up", "IsWPPMGasFaultReset"},
        {"out CB0.0 up", "IsWeldingOccuring"},
        {"out CB0.1 up", "IsWeldResultValid"},
        {"out CB0.2 up", "IsWeldHasFault"},
        {"out CB0.3 up", "IsInPartCycle"},
        {"out CB0.4 up", "IsPartResultValid"},
        {"out CB0.5 up", "IsPartHasFault"},
        {"out CB0.6 up", "IsWeldConfidenceValueValid"},
        {"out CB1.1 up", "IsQuorvantineConnectionGood"},
        {"out CB1.1 down", "IsQuorvantineConnectionOff"},
        {"out CB1.2 up", "IsAllWeldsForGroupDone"},
        {"out CB1.3 up", "IsOneOrMoreFaultsInWeldGroup"},
        {"out CB1.4 up", "IsLoggedInToQuorvantine"},
        {"out CB2.0 up", "IsWeldConfidencePassed"},
        {"out CB2.1 up", "IsWeldConfidenceWarning"},
        {"out CB2.2 up", "IsWeldConfidenceFault"},
    };
    // A key absent from the map, such as "in CB0.1 down", yields an empty list, so unlisted edges
    // are checked for silence too.
    auto want = [&](const std::string& key) {
        auto found = expected.find(key);
        return found == expected.end() ? std::vector<std::string>{} : std::vector<std::string>{found->second};
    };
    // Sets one bit of one byte in the old image (falling) or in the current one (rising) and
    // names every predicate of that image that fires.
    auto check = [&](const char* side, const char* byteName, auto member, const auto& predicates,
                     auto newSide) {
        for (int bit = 0; bit < 8; ++bit) {
            for (bool up : {true, false}) {
                const std::string key =
                    std::string(side) + " " + byteName + "." + std::to_string(bit) + (up ? " up" : " down");
                SCOPED_TRACE(key);
                RTAData now;
                // Plain auto drops the reference and copies, so old stays zero when the next
                // statement sets the bit in now. With a reference, both sides would change
                // together and no edge would exist.
                auto old = newSide(now);  // a zero image of the same kind
                ((up ? newSide(now) : old).*member).AssignBitsFromUint8(static_cast<uint8_t>(1u << bit));
                std::vector<std::string> fired;
                for (const auto& [name, predicate] : predicates) {
                    if (predicate(old, now)) fired.push_back(name);
                }
                // Comparing whole lists fails on a missing predicate as well as on an extra one.
                EXPECT_EQ(fired, want(key));
            }
        }
    };
    // The explicit reference return type matters: returning by value would put the bit into a
    // temporary and leave now unchanged.
    auto input = [](RTAData& data) -> GenericInBoundStruct_t& { return data.input; };
    auto output = [](RTAData& data) -> GenericOutBoundStruct_t& { return data.output; };
    // The side and byte names must match the map's key spelling exactly, as they are joined into
    // the lookup key.
    check("in", "CB0", &GenericInBoundStruct_t::ControlByte0, inbound, input);
    check("in", "CB1", &GenericInBoundStruct_t::ControlByte1, inbound, input);
    check("in", "WPPM", &GenericInBoundStruct_t::WPPMResets, inbound, input);
    check("out", "CB0", &GenericOutBoundStruct_t::ControlByte0, outbound, output);
    check("out", "CB1", &GenericOutBoundStruct_t::ControlByte1, outbound, output);
    check("out", "CB2", &GenericOutBoundStruct_t::ControlByte2, outbound, output);
}

}  // namespace
