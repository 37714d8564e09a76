// The weld-data sampler: start, trace and end bodies as the cloud receives them, the results
// that decide whether the repository forgets a record, and the state file that carries a weld
// across a restart.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "EventCommon.h"
#include "DurableSync.h"
#include "FileSizeLimit.h"
#include "LogCapture.h"
#include "PowerCut.h"
#include "Sampler.h"
#include "SystemPaths.h"
#include "TempDir.h"
#include "VIRN/CloudBodyTestSupport.h"
#include "VirnRecorders.h"

namespace {

using Kelvane::DateTime;
using Kelvane::Timespec64;
using Kelvane::test::FileSizeLimit;
using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;
using KelvaneVIRN::test::expectTree;
using KelvaneVIRN::test::Json;
using KelvaneVIRN::test::printed;
using KelvaneVIRN::test::RecordingKeepAlive;
using KelvaneVIRN::test::RecordingUploader;
using KelvaneVIRN::test::Upload;

constexpr int64_t kStartMs = 1750000000000;  // 2025, a time the cloud accepts

DateTime at(int64_t ms) {
    return DateTime(Timespec64(ms / 1000, static_cast<int32_t>(ms % 1000) * 1000000), false);
}

// The repository numbers what it stores in order: a start given no serial takes one above every
// serial the other records of these tests carry, so it is never judged a copy of a weld taken.
unsigned nextStartSerial() {
    static unsigned serial = 2000000;
    return ++serial;
}

Kelvane::WeldTriggerStart makeStart(const std::string& id, int32_t samplePeriodUs, unsigned serial = 0) {
    Kelvane::WeldTriggerStart start;
    start.setId(id);
    start.set_tag(7);
    start.set_timestamp(at(kStartMs));
    start.set_samplePeriodus(samplePeriodUs);
    start.set_activeMemory(3);
    start.set_process(1);
    start.set_wireSize(Kelvane::WireSize_035);
    start.set_alloy(0);
    start.set_gas(0);
    start.set_messageSerial(serial != 0 ? serial : nextStartSerial());
    start.set_FeederSide("Left");
    return start;
}

// Sample i of a weld: values that change with i, so rows show which samples they average.
Kelvane::WeldTraceData makeSample(int i, unsigned serial = 0) {
    Kelvane::WeldTraceData sample;
    sample.set_sequence(i);
    sample.set_timestamp(at(kStartMs + 100 * (i + 1)));
    Kelvane::WeldTraceDataPoint& point = sample.get_data();
    point.set_amps(200 + i);
    point.set_volts(20 + 0.5 * i);
    point.set_wfs(300);
    point.set_gas(30 + i);
    point.set_heat(4000 + i);
    sample.set_messageSerial(serial == 0 ? 1000 + i : serial);
    return sample;
}

// The end of the weld makeStart began (its tag, 7), unless another tag is given.
Kelvane::WeldTriggerEnd makeEnd(unsigned serial, double averageVoltage = 23.25, int32_t tag = 7) {
    Kelvane::WeldTriggerEnd end;
    end.set_tag(tag);
    end.set_timestamp(at(kStartMs + 60000));
    end.set_lifetimeArcHours(12.5);
    Kelvane::WeldMetrics& metrics = end.get_metrics();
    metrics.get_ArcDuration().set_Value(5.0);
    metrics.get_AverageVoltage().set_Value(averageVoltage);
    metrics.get_AverageAmperage().set_Value(210);
    metrics.get_AverageWFS().set_Value(300);
    metrics.get_AverageGas().set_Value(35);
    metrics.get_TotalDeposition().set_Value(99);
    metrics.get_TotalEnergy().set_Value(80000);
    end.set_messageSerial(serial);
    return end;
}

Json parse(const std::string& text) { return Json(cJSON_Parse(text.c_str())); }

// The "TabularDataPeriod" of a trace body.
const cJSON* tabular(const cJSON* traceBody) {
    const cJSON* inner = cJSON_GetObjectItemCaseSensitive(traceBody, "TraceDataBody_v1");
    const cJSON* data = cJSON_GetArrayItem(cJSON_GetObjectItemCaseSensitive(inner, "TraceData"), 0);
    return cJSON_GetObjectItemCaseSensitive(data, "TabularDataPeriod");
}

int rowCount(const cJSON* traceBody) {
    return cJSON_GetArraySize(cJSON_GetObjectItemCaseSensitive(tabular(traceBody), "Value"));
}

double offsetOf(const cJSON* traceBody) {
    return cJSON_GetObjectItemCaseSensitive(tabular(traceBody), "FirstSampleTimeOffset")->valuedouble;
}

class SamplerTest : public ::testing::Test {
  protected:
    std::unique_ptr<Sampler> newSampler() { return std::make_unique<Sampler>(&uploader, &keepalive, nvPath); }

    // The state file's number under `key`; NaN when it is not there.
    double stored(const std::string& key) {
        Json file = parse(readFile(nvPath));
        const cJSON* item = cJSON_GetObjectItemCaseSensitive(file.get(), key.c_str());
        return cJSON_IsNumber(item) ? item->valuedouble : NAN;
    }

    void feed(Sampler& s, int from, int count) {
        for (int i = from; i < from + count; ++i) {
            Kelvane::WeldTraceData sample = makeSample(i);
            ASSERT_EQ(s.accept_weldData(&sample), 0) << "sample " << i;
        }
    }

    TempDir dir;
    std::string nvPath = dir.file("virn_accumulator.nv");
    RecordingUploader uploader;
    RecordingKeepAlive keepalive;
    std::unique_ptr<Sampler> sampler = newSampler();
};

TEST_F(SamplerTest, TwentySecondsOfHundredMillisecondSamplesMakeOneTraceBody) {
    keepalive.ttl = 10;
    Kelvane::WeldTriggerStart start = makeStart("weld-1", 100000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    feed(*sampler, 0, 199);
    ASSERT_EQ(uploader.of(Upload::Data).size(), 1u) << "only the start body before the 200th sample";

    Kelvane::WeldTraceData last = makeSample(199);
    ASSERT_EQ(sampler->accept_weldData(&last), 0);
    std::vector<Upload> data = uploader.of(Upload::Data);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[1].messageSerial, last.get_messageSerial());
    EXPECT_FALSE(data[1].sendOutgoingCommands);
    EXPECT_EQ(data[1].time, makeSample(0).get_timestamp()) << "time-stamped by the sample that opened it";
    Json body = parse(data[1].json);
    EXPECT_EQ(rowCount(body.get()), 200);
    // Every row averages one sample; power is the sample's heat.
    Json header = parse(printed(tabular(body.get())));
    cJSON_DeleteItemFromObject(header.get(), "Value");
    expectTree(header.get(), R"({"SamplePeriod":{"Unit":"Second","Value":0.1},"FirstSampleTimeOffset":1,
        "ColumnDefs":[{"Type":"Volt","Unit":"Volt"},{"Type":"Amp","Unit":"Amp"},{"Type":"WFS","Unit":"IPM"},
                      {"Type":"Gas","Unit":"CFH"},{"Type":"Power","Unit":"Watt"}]})");
    const cJSON* rows = cJSON_GetObjectItemCaseSensitive(tabular(body.get()), "Value");
    expectTree(cJSON_GetArrayItem(rows, 0), "[20,200,300,30,4000]");
    expectTree(cJSON_GetArrayItem(rows, 199), "[119.5,399,300,229,4199]");
    EXPECT_EQ(sampler->getWeldSamples(), 200u);
    EXPECT_EQ(sampler->getWeldTimeUs(), 20000000u);
    EXPECT_EQ(sampler->getCurrentSequence(), 199);

    // A restart between two bodies keeps counting the rows sent.
    sampler = newSampler();
    feed(*sampler, 200, 200);
    data = uploader.of(Upload::Data);
    ASSERT_EQ(data.size(), 3u);
    Json second = parse(data[2].json);
    EXPECT_EQ(rowCount(second.get()), 200);
    EXPECT_EQ(offsetOf(second.get()), 201);
    EXPECT_TRUE(uploader.of(Upload::Event).empty())
        << "no StartWeld event while the repository holds more than 4";
}

