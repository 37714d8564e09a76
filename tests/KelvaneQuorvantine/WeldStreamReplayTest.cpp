// Short recorded welds replayed through the weld data pump in virtual time: each recording's PC
// messages must equal its golden file, message for message and byte for byte.
//
// Both kinds of file are written only on request, never by a normal run:
//   KELVANE_WELDSTREAMS_RECORD=1  records the weld streams anew from the welds described below
//   KELVANE_UPDATE_GOLDEN=1       writes the golden files from what the replay sent
// e.g. KELVANE_UPDATE_GOLDEN=1 build/test/tests/KelvaneQuorvantine/KelvaneQuorvantine_WeldStreamReplayTest

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "WeldFlowFixture.h"
#include "WeldStreamFile.h"

namespace weldflow::test {
namespace {

using Kelvane::test::WeldStreamRecord;

// Just the exact value "1" turns a flag on; unset, "0" or "true" all leave it off, so a normal run
// writes nothing.
bool flagSet(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && std::string(value) == "1";
}

std::string dataFile(const std::string& name) { return std::string(KELVANE_WELDSTREAMS_DIR) + "/" + name; }

// One recorded weld: how it was welded, and the settings it is replayed with.
struct Recording {
    // Stem of both files, so "pulse" reads pulse.wstream and pulse.golden; it also labels the
    // failures.
    const char* name;
    // Configuration and weld settings are applied at replay and are not stored in the stream:
    // after changing them, only the golden file needs writing again. The fields below them shape
    // the stream itself, so a change there has no effect until the stream is recorded anew.
    std::map<std::string, int> configuration;
    std::map<std::string, std::string> weldSettings;
    carrier::Waveform shape;
    std::vector<int> strikes;  // tenths of each strike, 300 ms apart
    bool lastPacketLost;
    int endRecordDelayMs;
};

// The false-arc strike of 6 tenths is one short of the 7 in its setting, so lengthening it could
// change which case is covered.
const Recording kRecordings[] = {
    {"pulse", {}, {{"Mode", "7"}, {"PPSEnabled", "true"}, {"PPSLLimit", "50"}, {"PPSULimit", "500"}},
     carrier::Waveform::Pulse, {15}, false, 20},
    {"joint", {}, {{"isJoint", "true"}, {"useDurationTest", "true"}, {"fMinDuration", "2"}},
     carrier::Waveform::Constant, {8, 6}, false, 20},
    {"false-arc", {}, {{"useIndividualFalseArc", "true"}, {"individualFalseArcinTenthsOfSeconds", "7"}},
     carrier::Waveform::ShortCircuitDips, {6}, false, 20},
    {"lost-end", {}, {}, carrier::Waveform::Constant, {10}, true, 700},
};

std::string payloadText(Kelvane::KelvaneDataTypeBase& payload) {
    std::string text;
    EXPECT_TRUE(payload.ToJson(text));
    return text;
}

// The payload is kept as its JSON text without a terminator, which is the form deliver() parses
// back.
WeldStreamRecord moduleRecord(uint32_t timeMs, uint8_t kind, Kelvane::KelvaneDataTypeBase& payload) {
    const std::string text = payloadText(payload);
    return {timeMs, kind, Bytes(text.begin(), text.end())};
}

// The weld as the carrier and the module sent it: the module's start, a trace sample a tenth,
// the carrier's packets 100 ms apart, the module's end.
std::vector<WeldStreamRecord> record(const Recording& r) {
    std::vector<WeldStreamRecord> records;
    carrier::WaveformOptions options;
    options.shape = r.shape;
    // A fixed seed, so that recording again from the same description starts from the same
    // options.
    options.seed = 11;
    carrier::WaveformWeld weld(carrier::Rate::k1kHz, options);
    uint32_t t = 0;
    uint16_t weldCount = 0;
    int tenth = 0;
    for (size_t strike = 0; strike < r.strikes.size(); ++strike) {
        ++weldCount;
        Kelvane::WeldTriggerStart start;
        start.set_process(4);
        start.set_alloy(26);
        start.set_wireType(1);
        start.set_wireSize(3);
        start.set_gas(2);
        start.get_settings().set_ActiveSlotId(2);
        start.get_settings().get_CommandVoltage().set_Value(18.5);
        start.get_settings().get_CommandWFS().set_Value(300);
        records.push_back(moduleRecord(t, WeldStreamRecord::kModuleStart, start));
        std::vector<uint16_t> indices = carrier::weldIndices(r.strikes[strike], 1);
        // Only the last strike loses its final index, and with it both the trace sample and the
        // carrier packet of that tenth.
        if (r.lastPacketLost && strike + 1 == r.strikes.size()) {
            indices.pop_back();
        }
        for (size_t i = 0; i < indices.size(); ++i) {
            Kelvane::WeldTraceData trace;
            // The sequence restarts at 0 with each strike, and the amps rise by 1 per sample so
            // that neighbouring samples differ.
            trace.set_sequence(static_cast<int>(i));
            trace.get_data().set_amps(150 + static_cast<double>(i));
            trace.get_data().set_volts(19);
            trace.get_data().set_wfs(300);
            trace.get_data().set_gas(35);
            trace.get_data().set_heat(12.25);
            trace.get_data().set_motor(2.5);
            // Within a tenth the trace goes at +10 ms and the packet at +50 ms, which keeps the
            // records in time order as replay() needs.
            records.push_back(moduleRecord(t + 10, WeldStreamRecord::kModuleTrace, trace));
            // The tenth counter runs on across strikes and is not reset, while the weld count
            // rises by one per strike, starting at 1.
            const carrier::RawTenth raw = weld.tenth(tenth++, weldCount, indices[i]);
            records.push_back({t + 50, WeldStreamRecord::kSpiBlock, carrier::writePacket(carrier::Rate::k1kHz, raw)});
            t += 100;
        }
        Kelvane::WeldTriggerEnd end;
        end.get_metrics().get_TotalDeposition().set_Value(0.125 * r.strikes[strike]);
        // Here t is already 50 ms past the last packet, so the end comes endRecordDelayMs after
        // that packet. With 8 indices from t = 0 and a delay of 20, the last packet is at 750, the
        // end at 770 and the next start at 1120.
        records.push_back(moduleRecord(t - 50 + static_cast<uint32_t>(r.endRecordDelayMs), WeldStreamRecord::kModuleEnd, end));
        t += static_cast<uint32_t>(r.endRecordDelayMs) + 300;
    }
    return records;
}

// Returns void because ASSERT_TRUE needs it; a payload that does not parse fails the test and is
// not delivered, but the replay goes on.
template <typename Payload>
void deliver(TestReceiver& receiver, const Bytes& bytes) {
    Payload payload;
    ASSERT_TRUE(payload.FromJson(std::string(bytes.begin(), bytes.end())));
    receiver.SetWeldData(payload);
}

// Replays the records at their times in virtual time; returns what went to the PC.
std::vector<SentMessage> replay(const Recording& r, const std::vector<WeldStreamRecord>& records) {
    PumpRig rig(r.configuration);
    // Owned here, since the rig gets only a raw pointer; it must live until the last pass of the
    // pump.
    auto settings = weldSettings(10, r.weldSettings);
    rig.tracking.settings = settings.get();
    // Record times count from the rig clock's starting value, whatever that is.
    const int64_t origin = rig.clock.ns;
    auto runUntil = [&](int64_t ms) {
        // The limit on passes ends the loop even if the clock stops advancing. A time already
        // reached returns at once, so records sharing a time are delivered without a pass between
        // them.
        for (int pass = 0; pass < 1000000 && rig.clock.ns < origin + ms * 1000000; ++pass) {
            rig.pump.RunSpiSection();
        }
    };
    for (const WeldStreamRecord& record : records) {
        runUntil(record.timeMs);
        switch (record.kind) {
            case WeldStreamRecord::kSpiBlock:
                rig.blocks.blocks.push_back(record.bytes);
                break;
            case WeldStreamRecord::kModuleStart:
                deliver<Kelvane::WeldTriggerStart>(rig.receiver, record.bytes);
                break;
            case WeldStreamRecord::kModuleTrace:
                deliver<Kelvane::WeldTraceData>(rig.receiver, record.bytes);
                break;
            case WeldStreamRecord::kModuleEnd:
                deliver<Kelvane::WeldTriggerEnd>(rig.receiver, record.bytes);
                break;
            default:
                // The braces turn the kind into an int, so that it prints as a number and not as a
                // character.
                ADD_FAILURE() << "record kind " << int{record.kind};
        }
    }
    // Two more virtual seconds let the pump send what is still due after the last record. There
    // must be at least one record.
    runUntil(records.back().timeMs + 2000);
    return rig.sink.sent;
}

// One line per message, type then body in hex: type 0x0a with body 01 ff gives "0a 01ff".
std::string toText(const std::vector<SentMessage>& messages) {
    std::string text;
    char hex[4];
    for (const SentMessage& m : messages) {
        std::snprintf(hex, sizeof hex, "%02x", m.type);
        text += hex;
        text += ' ';
        for (uint8_t byte : m.body) {
            std::snprintf(hex, sizeof hex, "%02x", byte);
            text += hex;
        }
        text += '\n';
    }
    return text;
}

// A file that cannot be opened gives an empty string, which the caller reports as a missing golden
// file.
std::string readText(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(WeldStreamReplay, EachRecordingReplaysToItsGoldenMessages) {
    for (const Recording& r : kRecordings) {
        SCOPED_TRACE(r.name);
        const std::string streamPath = dataFile(std::string(r.name) + ".wstream");
        const std::string goldenPath = dataFile(std::string(r.name) + ".golden");
        // The new stream is read back from disk below, so a recording run replays the same bytes a
        // later normal run will.
        if (flagSet("KELVANE_WELDSTREAMS_RECORD")) {
            ASSERT_TRUE(Kelvane::test::writeWeldStream(streamPath, record(r)));
        }
        std::vector<WeldStreamRecord> records;
        std::string error;
        ASSERT_TRUE(Kelvane::test::readWeldStream(streamPath, records, error)) << error;
        const std::string sent = toText(replay(r, records));
        if (flagSet("KELVANE_UPDATE_GOLDEN")) {
            // The temporary stream closes at the end of this statement, so the text is on file
            // before it is read back.
            std::ofstream(goldenPath) << sent;
        }
        const std::string golden = readText(goldenPath);
        // Also stops an update run whose replay sent nothing, which would otherwise compare empty
        // with empty and pass.
        ASSERT_FALSE(golden.empty()) << "no golden file " << goldenPath;
        // Line by line, so that a difference names its message.
        std::istringstream want(golden), got(sent);
        std::string wantLine, gotLine;
        for (int line = 1; std::getline(want, wantLine); ++line) {
            ASSERT_TRUE(std::getline(got, gotLine)) << "message " << line << " was not sent";
            ASSERT_EQ(gotLine, wantLine) << "message " << line;
        }
        // The loop ends with the golden file, so surplus messages show up only here.
        EXPECT_FALSE(std::getline(got, gotLine)) << "more messages than the golden file holds";
    }
}

}  // namespace
}  // namespace weldflow::test