TEST_F(SamplerTest, SamplePeriodsGiveAtMostOneRowPerSample) {
    struct Case {
        const char* name;
        int32_t samplePeriodUs;
        int32_t periodInFile;
        int samples;
        int rows;
        double integratorAfter;
    };
    const Case cases[] = {
        {"100 ms", 100000, 100000, 10, 10, 0},
        {"250 ms carries 150 ms more each sample", 250000, 250000, 10, 10, 10 * 150000.0},
        {"40 ms makes a row at 120, 100, 120 and 100 ms", 40000, 40000, 10, 4, 0},
        {"0 taken as 100 ms", 0, 100000, 10, 10, 0},
        {"negative taken as 100 ms", -5, 100000, 10, 10, 0},
        // The integrator passes 2^31 after two samples and must keep counting.
        {"2000 s per sample", 2000000000, 2000000000, 3, 3, 3 * (2000000000.0 - 100000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Sampler> s = newSampler();
        s->reset();
        s = newSampler();
        Kelvane::WeldTriggerStart start = makeStart("weld-p", c.samplePeriodUs);
        ASSERT_EQ(s->accept_startWeld(&start), 0);
        EXPECT_EQ(stored("interval_period_in_us"), c.periodInFile);
        feed(*s, 0, c.samples);
        EXPECT_EQ(stored("integrator_time_us"), c.integratorAfter);
        Json file = parse(readFile(nvPath));
        EXPECT_EQ(rowCount(cJSON_GetObjectItemCaseSensitive(file.get(), "trace")), c.rows);
    }
}

TEST_F(SamplerTest, RowsAverageTheSamplesTheyCoverAndSumTheirPower) {
    Kelvane::WeldTriggerStart start = makeStart("weld-a", 40000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    feed(*sampler, 0, 8);
    Json file = parse(readFile(nvPath));
    const cJSON* rows = cJSON_GetObjectItemCaseSensitive(
        tabular(cJSON_GetObjectItemCaseSensitive(file.get(), "trace")), "Value");
    // 40 ms per sample: 120 ms after samples 0..2 (20 carried), 100 ms after 3..4, 120 ms after 5..7.
    expectTree(rows, "[[20.5,201,300,31,12003],[21.75,203.5,300,33.5,8007],[23,206,300,36,12018]]");
    EXPECT_EQ(stored("integrator_time_us"), 20000);
    EXPECT_EQ(stored("integrator_samples"), 0);
}

TEST_F(SamplerTest, EndSendsPendingRowsThenTheEndBodyAndLeavesAnIdleStateFile) {
    for (int ttl : {4, 5}) {
        SCOPED_TRACE("ttl " + std::to_string(ttl));
        uploader.uploads.clear();
        keepalive.ttl = ttl;
        Kelvane::WeldTriggerStart start = makeStart("weld-e", 100000);
        ASSERT_EQ(sampler->accept_startWeld(&start), 0);
        feed(*sampler, 0, 50);
        Kelvane::WeldTriggerEnd end = makeEnd(900);
        ASSERT_EQ(sampler->accept_endWeld(&end), 0);

        std::vector<Upload> data = uploader.of(Upload::Data);
        ASSERT_EQ(data.size(), 3u);
        Json trace = parse(data[1].json);
        EXPECT_EQ(rowCount(trace.get()), 50);
        EXPECT_EQ(offsetOf(trace.get()), 1);
        EXPECT_EQ(data[1].messageSerial, 899u);
        EXPECT_EQ(data[2].messageSerial, 900u);
        EXPECT_EQ(data[2].time, end.get_timestamp());
        expectTree(parse(data[2].json).get(), R"({"EndWeldBody_v1":{"WeldId":"weld-e","LifetimeArc":12.5,
            "AverageWFS":{"Unit":"IPM","Value":300},"AverageVolt":{"Unit":"Volt","Value":23.3},
            "AverageCurrent":{"Unit":"Amp","Value":210},"AverageGas":{"Unit":"CFH","Value":35},
            "TotalEnergy":{"Unit":"Joule","Value":80000},"ArcDuration":{"Unit":"Second","Value":5}}})");

        std::vector<Upload> events = uploader.of(Upload::Event);
        if (ttl <= 4) {
            ASSERT_EQ(events.size(), 2u);
            EXPECT_EQ(events[0].json, R"({"EventBody_v1":{"Type":"StartWeld"}})");
            EXPECT_EQ(events[1].json, R"({"EventBody_v1":{"Type":"EndWeld"}})");
            EXPECT_EQ(events[1].time, end.get_timestamp());
            EXPECT_EQ(events[1].messageSerial, 0u) << "a fresh serial";
            // The EndWeld event goes out before the end body is queued.
            EXPECT_EQ(uploader.uploads.back().kind, Upload::Data);
            EXPECT_EQ(uploader.uploads[uploader.uploads.size() - 2].kind, Upload::Event);
        } else {
            EXPECT_TRUE(events.empty());
        }

        EXPECT_EQ(sampler->getState(), Idle);
        EXPECT_EQ(stored("state"), Idle);
        Json file = parse(readFile(nvPath));
        EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(file.get(), "trace"), nullptr);
        EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(file.get(), "weld_id")->valuestring, "");
    }
}

TEST_F(SamplerTest, AnEndWithoutASerialDoesNotWrapTheTraceSerial) {
    Kelvane::WeldTriggerStart start = makeStart("weld-z", 100000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    feed(*sampler, 0, 2);
    Kelvane::WeldTriggerEnd end = makeEnd(0);
    ASSERT_EQ(sampler->accept_endWeld(&end), 0);
    const std::vector<Upload> data = uploader.of(Upload::Data);
    ASSERT_EQ(data.size(), 3u);
    // Drawn before either goes, so that a crash sends them again under the same numbers.
    EXPECT_EQ(data[1].messageSerial, 700000u) << "a fresh serial";
    EXPECT_EQ(data[2].messageSerial, 700001u);
}

TEST_F(SamplerTest, VoltageIsRoundedToOneDecimalHalvesAwayFromZero) {
    const struct {
        double in;
        double out;
    } cases[] = {{23.25, 23.3}, {23.24, 23.2}, {-23.25, -23.3}, {0.05, 0.1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        uploader.uploads.clear();
        Kelvane::WeldTriggerStart start = makeStart("weld-v", 100000);
        ASSERT_EQ(sampler->accept_startWeld(&start), 0);
        Kelvane::WeldTriggerEnd end = makeEnd(10, c.in);
        ASSERT_EQ(sampler->accept_endWeld(&end), 0);
        Json body = parse(uploader.uploads.back().json);
        const cJSON* volt = cJSON_GetObjectItemCaseSensitive(
            cJSON_GetObjectItemCaseSensitive(body.get(), "EndWeldBody_v1"), "AverageVolt");
        EXPECT_NEAR(cJSON_GetObjectItemCaseSensitive(volt, "Value")->valuedouble, c.out, 1e-9);
    }
}

TEST_F(SamplerTest, AFailedEndKeepsEverythingAndTheReplayedEndSendsTheSameBodies) {
    Kelvane::WeldTriggerStart start = makeStart("weld-f", 100000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    feed(*sampler, 0, 50);
    const std::string stateBefore = readFile(nvPath);
    uploader.uploads.clear();
    uploader.dataResults = {0, 500};  // trace stored, end body refused by the server
    Kelvane::WeldTriggerEnd end = makeEnd(900);
    EXPECT_EQ(sampler->accept_endWeld(&end), -11);
    EXPECT_EQ(sampler->getState(), Welding);
    // The same state, but for the end's bodies saved as going out.
    Json after = parse(readFile(nvPath));
    cJSON_ReplaceItemInObjectCaseSensitive(after.get(), "end_record", cJSON_CreateString(""));
    cJSON_ReplaceItemInObjectCaseSensitive(after.get(), "trace_serial", cJSON_CreateNumber(0));
    EXPECT_EQ(printed(after.get()), printed(parse(stateBefore).get()));
    const std::vector<Upload> first = uploader.of(Upload::Data);
    ASSERT_EQ(first.size(), 2u);

    uploader.uploads.clear();
    EXPECT_EQ(sampler->accept_endWeld(&end), 0);
    const std::vector<Upload> again = uploader.of(Upload::Data);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_EQ(again[0].json, first[0].json);
    EXPECT_EQ(again[0].messageSerial, 899u);
    EXPECT_EQ(again[1].json, first[1].json);
    EXPECT_EQ(again[1].messageSerial, 900u);
    EXPECT_EQ(sampler->getState(), Idle);
}

TEST_F(SamplerTest, UploadResultsOfTheEnd) {
    struct Case {
        const char* name;
        std::deque<int> results;
        int expected;
        SamplerState after;
        const char* log;
    };
    const Case cases[] = {
        // A refused body would be refused on every replay: dropped, and the end goes on.
        {"trace refused", {-22, 0}, 0, Idle, "[error] Trace packet refused - 3 rows of weld weld-r dropped"},
        {"trace failed", {-1}, -11, Welding, "[error] Failed to send End packet - "},
        {"end refused", {0, -22}, -22, Welding, ""},
        {"done", {0, 0}, 0, Idle, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sampler->reset();
        Kelvane::WeldTriggerStart start = makeStart("weld-r", 100000);
        ASSERT_EQ(sampler->accept_startWeld(&start), 0);
        feed(*sampler, 0, 3);
        LogCapture log;
        uploader.dataResults = c.results;
        Kelvane::WeldTriggerEnd end = makeEnd(50);
        EXPECT_EQ(sampler->accept_endWeld(&end), c.expected);
        EXPECT_EQ(sampler->getState(), c.after);
        EXPECT_TRUE(log.contains(c.log)) << log.text();
    }
}

TEST_F(SamplerTest, AFailedTraceUploadIsRetriedFiveSecondsOfTraceLater) {
    Kelvane::WeldTriggerStart start = makeStart("weld-t", 100000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    feed(*sampler, 0, 199);
    LogCapture log;
    uploader.dataResults = {500};
    Kelvane::WeldTraceData sample = makeSample(199);
    EXPECT_EQ(sampler->accept_weldData(&sample), 0) << "the record itself is done";
    EXPECT_TRUE(log.contains("[error] Failed to send Trace packet - ")) << log.text();
    EXPECT_EQ(stored("trace_time_us"), 15000000);

    feed(*sampler, 200, 49);
    EXPECT_EQ(uploader.of(Upload::Data).size(), 2u) << "no new try before 5 more seconds";
    feed(*sampler, 249, 1);
    const std::vector<Upload> data = uploader.of(Upload::Data);
    ASSERT_EQ(data.size(), 3u);
    Json body = parse(data[2].json);
    EXPECT_EQ(rowCount(body.get()), 250);
    EXPECT_EQ(offsetOf(body.get()), 1);
    EXPECT_EQ(sampler->getWeldSamples(), 250u);

    // A refused body is dropped: the next one starts after its rows, with the next rows only.
    feed(*sampler, 250, 199);
    uploader.dataResults = {-22};
    sample = makeSample(449);
    EXPECT_EQ(sampler->accept_weldData(&sample), -22);
    EXPECT_TRUE(log.contains("[error] Trace packet refused - 200 rows of weld weld-t dropped")) << log.text();
    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(parse(readFile(nvPath)).get(), "trace"), nullptr);
    feed(*sampler, 450, 200);
    const std::vector<Upload> after = uploader.of(Upload::Data);
    ASSERT_EQ(after.size(), 5u);
    Json next = parse(after[4].json);
    EXPECT_EQ(rowCount(next.get()), 200);
    EXPECT_EQ(offsetOf(next.get()), 451);
}

TEST_F(SamplerTest, StartBuildsTheStartBodyAndRefusesItsCopyWhileWelding) {
    keepalive.ttl = 4;
    LogCapture log;
    Kelvane::WeldTriggerStart start = makeStart("", 100000, 321);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    EXPECT_TRUE(log.contains("[warning] Created new WeldID for start")) << log.text();
    ASSERT_EQ(uploader.uploads.size(), 2u);
    const Upload& event = uploader.uploads[0];
    const Upload& body = uploader.uploads[1];
    EXPECT_EQ(event.json, R"({"EventBody_v1":{"Type":"StartWeld"}})");
    EXPECT_EQ(body.messageSerial, 321u);
    EXPECT_EQ(DateTime::GetDifferenceMilliseconds(start.get_timestamp(), body.time), 1);
    EXPECT_EQ(event.time, body.time);
    Json tree = parse(body.json);
    const cJSON* inner = cJSON_GetObjectItemCaseSensitive(tree.get(), "StartWeldBody_v1");
    const std::string weldId = cJSON_GetObjectItemCaseSensitive(inner, "WeldId")->valuestring;
    EXPECT_EQ(weldId.size(), 36u);
    EXPECT_EQ(weldId[8], '-');
    Json expected = parse(printed(inner));
    cJSON_ReplaceItemInObject(expected.get(), "WeldId", cJSON_CreateString("id"));
    expectTree(expected.get(), std::string(R"({"WeldId":"id","Process":")") +
                                   Kelvane::GetProcessIDString(Kelvane::VirnProcessId(1)) +
                                   R"(","ProgramNumber":3,"Alloy":")" +
                                   Kelvane::GetCompleteWireDescriptor(Kelvane::AlloyID_e(0)) +
                                   R"(","Gas":")" + Kelvane::GetGasIDString(Kelvane::_GasID_e(0)) +
                                   R"(","WireDiameter":{"Unit":"Inch","Value":0.035},"FeederSide":"Left"})");
    EXPECT_EQ(stored("tag"), 7);

    // The same start replayed (the repository gave it the id the weld now has).
    Kelvane::WeldTriggerStart second = makeStart(weldId, 100000);
    EXPECT_EQ(sampler->accept_startWeld(&second), -22);
    EXPECT_TRUE(log.contains("[error] Current state != Idle, but received Start")) << log.text();
    EXPECT_EQ(uploader.uploads.size(), 2u);
}

TEST_F(SamplerTest, CommandValuesAreTakenOnlyInTheirUnits) {
    using Setter = void (*)(Kelvane::MachineSettings&, const char* unit);
    struct Case {
        const char* name;
        Setter set;
        const char* key;
        const char* expected;  // the key's JSON value, or null when it must be left out
    };
    const Case cases[] = {
        {"Amps", [](auto& s, auto u) { s.get_CommandAmperage().set_Unit(u); }, "CommandCurrent",
         R"({"Unit":"Amp","Value":12.5})"},
        {"Volts", [](auto& s, auto u) { s.get_CommandVoltage().set_Unit(u); }, "CommandVoltage",
         R"({"Unit":"Volt","Value":12.5})"},
        {"Arc Length", [](auto& s, auto u) { s.get_CommandVoltage().set_Unit(u); }, "CommandArcAdjust",
         "12.5"},
        {"IPM", [](auto& s, auto u) { s.get_CommandWFS().set_Unit(u); }, "CommandWFS",
         R"({"Unit":"IPM","Value":12.5})"},
        {"Arc Control", [](auto& s, auto u) { s.get_CommandArcControl().set_Unit(u); }, "CommandArcControl",
         "12.5"},
    };
    for (const Case& c : cases) {
        for (const char* unit : {c.name, "Other"}) {
            SCOPED_TRACE(std::string(c.name) + " given " + unit);
            sampler->reset();
            uploader.uploads.clear();
            Kelvane::WeldTriggerStart start = makeStart("weld-u", 100000);
            Kelvane::MachineSettings& settings = start.get_settings();
            for (auto* pair : {&settings.get_CommandAmperage(), &settings.get_CommandVoltage(),
                               &settings.get_CommandWFS(), &settings.get_CommandArcControl()}) {
                pair->set_Value(12.5);
            }
            c.set(settings, unit);
            ASSERT_EQ(sampler->accept_startWeld(&start), 0);
            Json tree = parse(uploader.uploads.back().json);
            const cJSON* inner = cJSON_GetObjectItemCaseSensitive(tree.get(), "StartWeldBody_v1");
            const cJSON* value = cJSON_GetObjectItemCaseSensitive(inner, c.key);
            if (unit == c.name) {
                ASSERT_NE(value, nullptr) << printed(inner);
                expectTree(value, c.expected);
            } else {
                EXPECT_EQ(value, nullptr) << printed(inner);
            }
            for (const char* other : {"CommandCurrent", "CommandVoltage", "CommandArcAdjust", "CommandWFS",
                                      "CommandArcControl", "CommandInductance"}) {
                if (std::string(other) != c.key || unit != c.name) {
                    EXPECT_EQ(cJSON_GetObjectItemCaseSensitive(inner, other), nullptr) << other;
                }
            }
        }
    }
}

TEST_F(SamplerTest, UploadResultsOfTheStart) {
    struct Case {
        const char* name;
        int upload;
        int expected;
        SamplerState after;
    };
    const Case cases[] = {
        {"refused", -22, -22, Idle}, {"server error", 500, -11, Idle}, {"no network", -1, -11, Idle}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        uploader.dataResults = {c.upload};
        Kelvane::WeldTriggerStart start = makeStart("weld-s", 100000);
        EXPECT_EQ(sampler->accept_startWeld(&start), c.expected);
        EXPECT_EQ(sampler->getState(), c.after);
        EXPECT_EQ(log.contains("[error] Failed to send Start packet - "), c.expected == -11) << log.text();
    }
    // A restart finds no weld open and no serial taken.
    EXPECT_EQ(stored("state"), Idle);
    EXPECT_EQ(stored("last_serial"), 0);
    EXPECT_EQ(newSampler()->getState(), Idle);
    EXPECT_EQ(uploader.of(Upload::Data).size(), 3u) << "a start not taken is not sent again";
}

TEST_F(SamplerTest, RecordsThatDoNotFitTheStateAreRefused) {
    LogCapture log;
    Kelvane::WeldTraceData sample = makeSample(0);
    EXPECT_EQ(sampler->accept_weldData(&sample), -22);
    Kelvane::WeldTriggerEnd end = makeEnd(5);
    EXPECT_EQ(sampler->accept_endWeld(&end), -22);
    EXPECT_TRUE(log.contains("[error] Current state != Welding, but received Trace")) << log.text();
    EXPECT_TRUE(log.contains("[error] Current state != Welding, but received End")) << log.text();
    EXPECT_TRUE(uploader.uploads.empty());
    EXPECT_GT(keepalive.delays, 0) << "weld activity is reported even for refused records";
}

TEST_F(SamplerTest, ARestartedSamplerContinuesTheWeldAsIfNothingHappened) {
    // Two samplers see the same weld; one is replaced by a new one on its state file half way.
    TempDir otherDir;
    RecordingUploader otherUploader;
    Sampler uninterrupted(&otherUploader, &keepalive, otherDir.file("state.nv"));
    auto both = [&](auto&& step) {
        step(*sampler);
        step(uninterrupted);
    };
    const Kelvane::WeldTriggerStart start = makeStart("weld-x", 40000);
    both([&start](Sampler& s) {
        Kelvane::WeldTriggerStart delivered = start;
        ASSERT_EQ(s.accept_startWeld(&delivered), 0);
    });
    both([this](Sampler& s) { feed(s, 0, 7); });  // two rows and two samples pending
    ASSERT_EQ(stored("integrator_samples"), 2);

    sampler = newSampler();
    EXPECT_EQ(sampler->getState(), Welding);
    EXPECT_EQ(sampler->getCurrentSequence(), 6);
    both([this](Sampler& s) { feed(s, 7, 20); });
    both([](Sampler& s) {
        Kelvane::WeldTriggerEnd end = makeEnd(77);
        ASSERT_EQ(s.accept_endWeld(&end), 0);
    });
    ASSERT_EQ(uploader.uploads.size(), otherUploader.uploads.size());
    for (size_t i = 0; i < uploader.uploads.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(uploader.uploads[i].json, otherUploader.uploads[i].json);
        EXPECT_EQ(uploader.uploads[i].messageSerial, otherUploader.uploads[i].messageSerial);
    }
}

// The repository sends a record again when its confirmation is late, and a restart replays the
// record in flight: a copy of a sample already taken is done (confirmed) but adds nothing, so
// the cloud gets the same bodies as from a weld whose every sample came once.
TEST_F(SamplerTest, ACopyOfATakenSampleIsConfirmedButNotAddedAgain) {
    constexpr int kSamples = 230;  // one full trace body and rows left for the end
    struct Case {
        const char* name;
        int copies;    // deliveries of every sample
        bool restart;  // a new sampler on the state file before each copy
    } cases[] = {
        {"twice", 2, false},
        {"three times", 3, false},
        {"again after a restart", 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir onceDir, copiesDir;
        RecordingUploader onceUploads, copiesUploads;
        Sampler once(&onceUploads, &keepalive, onceDir.file("state.nv"));
        auto copied = std::make_unique<Sampler>(&copiesUploads, &keepalive, copiesDir.file("state.nv"));
        const Kelvane::WeldTriggerStart start = makeStart("weld-c", 100000);
        for (Sampler* s : {&once, copied.get()}) {
            Kelvane::WeldTriggerStart delivered = start;
            ASSERT_EQ(s->accept_startWeld(&delivered), 0);
        }
        for (int i = 0; i < kSamples; ++i) {
            Kelvane::WeldTraceData sample = makeSample(i);
            ASSERT_EQ(once.accept_weldData(&sample), 0);
            for (int copy = 0; copy < c.copies; ++copy) {
                if (copy > 0 && c.restart) {
                    copied =
                        std::make_unique<Sampler>(&copiesUploads, &keepalive, copiesDir.file("state.nv"));
                }
                Kelvane::WeldTraceData delivered = makeSample(i);
                ASSERT_EQ(copied->accept_weldData(&delivered), 0) << "sample " << i << " copy " << copy;
            }
        }
        for (Sampler* s : {&once, copied.get()}) {
            Kelvane::WeldTriggerEnd end = makeEnd(500);
            ASSERT_EQ(s->accept_endWeld(&end), 0);
        }
        ASSERT_EQ(copiesUploads.uploads.size(), onceUploads.uploads.size());
        for (size_t i = 0; i < onceUploads.uploads.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(copiesUploads.uploads[i].json, onceUploads.uploads[i].json);
            EXPECT_EQ(copiesUploads.uploads[i].messageSerial, onceUploads.uploads[i].messageSerial);
        }
    }

    // The first sample of a weld may carry the sequence a fresh weld starts from.
    Kelvane::WeldTriggerStart start = makeStart("weld-d", 100000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    Kelvane::WeldTraceData first = makeSample(0);
    ASSERT_EQ(sampler->accept_weldData(&first), 0);
    EXPECT_EQ(stored("integrator_samples"), 0);
    EXPECT_EQ(stored("weld_time_us"), 100000) << "the sample became a row";
}

// Records that cannot belong to the open weld "weld-a" (tag 7, five rows pending): none of them
// joins it. A new weld's start closes it first (its end was lost), as does a sample whose
// sequence starts again; a copy of its own start or its last sample, and another weld's end,
// change nothing. The same holds for a sampler restarted on the state file in between.
TEST_F(SamplerTest, RecordsOfAnotherWeldNeverJoinTheOpenOne) {
    const std::string kRows =
        "[[20,200,300,30,4000],[20.5,201,300,31,4001],[21,202,300,32,4002],"
        "[21.5,203,300,33,4003],[22,204,300,34,4004]]";
    const std::string kClosingEnd = R"({"EndWeldBody_v1":{"WeldId":"weld-a"}})";
    struct Case {
        const char* name;
        std::function<int(Sampler&)> deliver;
        int result;
        // The bodies queued for the record, by name and weld id ("" for none), with their serials
        // (the closing bodies draw theirs, 700000 and on, before sending).
        std::vector<std::tuple<std::string, std::string, unsigned>> queued;
        SamplerState after;
        const char* weldAfter;
        const char* logged;
    };
    const Case cases[] = {
        {"start of another weld",
         [](Sampler& s) {
             Kelvane::WeldTriggerStart start = makeStart("weld-b", 100000, 3000000);
             start.set_tag(8);
             return s.accept_startWeld(&start);
         },
         0,
         {{"TraceDataBody_v1", "weld-a", 700000},
          {"EndWeldBody_v1", "weld-a", 700001},
          {"StartWeldBody_v1", "weld-b", 3000000}},
         Welding,
         "weld-b",
         "[warning] End of weld weld-a lost; closed without its figures"},
        {"start of the open weld again",
         [](Sampler& s) {
             Kelvane::WeldTriggerStart start = makeStart("weld-a", 100000, 100);
             return s.accept_startWeld(&start);
         },
         -22,
         {},
         Welding,
         "weld-a",
         "[error] Current state != Idle, but received Start"},
        {"end of another weld",
         [](Sampler& s) {
             Kelvane::WeldTriggerEnd end = makeEnd(300, 23.25, 8);
             return s.accept_endWeld(&end);
         },
         -22,
         {},
         Welding,
         "weld-a",
         "[error] End of weld tag 8 does not belong to weld weld-a (tag 7); refused"},
        {"sample whose sequence starts again",
         [](Sampler& s) {
             Kelvane::WeldTraceData sample = makeSample(1, 400);
             sample.set_timestamp(at(kStartMs + 30000));
             return s.accept_weldData(&sample);
         },
         -22,
         {{"TraceDataBody_v1", "weld-a", 700000}, {"EndWeldBody_v1", "weld-a", 700001}},
         Idle,
         "",
         "[error] Trace sample 1 starts the sequence again (weld weld-a last took 4); refused"},
        {"copy of the last sample",
         [](Sampler& s) {
             Kelvane::WeldTraceData sample = makeSample(4);
             return s.accept_weldData(&sample);
         },
         0,
         {},
         Welding,
         "weld-a",
         "[warning] Trace sample 4 of weld weld-a already taken"},
    };
    for (const Case& c : cases) {
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", after a restart" : ""));
            sampler->reset();
            uploader.uploads.clear();
            uploader.nextSerial = 700000;
            Kelvane::WeldTriggerStart start = makeStart("weld-a", 100000);
            ASSERT_EQ(sampler->accept_startWeld(&start), 0);
            feed(*sampler, 0, 5);
            if (restart) {
                sampler = newSampler();
            }
            const size_t before = uploader.of(Upload::Data).size();
            LogCapture log;
            EXPECT_EQ(c.deliver(*sampler), c.result);
            EXPECT_TRUE(log.contains(c.logged)) << log.text();

            const std::vector<Upload> data = uploader.of(Upload::Data);
            ASSERT_EQ(data.size() - before, c.queued.size());
            for (size_t i = 0; i < c.queued.size(); ++i) {
                const Upload& upload = data[before + i];
                const auto& [name, weld, serial] = c.queued[i];
                SCOPED_TRACE(name);
                EXPECT_EQ(upload.bodyName(), name);
                Json tree = parse(upload.json);
                EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(tree.get()->child, "WeldId")->valuestring,
                             weld.c_str());
                EXPECT_EQ(upload.messageSerial, serial);
                if (name == "TraceDataBody_v1") {
                    expectTree(cJSON_GetObjectItemCaseSensitive(tabular(tree.get()), "Value"), kRows);
                    EXPECT_EQ(offsetOf(tree.get()), 1);
                } else if (name == "EndWeldBody_v1") {
                    EXPECT_EQ(upload.json, kClosingEnd) << "no figures of another weld";
                }
            }
            EXPECT_EQ(sampler->getState(), c.after);
            EXPECT_EQ(stored("state"), c.after);
            Json file = parse(readFile(nvPath));
            EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(file.get(), "weld_id")->valuestring, c.weldAfter);

            // What stays open ends with its own end: the open weld with the five rows it had.
            if (c.after == Welding) {
                const bool stillA = std::string(c.weldAfter) == "weld-a";
                Kelvane::WeldTriggerEnd end = makeEnd(600, 23.25, stillA ? 7 : 8);
                ASSERT_EQ(sampler->accept_endWeld(&end), 0);
                const std::vector<Upload> ended = uploader.of(Upload::Data);
                ASSERT_EQ(ended.size() - data.size(), stillA ? 2u : 1u);
                if (stillA) {
                    Json rows = parse(ended[data.size()].json);
                    expectTree(cJSON_GetObjectItemCaseSensitive(tabular(rows.get()), "Value"), kRows);
                }
                Json last = parse(ended.back().json);
                EXPECT_STREQ(cJSON_GetObjectItemCaseSensitive(last.get()->child, "WeldId")->valuestring,
                             c.weldAfter);
                EXPECT_EQ(ended.back().messageSerial, 600u);
            }
        }
    }
}

// The closing bodies are timed just before the record that showed the end lost, and before the
// start body made from it, so the cloud sees the open weld end before the next begins.
TEST_F(SamplerTest, AWeldClosedByTheNextStartEndsBeforeItBegins) {
    Kelvane::WeldTriggerStart first = makeStart("weld-a", 100000);
    ASSERT_EQ(sampler->accept_startWeld(&first), 0);
    Kelvane::WeldTriggerStart next = makeStart("weld-b", 100000);
    next.set_timestamp(at(kStartMs + 9000));
    ASSERT_EQ(sampler->accept_startWeld(&next), 0);
    const std::vector<Upload> data = uploader.of(Upload::Data);
    ASSERT_EQ(data.size(), 3u) << "no trace body without rows";
    EXPECT_EQ(data[1].json, R"({"EndWeldBody_v1":{"WeldId":"weld-a"}})");
    EXPECT_EQ(DateTime::GetDifferenceMilliseconds(next.get_timestamp(), data[1].time), 2);
    EXPECT_EQ(DateTime::GetDifferenceMilliseconds(next.get_timestamp(), data[2].time), 1);
}

// A close that fails leaves the record to come again; rows that went out are not sent twice,
// and the new weld is taken only once the open one is closed.
TEST_F(SamplerTest, AFailedCloseIsTriedAgainWithoutSendingRowsTwice) {
    struct Case {
        const char* name;
        std::deque<int> results;           // of the uploads of the first delivery
        size_t firstQueued;                // bodies handed over on the first delivery
        std::vector<std::string> retried;  // bodies handed over on the second
    };
    const Case cases[] = {
        {"rows failed", {500}, 1, {"TraceDataBody_v1", "EndWeldBody_v1", "StartWeldBody_v1"}},
        {"end failed", {0, -1}, 2, {"EndWeldBody_v1", "StartWeldBody_v1"}},
        {"start failed", {0, 0, 503}, 3, {"StartWeldBody_v1"}},
    };
    for (const Case& c : cases) {
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", after a restart" : ""));
            sampler->reset();
            Kelvane::WeldTriggerStart first = makeStart("weld-a", 100000);
            ASSERT_EQ(sampler->accept_startWeld(&first), 0);
            feed(*sampler, 0, 3);
            uploader.uploads.clear();
            uploader.dataResults = c.results;
            Kelvane::WeldTriggerStart next = makeStart("weld-b", 100000);
            next.set_tag(8);
            EXPECT_EQ(sampler->accept_startWeld(&next), -11);
            EXPECT_EQ(uploader.of(Upload::Data).size(), c.firstQueued);
            if (restart) {
                sampler = newSampler();
            }
            uploader.uploads.clear();
            EXPECT_EQ(sampler->accept_startWeld(&next), 0);
            std::vector<std::string> names;
            for (const Upload& upload : uploader.of(Upload::Data)) {
                names.push_back(upload.bodyName());
            }
            EXPECT_EQ(names, c.retried);
            EXPECT_EQ(sampler->getState(), Welding);
            EXPECT_EQ(stored("weld_samples"), 0) << "the new weld starts from nothing";
        }
    }
}

// A weld as KelvaneModule names it on each of its records: its start's tag and time. Its samples
// carry amps of tag x 1000 + sequence, so every row the cloud gets tells whose sample it was.
struct WeldName {
    std::string id;  // the repository's id of its start record
    int32_t tag;
    int64_t startMs;
};

Kelvane::WeldTriggerStart namedStart(const WeldName& weld, unsigned serial) {
    Kelvane::WeldTriggerStart start = makeStart(weld.id, 100000, serial);
    start.set_tag(weld.tag);
    start.set_timestamp(at(weld.startMs));
    return start;
}

Kelvane::WeldTraceData namedSample(const WeldName& weld, int i, unsigned serial) {
    Kelvane::WeldTraceData sample = makeSample(i, serial);
    sample.set_timestamp(at(weld.startMs + 100 * (i + 1)));
    sample.get_data().set_amps(weld.tag * 1000 + i);
    sample.set_tag(weld.tag);
    sample.set_startTimestamp(at(weld.startMs));
    return sample;
}

Kelvane::WeldTriggerEnd namedEnd(const WeldName& weld, unsigned serial) {
    Kelvane::WeldTriggerEnd end = makeEnd(serial, 23.25, weld.tag);
    end.set_timestamp(at(weld.startMs + 5000));
    end.set_startTimestamp(at(weld.startMs));
    return end;
}

// What the cloud keeps of the bodies handed over, one line per weld in order of first sight:
// "<id>: start#<serial> rows#<serial> <tag>:<seq>... end#<serial>" ("closed#" for an end without
// figures). The cloud tells a body sent again under its serial for a copy: such a body shows
// once; one sent again under another serial shows twice.
std::string cloudView(const std::vector<Upload>& uploads) {
    std::vector<std::pair<std::string, std::string>> welds;
    std::vector<std::pair<std::string, unsigned>> seen;
    for (const Upload& upload : uploads) {
        if (upload.kind != Upload::Data) {
            continue;
        }
        bool copy = false;
        for (const auto& [json, serial] : seen) {
            copy = copy || (json == upload.json && serial == upload.messageSerial);
        }
        if (copy) {
            continue;
        }
        seen.emplace_back(upload.json, upload.messageSerial);
        Json tree = parse(upload.json);
        const std::string id = cJSON_GetObjectItemCaseSensitive(tree->child, "WeldId")->valuestring;
        std::string part;
        const std::string name = upload.bodyName();
        const std::string serial = "#" + std::to_string(upload.messageSerial);
        if (name == "StartWeldBody_v1") {
            part = "start" + serial;
        } else if (name == "EndWeldBody_v1") {
            const bool figures = cJSON_GetObjectItemCaseSensitive(tree->child, "ArcDuration") != nullptr;
            part = (figures ? "end" : "closed") + serial;
        } else {
            part = "rows" + serial;
            const cJSON* rows = cJSON_GetObjectItemCaseSensitive(tabular(tree.get()), "Value");
            for (const cJSON* row = rows != nullptr ? rows->child : nullptr; row != nullptr;
                 row = row->next) {
                const int amps = static_cast<int>(std::lround(cJSON_GetArrayItem(row, 1)->valuedouble));
                part += " " + std::to_string(amps / 1000) + ":" + std::to_string(amps % 1000);
            }
        }
        auto weld = welds.begin();
        while (weld != welds.end() && weld->first != id) {
            ++weld;
        }
        if (weld == welds.end()) {
            welds.emplace_back(id, id + ":");
            weld = welds.end() - 1;
        }
        weld->second += " " + part;
    }
    std::string view;
    for (const auto& weld : welds) {
        view += weld.second + "\n";
    }
    return view;
}

// Records that name their weld, delivered after an older weld "weld-o" (tag 6, serials 10-14)
// was taken whole and while "weld-a" (tag 7, serials 20-25) is open with five rows pending: a
// weld whose start was lost, an end from a restarted module, replays of what was taken (as a
// power cut makes the repository replay them), a kill between sending and saving. Each also
// from a sampler restarted on its state file first. The cloud must end with each weld once,
// each row once and under its own weld, every body sent again under the serial it had.
TEST_F(SamplerTest, NamedRecordsJoinOnlyTheirWeldWhateverComesAgain) {
    const WeldName older{"weld-o", 6, kStartMs - 20000};
    const WeldName open{"weld-a", 7, kStartMs};
    const WeldName newer{"weld-b", 8, kStartMs + 9000};
    // KelvaneModule restarted: its tags count from 1 again, and from 7 once more.
    const WeldName restarted{"weld-r", 7, kStartMs + 12000};
    const WeldName afterRestart{"weld-c", 1, kStartMs + 15000};
    const std::string kOlder = "weld-o: start#10 rows#13 6:0 6:1 6:2 end#14\n";
    const std::string kOpenClosed = "weld-a: start#20 rows#700000 7:0 7:1 7:2 7:3 7:4 closed#700001\n";

    using Deliver = std::function<int(Sampler&)>;
    const auto start = [](const WeldName& weld, unsigned serial) -> Deliver {
        return [=](Sampler& s) {
            Kelvane::WeldTriggerStart record = namedStart(weld, serial);
            return s.accept_startWeld(&record);
        };
    };
    const auto sample = [](const WeldName& weld, int i, unsigned serial) -> Deliver {
        return [=](Sampler& s) {
            Kelvane::WeldTraceData record = namedSample(weld, i, serial);
            return s.accept_weldData(&record);
        };
    };
    const auto end = [](const WeldName& weld, unsigned serial) -> Deliver {
        return [=](Sampler& s) {
            Kelvane::WeldTriggerEnd record = namedEnd(weld, serial);
            return s.accept_endWeld(&record);
        };
    };

    struct Case {
        const char* name;
        std::vector<Deliver> records;
        std::vector<int> results;
        // Kill the sampler as it hands over the body with this serial (state file as it was
        // then), start it again and deliver the last record once more; 0: no kill.
        unsigned killAt;
        std::string cloud;  // what the cloud keeps after weld-o
        SamplerState after;
        // Delivered after the kill instead of the record in flight, which the repository lost
        // (it came after the repository's last flush).
        std::vector<Deliver> afterKill = {};
    };
    const Case cases[] = {
        {"newer weld's sample below the open weld's last, its start lost",
         {sample(newer, 1, 31), sample(newer, 2, 32), end(newer, 34)},
         {-22, -22, -22},
         0,
         kOpenClosed,
         Idle},
        {"newer weld's sample equal to the open weld's last, its start lost",
         {sample(newer, 4, 31), sample(newer, 5, 32), end(newer, 34)},
         {-22, -22, -22},
         0,
         kOpenClosed,
         Idle},
        {"newer weld's sample above the open weld's last, its start lost",
         {sample(newer, 9, 31), sample(newer, 10, 32), end(newer, 34)},
         {-22, -22, -22},
         0,
         kOpenClosed,
         Idle},
        {"end with the open weld's tag from a restarted module, then a whole weld",
         {end(restarted, 31), start(afterRestart, 35), sample(afterRestart, 0, 36), end(afterRestart, 38)},
         {-22, 0, 0, 0},
         0,
         kOpenClosed + "weld-c: start#35 rows#37 1:0 end#38\n",
         Idle},
        {"replay of the open weld's own start and samples, then its tail and end",
         {start(open, 20), sample(open, 0, 21), sample(open, 1, 22), sample(open, 4, 25), sample(open, 5, 26),
          sample(open, 6, 27), end(open, 29)},
         {-22, 0, 0, 0, 0, 0, 0},
         0,
         "weld-a: start#20 rows#28 7:0 7:1 7:2 7:3 7:4 7:5 7:6 end#29\n",
         Idle},
        {"replay of the older closed weld, then the open weld's tail and end",
         {start(older, 10), sample(older, 0, 11), sample(older, 2, 13), end(older, 14), sample(open, 5, 26),
          end(open, 29)},
         {0, 0, 0, 0, 0, 0},
         0,
         "weld-a: start#20 rows#28 7:0 7:1 7:2 7:3 7:4 7:5 end#29\n",
         Idle},
        {"kill between sending the closing bodies and saving",
         {start(newer, 31)},
         {0},
         700001,
         kOpenClosed + "weld-b: start#31\n",
         Welding},
        {"kill between sending the open weld's end and saving",
         {end(open, 29)},
         {0},
         29,
         "weld-a: start#20 rows#28 7:0 7:1 7:2 7:3 7:4 end#29\n",
         Idle},
        {"kill between sending a start and saving, its record lost with the repository's last ones",
         {end(open, 29), start(newer, 31)},
         {0, 0},
         31,
         "weld-a: start#20 rows#28 7:0 7:1 7:2 7:3 7:4 end#29\nweld-b: start#31 closed#700000\n"
         "weld-c: start#35 rows#37 1:0 end#38\n",
         Idle,
         {start(afterRestart, 35), sample(afterRestart, 0, 36), end(afterRestart, 38)}},
    };
    for (const Case& c : cases) {
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", after a restart" : ""));
            sampler->reset();
            uploader.uploads.clear();
            uploader.nextSerial = 700000;
            ASSERT_EQ(start(older, 10)(*sampler), 0);
            for (int i = 0; i < 3; ++i) {
                ASSERT_EQ(sample(older, i, 11 + i)(*sampler), 0);
            }
            ASSERT_EQ(end(older, 14)(*sampler), 0);
            ASSERT_EQ(start(open, 20)(*sampler), 0);
            for (int i = 0; i < 5; ++i) {
                ASSERT_EQ(sample(open, i, 21 + i)(*sampler), 0);
            }
            if (restart) {
                sampler = newSampler();
            }

            std::string stateAtKill;
            uploader.whenData = [&](unsigned serial) {
                if (c.killAt != 0 && serial == c.killAt) {
                    stateAtKill = readFile(nvPath);
                }
            };
            std::vector<int> results;
            for (const Deliver& deliver : c.records) {
                results.push_back(deliver(*sampler));
            }
            uploader.whenData = nullptr;
            EXPECT_EQ(results, c.results);
            if (c.killAt != 0) {
                ASSERT_FALSE(stateAtKill.empty()) << "no body went out under " << c.killAt;
                writeFile(nvPath, stateAtKill);
                sampler = newSampler();
                if (c.afterKill.empty()) {
                    EXPECT_EQ(c.records.back()(*sampler), c.results.back()) << "the record in flight, again";
                }
                for (const Deliver& deliver : c.afterKill) {
                    EXPECT_EQ(deliver(*sampler), 0) << "after the kill";
                }
                size_t sentAgain = 0;
                for (const Upload& upload : uploader.of(Upload::Data)) {
                    sentAgain += upload.messageSerial == c.killAt ? 1 : 0;
                }
                EXPECT_EQ(sentAgain, 2u) << "the body that went out before the kill goes out once more";
            }
            EXPECT_EQ(cloudView(uploader.uploads), kOlder + c.cloud);
            EXPECT_EQ(sampler->getState(), c.after);
            EXPECT_EQ(stored("state"), c.after);
        }
    }
}

// A weld left open in a state file written before records named their weld: the sampler cannot
// tell its records by name, so they join it by the rules of then (sequence and tag), and the weld
// ends whole; the weld after it is told by name again.
TEST_F(SamplerTest, AWeldOpenInAnOlderStateFileGoesOnByTheRulesOfThen) {
    const WeldName open{"weld-a", 7, kStartMs};
    const WeldName next{"weld-b", 8, kStartMs + 9000};
    Kelvane::WeldTriggerStart start = namedStart(open, 20);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    for (int i = 0; i < 3; ++i) {
        Kelvane::WeldTraceData sample = namedSample(open, i, 21 + i);
        ASSERT_EQ(sampler->accept_weldData(&sample), 0);
    }
    Json file = parse(readFile(nvPath));
    for (const char* added : {"start_ms", "newest_start_ms", "last_serial", "closing_trace_serial",
                              "closing_end_serial", "start_record"}) {
        cJSON_DeleteItemFromObjectCaseSensitive(file.get(), added);
    }
    writeFile(nvPath, printed(file.get()));
    sampler = newSampler();
    EXPECT_EQ(sampler->getState(), Welding);

    const std::vector<std::pair<Kelvane::WeldTraceData, int>> delivered = {
        {namedSample(open, 3, 24), 0}, {namedSample(open, 4, 25), 0}, {namedSample(open, 4, 25), 0}};
    for (auto [sample, result] : delivered) {
        EXPECT_EQ(sampler->accept_weldData(&sample), result) << sample.get_sequence();
    }
    Kelvane::WeldTriggerEnd end = namedEnd(open, 27);
    EXPECT_EQ(sampler->accept_endWeld(&end), 0);
    Kelvane::WeldTriggerStart nextStart = namedStart(next, 30);
    ASSERT_EQ(sampler->accept_startWeld(&nextStart), 0);
    Kelvane::WeldTraceData copyOfOld = namedSample(open, 4, 25);
    EXPECT_EQ(sampler->accept_weldData(&copyOfOld), 0) << "a copy of the weld before";
    Kelvane::WeldTraceData own = namedSample(next, 0, 31);
    EXPECT_EQ(sampler->accept_weldData(&own), 0);
    Kelvane::WeldTriggerEnd nextEnd = namedEnd(next, 33);
    EXPECT_EQ(sampler->accept_endWeld(&nextEnd), 0);
    EXPECT_EQ(cloudView(uploader.uploads),
              "weld-a: start#20 rows#26 7:0 7:1 7:2 7:3 7:4 end#27\n"
              "weld-b: start#30 rows#32 8:0 end#33\n");
}

TEST_F(SamplerTest, StateFileFollowsTheFieldsInOrder) {
    Kelvane::WeldTriggerStart start = makeStart("weld-o", 40000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    feed(*sampler, 0, 4);
    Json file = parse(readFile(nvPath));
    ASSERT_NE(file, nullptr);
    std::vector<std::string> keys;
    for (const cJSON* item = file->child; item != nullptr; item = item->next) {
        keys.push_back(item->string);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"trace",
                                              "state",
                                              "integrator_samples",
                                              "integrator_time_us",
                                              "interval_period_out_us",
                                              "interval_period_in_us",
                                              "amps_sum",
                                              "volts_sum",
                                              "wfs_sum",
                                              "gas_sum",
                                              "power_sum",
                                              "trace_time_us",
                                              "weld_id",
                                              "tag",
                                              "current_sequence",
                                              "weld_time_us",
                                              "weld_time_us_multiplier",
                                              "weld_samples",
                                              "start_ms",
                                              "newest_start_ms",
                                              "last_serial",
                                              "closing_trace_serial",
                                              "closing_end_serial",
                                              "start_record",
                                              "trace_serial",
                                              "end_record"}));
    EXPECT_NE(readFile(nvPath).find("\n\t"), std::string::npos) << "pretty-printed";
    EXPECT_EQ(stored("amps_sum"), 203);
    EXPECT_EQ(stored("weld_time_us"), 100000);
}

TEST_F(SamplerTest, ASaveThatFailsHalfwayLeavesThePreviousStateFile) {
    Kelvane::WeldTriggerStart start = makeStart("weld-h", 100000);
    ASSERT_EQ(sampler->accept_startWeld(&start), 0);
    feed(*sampler, 0, 30);
    const std::string previous = readFile(nvPath);
    ASSERT_GT(previous.size(), 200u);
    LogCapture log;
    int result = 0;
    {
        FileSizeLimit limit(200);
        Kelvane::WeldTraceData sample = makeSample(30);
        result = sampler->accept_weldData(&sample);
    }
    EXPECT_EQ(result, -5);
    EXPECT_TRUE(log.contains("[error] Unable to save Trace to NV")) << log.text();
    EXPECT_EQ(readFile(nvPath), previous);

    // A restart then resumes from the last complete state.
    sampler = newSampler();
    EXPECT_EQ(sampler->getState(), Welding);
    EXPECT_EQ(sampler->getCurrentSequence(), 29);

    // Closing the weld replaces the file too: a failed save leaves the weld open in it, never no
    // file, which would forget what tells copies of the weld.
    const std::string open = readFile(nvPath);
    {
        FileSizeLimit limit(200);
        Kelvane::WeldTriggerEnd end = makeEnd(31);
        EXPECT_EQ(sampler->accept_endWeld(&end), -5);
    }
    EXPECT_EQ(readFile(nvPath), open);
}

// The state the card did not take holds every later record back (-5, nothing taken) until it is
// saved: a record taken on top of it would be lost with it.
TEST_F(SamplerTest, StateFileThatCannotBeWrittenGivesMinusFiveAfterTheUploadAndHoldsWhatFollows) {
    Sampler homeless(&uploader, &keepalive, dir.file("missing/dir/state.nv"));
    LogCapture log;
    Kelvane::WeldTriggerStart start = makeStart("weld-n", 100000);
    EXPECT_EQ(homeless.accept_startWeld(&start), -5);
    EXPECT_TRUE(log.contains("[error] Unable to save Start to NV")) << log.text();
    EXPECT_EQ(homeless.getState(), Welding);
    EXPECT_EQ(uploader.of(Upload::Data).size(), 1u);
    Kelvane::WeldTriggerEnd end = makeEnd(4);
    EXPECT_EQ(homeless.accept_endWeld(&end), -5);
    EXPECT_EQ(homeless.getState(), Welding) << "the end is not taken";
    EXPECT_EQ(uploader.of(Upload::Data).size(), 1u);
    EXPECT_EQ(homeless.saveToNV(), -ENOENT);

    ASSERT_EQ(Kelvane::makeDirectories(dir.file("missing/dir")), 0);
    EXPECT_EQ(homeless.accept_endWeld(&end), 0);
    EXPECT_EQ(homeless.getState(), Idle);
    EXPECT_EQ(uploader.of(Upload::Data).size(), 2u);
}

TEST_F(SamplerTest, RecoveryOfMissingDamagedOrOddStateFiles) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        int result;
        bool warned;
        SamplerState state;
    };
    const Case cases[] = {
        {"missing", nullptr, -1, false, Idle},
        {"empty", "", -1, true, Idle},
        {"cut short", R"({"state": 1, "weld_id": "w)", -1, true, Idle},
        {"not an object", "[1]", -1, true, Idle},
        {"mistyped members are skipped", R"({"state": "1", "weld_samples": -4, "tag": 1.5})", 0, false, Idle},
        {"unknown state", R"({"state": 7})", 0, false, Idle},
        {"welding", R"({"state": 1, "weld_id": "w"})", 0, false, Welding},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(nvPath.c_str());
        if (c.content != nullptr) {
            ASSERT_TRUE(writeFile(nvPath, c.content));
        }
        LogCapture log;
        Sampler s(&uploader, &keepalive, nvPath);
        EXPECT_EQ(s.recoverFromNV(), c.result);
        EXPECT_EQ(log.contains("[warning] Sampler data not loaded from file"), c.warned) << log.text();
        EXPECT_EQ(s.getState(), c.state);
        EXPECT_EQ(s.getWeldSamples(), 0u);
    }
}

// A stored number its field cannot hold is left out, never converted out of range.
TEST_F(SamplerTest, RecoveryLeavesNumbersTheFieldsCannotHold) {
    ASSERT_TRUE(
        writeFile(nvPath, R"({"state": 1, "weld_id": "w", "tag": 2147483648, "trace_time_us": 3000000000,
        "integrator_time_us": 9223372036854775808, "integrator_samples": 4294967296, "interval_period_in_us": 2147483647})"));
    sampler = newSampler();
    ASSERT_EQ(sampler->getState(), Welding);
    ASSERT_EQ(sampler->saveToNV(), 0);
    EXPECT_EQ(stored("tag"), 0);
    EXPECT_EQ(stored("trace_time_us"), 0);
    EXPECT_EQ(stored("integrator_time_us"), 0);
    EXPECT_EQ(stored("integrator_samples"), 0);
    EXPECT_EQ(stored("interval_period_in_us"), 2147483647) << "the largest value a field holds is taken";
}

TEST_F(SamplerTest, APendingTraceWithoutItsColumnsIsDroppedNotKeptUnusable) {
    ASSERT_TRUE(writeFile(nvPath, R"({"trace": {"TraceDataBody_v1": {"TraceData": [{"TabularDataPeriod": {
        "ColumnDefs": [{"Type": "Volt", "Unit": "Volt"}], "Value": [[1]]}}]}}, "state": 1, "weld_id": "w",
        "interval_period_in_us": 0})"));
    LogCapture log;
    sampler = newSampler();
    EXPECT_TRUE(log.contains("[warning] Pending trace rows of weld w not restored from file")) << log.text();
    EXPECT_EQ(stored("interval_period_in_us"), 0) << "recovery alone writes nothing";
    feed(*sampler, 0, 1);
    EXPECT_EQ(stored("interval_period_in_us"), 100000) << "a stored period of 0 is taken as 100 ms";
    Json file = parse(readFile(nvPath));
    EXPECT_EQ(rowCount(cJSON_GetObjectItemCaseSensitive(file.get(), "trace")), 1);
}

// An end stamped after the clock was set back: the cloud refuses its body on every try.
constexpr int64_t kClockSetBackMs = 1496318400000;  // 2017-06-01

// The rows of weld `tag` from sample `from` up to `to` (not included), as cloudView shows them.
std::string rowsOf(int32_t tag, int from, int to) {
    std::string rows;
    for (int i = from; i < to; ++i) {
        rows += " " + std::to_string(tag) + ":" + std::to_string(i);
    }
    return rows;
}

// An end body refused after its rows went out leaves the weld open for the next weld's start to
// close; those rows are the cloud's already, whether or not a restart on the state file came
// in between.
TEST_F(SamplerTest, ARefusedEndBodyNeverSendsItsRowsAgain) {
    const WeldName open{"weld-a", 7, kStartMs};
    const WeldName next{"weld-b", 8, kStartMs + 30000};
    struct Case {
        const char* name;
        int samples;         // of 100 ms, serials 101 on: a row each
        unsigned endSerial;  // 0: the repository did not number the end
        std::string cloud;   // after the next weld's start
    };
    const Case cases[] = {
        {"rows pending", 3, 400, "weld-a: start#100 rows#399" + rowsOf(7, 0, 3) + " closed#700000\n"},
        {"rows pending, the end not numbered", 3, 0,
         "weld-a: start#100 rows#700000" + rowsOf(7, 0, 3) + " closed#700002\n"},
    };
    for (const Case& c : cases) {
        for (bool restart : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (restart ? ", a restart between" : ""));
            TempDir caseDir;
            const std::string path = caseDir.file("virn_accumulator.nv");
            RecordingUploader cloud;
            cloud.checkTimes = true;
            auto s = std::make_unique<Sampler>(&cloud, &keepalive, path);
            Kelvane::WeldTriggerStart first = namedStart(open, 100);
            ASSERT_EQ(s->accept_startWeld(&first), 0);
            for (int i = 0; i < c.samples; ++i) {
                Kelvane::WeldTraceData sample = namedSample(open, i, 101 + i);
                ASSERT_EQ(s->accept_weldData(&sample), 0) << "sample " << i;
            }
            Kelvane::WeldTriggerEnd end = namedEnd(open, c.endSerial);
            end.set_timestamp(at(kClockSetBackMs));
            EXPECT_EQ(s->accept_endWeld(&end), -22) << "done: confirmed, not replayed";
            if (restart) {
                s = std::make_unique<Sampler>(&cloud, &keepalive, path);
            }
            Kelvane::WeldTriggerStart second = namedStart(next, 500);
            EXPECT_EQ(s->accept_startWeld(&second), 0);
            EXPECT_EQ(cloudView(cloud.uploads), c.cloud + "weld-b: start#500\n");
        }
    }
}

}  // namespace

// A power cut as a body goes out: the state file as its syncs left it at that moment, the
// sampler started again on it, then what the repository replays (the record in flight, or, when
// it lost its records since its last flush, the next weld's start). Each case runs without the
// cut too, and the cloud must keep the same: every row once, each body under one serial.
TEST_F(SamplerTest, APowerCutAsABodyGoesOutNeverSendsItsRowsUnderAnotherSerial) {
    const WeldName open{"weld-a", 7, kStartMs};
    const WeldName next{"weld-b", 8, kStartMs + 30000};
    // Samples of 100 ms: the 200th row sends the first trace body mid-weld (under serial 300).
    const std::string rows200 = rowsOf(7, 0, 200);
    const std::string rowLast = rowsOf(7, 200, 201);

    using Deliver = std::function<int(Sampler&)>;
    const auto sampleAt = [&](int i) -> Deliver {
        return [=](Sampler& s) {
            Kelvane::WeldTraceData record = namedSample(open, i, 101 + i);
            return s.accept_weldData(&record);
        };
    };
    const Deliver endOpen = [&](Sampler& s) {
        Kelvane::WeldTriggerEnd record = namedEnd(open, 400);
        return s.accept_endWeld(&record);
    };
    const Deliver startNext = [&](Sampler& s) {
        Kelvane::WeldTriggerStart record = namedStart(next, 500);
        return s.accept_startWeld(&record);
    };
    // Its body refused on every try.
    const Deliver endSetBack = [&](Sampler& s) {
        Kelvane::WeldTriggerEnd record = namedEnd(open, 400);
        record.set_timestamp(at(kClockSetBackMs));
        return s.accept_endWeld(&record);
    };

    struct Case {
        const char* name;
        std::vector<Deliver> records;  // after the weld's start and its first 199 samples
        unsigned cutAt;                // the serial of the body going out as the power goes
        std::vector<Deliver> afterCut;  // what the repository replays after it
        std::string cloud;              // then the next weld's start

    };
    const std::string mid = "weld-a: start#100 rows#300" + rows200;
    const Case cases[] = {
        {"a mid-weld trace body, its sample replayed",
         {sampleAt(199), sampleAt(200), endOpen},
         300,
         {sampleAt(199), sampleAt(200), endOpen},
         mid + " rows#399" + rowLast + " end#400\nweld-b: start#500\n"},
        {"a mid-weld trace body, the rest of the weld lost with the store",
         {sampleAt(199), startNext},
         300,
         {startNext},
         mid + " closed#700000\nweld-b: start#500\n"},
        {"the end's trace body, the end replayed",
         {sampleAt(199), sampleAt(200), endOpen},
         399,
         {endOpen},
         mid + " rows#399" + rowLast + " end#400\nweld-b: start#500\n"},
        {"the end body, the end lost with the store",
         {sampleAt(199), sampleAt(200), endOpen},
         400,
         {},
         mid + " rows#399" + rowLast + " end#400\nweld-b: start#500\n"},
        {"the end's trace body, the end with a refused body replayed",
         {sampleAt(199), sampleAt(200), endSetBack},
         399,
         {endSetBack},
         mid + " rows#399" + rowLast + " closed#700000\nweld-b: start#500\n"},
        {"the end's trace body, the end with a refused body lost with the store",
         {sampleAt(199), sampleAt(200), endSetBack},
         399,
         {},
         mid + " rows#399" + rowLast + " closed#700000\nweld-b: start#500\n"},
        {"the closing bodies of a weld whose end was lost",
         {sampleAt(199), sampleAt(200), startNext},
         700001,
         {startNext},
         mid + " rows#700000" + rowLast + " closed#700001\nweld-b: start#500\n"},
    };
    // The weld's start and first 199 samples, taken once: every case goes on from their state.
    RecordingUploader begun;
    {
        Sampler s(&begun, &keepalive, nvPath);
        Kelvane::WeldTriggerStart first = namedStart(open, 100);
        ASSERT_EQ(s.accept_startWeld(&first), 0);
        for (int i = 0; i < 199; ++i) {
            ASSERT_EQ(sampleAt(i)(s), 0) << "sample " << i;
        }
    }
    const std::string stateBegun = readFile(nvPath);
    for (const Case& c : cases) {
        for (bool cut : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (cut ? ", power cut" : ""));
            TempDir cutDir;
            const std::string path = cutDir.file("virn_accumulator.nv");
            ASSERT_TRUE(writeFile(path, stateBegun));
            Kelvane::test::PowerCut power(cutDir.path());
            RecordingUploader cloud;
            cloud.checkTimes = true;
            cloud.uploads = begun.uploads;
            auto s = std::make_unique<Sampler>(&cloud, &keepalive, path);
            // The medium as the power goes, just after the body is handed over; nothing that
            // would have come after it goes out.
            std::optional<std::map<std::string, std::string>> atCut;
            size_t handedOver = 0;
            unsigned serialAtCut = 0;  // the counter file, as durable as every draw
            cloud.whenData = [&](unsigned serial) {
                if (cut && serial == c.cutAt && !atCut) {
                    atCut = Kelvane::durableImageOf(cutDir.path());
                    handedOver = cloud.uploads.size() + 1;
                    serialAtCut = cloud.nextSerial;
                }
            };
            for (const Deliver& deliver : c.records) {
                deliver(*s);
            }
            cloud.whenData = nullptr;
            if (cut) {
                ASSERT_TRUE(atCut) << "no body went out under " << c.cutAt;
                s.reset();
                cloud.uploads.resize(handedOver);
                cloud.nextSerial = serialAtCut;
                const auto kept = atCut->find("virn_accumulator.nv");
                if (kept == atCut->end()) {
                    ::unlink(path.c_str());
                } else {
                    ASSERT_TRUE(writeFile(path, kept->second));
                }
                s = std::make_unique<Sampler>(&cloud, &keepalive, path);
                for (const Deliver& deliver : c.afterCut) {
                    deliver(*s);
                }
            }
            // The next weld, whatever came before: it begins once the cut weld is closed.
            startNext(*s);
            EXPECT_EQ(cloudView(cloud.uploads), c.cloud);
        }
    }
}
