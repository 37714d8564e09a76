// The trace body: its table, its rounding, and the rebuild the sampler relies on to carry an
// unfinished weld across a restart.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "CloudBodyTestSupport.h"
#include "KelvaneTraceDataBody.h"

namespace {

using namespace Kelvane;
using KelvaneVIRN::test::expectTree;
using KelvaneVIRN::test::Json;
using KelvaneVIRN::test::printed;
using KelvaneVIRN::test::serialize;

// Checks how a trace body writes its table of samples as JSON and how it rebuilds itself from that
// JSON. The tests start from a fresh fixture body with two columns and no rows, then add rows or
// feed in damaged JSON, and look at the tree, the result code or the rebuilt fields. Rebuilding
// names what it could not read on standard output, so the rebuild tests capture that output around
// the call. A missing outer part fails the rebuild, while a missing inner part is reported and
// leaves the body's old value in place.
class KelvaneTraceDataBodyTest : public ::testing::Test {
  protected:
    KelvaneTraceDataBodyTest() : body("weld-9", Kelvane_UnitValue(Second, 0.1), 40) {
        // The nanoseconds go past whole milliseconds on purpose: 123456789 ns must come out as 123
        // ms, giving /Date(1700000000123)/.
        body.time = DateTime(Timespec64(1700000000, 123456789), false);
        body.AddColumn(Kelvane_ColumnDefinition("Amps", "Amp"));
        body.AddColumn(Kelvane_ColumnDefinition("Volts", "Volt"));
    }

    Kelvane_TraceDataBody body;
};

TEST_F(KelvaneTraceDataBodyTest, SerialisesTheTableWithValuesToTwoDecimals) {
    // Rounding is to the nearest hundredth with halves going away from zero: 1.2345 becomes 1.23,
    // -0.005 becomes -0.01 and 1000000.126 becomes 1000000.13.
    const double first[] = {1.2345, 20};
    const double second[] = {-0.005, 1e6 + 0.126};
    ASSERT_EQ(body.AddRow(first, 2), 0);
    ASSERT_EQ(body.AddRow(second, 2), 0);
    auto tree = serialize(body);
    expectTree(tree.get(), R"({"TraceDataBody_v1":{"WeldId":"weld-9","Timestamp":"/Date(1700000000123)/",
        "TraceData":[{"TabularDataPeriod":{"SamplePeriod":{"Unit":"Second","Value":0.1},"FirstSampleTimeOffset":40,
        "ColumnDefs":[{"Type":"Amps","Unit":"Amp"},{"Type":"Volts","Unit":"Volt"}],
        "Value":[[1.23,20],[-0.01,1000000.13]]}}]}})");
}

TEST_F(KelvaneTraceDataBodyTest, LeavesOutASamplePeriodThatIsDisabledOrUnset) {
    // Either change alone must drop the SamplePeriod key: the switch with a valid period still
    // held, or an unset period with the switch untouched. The offset and the columns are still
    // written, and a table without rows is an empty array.
    const std::function<void(Kelvane_TraceDataBody&)> changes[] = {
        [](Kelvane_TraceDataBody& b) { b.enableSamplePeriod = false; },
        [](Kelvane_TraceDataBody& b) { b.samplePeriod = Kelvane_UnitValue(); },
    };
    for (const auto& change : changes) {
        Kelvane_TraceDataBody copy = body;
        change(copy);
        auto tree = serialize(copy);
        expectTree(tree.get(), R"({"TraceDataBody_v1":{"WeldId":"weld-9","Timestamp":"/Date(1700000000123)/",
            "TraceData":[{"TabularDataPeriod":{"FirstSampleTimeOffset":40,
            "ColumnDefs":[{"Type":"Amps","Unit":"Amp"},{"Type":"Volts","Unit":"Volt"}],"Value":[]}}]}})");
    }
}

TEST_F(KelvaneTraceDataBodyTest, RowsAndColumnsKeepTheirShape) {
    // A row must have exactly as many values as there are columns, here two. Counts of 1 and 3 are
    // refused, and so is a null pointer with the right count, and none of them leaves a row
    // behind.
    const double row[] = {1, 2, 3};
    EXPECT_EQ(body.AddRow(row, 1), -22);
    EXPECT_EQ(body.AddRow(row, 3), -22);
    EXPECT_EQ(body.AddRow(nullptr, 2), -22);
    EXPECT_EQ(body.GetRowCount(), 0);

    double values[] = {4, 5};
    ASSERT_EQ(body.AddRow(values, 2), 0);
    values[0] = 99;  // the body keeps its own copy
    EXPECT_EQ(body.rows.at(0), (std::vector<double>{4, 5}));

    // A third column is refused while rows are held, because the stored two-value rows would no
    // longer match the columns. ClearData drops the rows but keeps the columns, after which the
    // same call succeeds.
    EXPECT_EQ(body.AddColumn(Kelvane_ColumnDefinition("Gas", "CFH")), -13);
    EXPECT_EQ(body.columns.size(), 2u);

    body.ClearData();
    EXPECT_EQ(body.GetRowCount(), 0);
    EXPECT_EQ(body.columns.size(), 2u);
    EXPECT_EQ(body.AddColumn(Kelvane_ColumnDefinition("Gas", "CFH")), 0);
}

TEST_F(KelvaneTraceDataBodyTest, DeSerializeRebuildsWhatSerializeWrote) {
    const double rows[][2] = {{1.2345, 20}, {3, -4.5}, {0, 0}};
    for (const auto& row : rows) {
        body.AddRow(row, 2);
    }
    body.timeOffset = 12.5;
    auto tree = serialize(body);

    // The target starts without columns because DeSerialize appends the ones it reads. It is given
    // the same weld id as the source, so the tree comparison at the end holds whether or not the
    // id is read back.
    Kelvane_TraceDataBody rebuilt("weld-9", Kelvane_UnitValue(), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(rebuilt.DeSerialize(tree.get()), 0);
    // Silence means no part was reported missing; the result code alone would not show that, as it
    // is 0 for missing inner parts too.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    EXPECT_EQ(rebuilt.time.getTime().tv_sec, 1700000000);
    EXPECT_EQ(rebuilt.time.getTime().tv_nsec, 123000000);  // whole milliseconds only
    EXPECT_EQ(rebuilt.samplePeriod.unit, Second);
    EXPECT_EQ(rebuilt.samplePeriod.value, 0.1);
    EXPECT_EQ(rebuilt.timeOffset, 12.5);
    ASSERT_EQ(rebuilt.columns.size(), 2u);
    EXPECT_EQ(rebuilt.columns[1].type, "Volts");
    EXPECT_EQ(rebuilt.columns[1].unit, "Volt");
    ASSERT_EQ(rebuilt.GetRowCount(), 3);
    // 1.2345 was rounded when written, so 1.23 comes back; the tolerance absorbs floating-point
    // error. The next row has at most two decimals and is compared exactly.
    EXPECT_NEAR(rebuilt.rows[0][0], 1.23, 1e-12);
    EXPECT_EQ(rebuilt.rows[1], (std::vector<double>{3, -4.5}));

    // Already rounded, the rebuilt body writes the same tree again.
    auto again = serialize(rebuilt);
    EXPECT_EQ(printed(again.get()), printed(tree.get()));
}

// One damaged input with the result and the exact text, line by line and in order, that
// DeSerialize must print for it.
struct DamageCase {
    const char* name;
    const char* json;
    int result;
    const char* message;  // expected on standard output
};

// The walk down to TabularDataPeriod stops with -1 at the first missing level and prints one line.
// Once the period is found the result is 0, even if it is empty and the timestamp is missing too.
// The -1 cases below the body carry a Timestamp so that its own message does not mix in.
TEST_F(KelvaneTraceDataBodyTest, DeSerializeFailsOnlyForTheStructuralParts) {
    const DamageCase cases[] = {
        {"no body", R"({"Other":{}})", -1, "Failed to Deserialize TraceDataBody - TraceDataBody_v1\n"},
        {"no trace data", R"({"TraceDataBody_v1":{"Timestamp":"/Date(5)/"}})", -1,
         "Failed to Deserialize TraceDataBody - TraceData\n"},
        {"empty trace data", R"({"TraceDataBody_v1":{"Timestamp":"/Date(5)/","TraceData":[]}})", -1,
         "Failed to Deserialize TraceDataBody - array_item\n"},
        {"no period", R"({"TraceDataBody_v1":{"Timestamp":"/Date(5)/","TraceData":[{}]}})", -1,
         "Failed to Deserialize TraceDataBody - TabularDataPeriod\n"},
        {"empty period", R"({"TraceDataBody_v1":{"TraceData":[{"TabularDataPeriod":{}}]}})", 0,
         "Failed to Deserialize TraceDataBody for Timestamp\n"
         "Failed to Deserialize TraceDataBody - SamplePeriod\n"
         "Failed to Deserialize TraceDataBody - FirstSampleTimeOffset\n"
         "Failed to Deserialize TraceDataBody - ColumnDefs\n"
         "Failed to Deserialize TraceDataBody - Value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy per case keeps a change made by one input from hiding a failure in the next.
        Kelvane_TraceDataBody target = body;
        Json json(cJSON_Parse(c.json));
        ASSERT_NE(json, nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(target.DeSerialize(json.get()), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        // Nothing that was missing changed the body.
        EXPECT_EQ(target.samplePeriod.unit, Second);
        EXPECT_EQ(target.timeOffset, 40);
        EXPECT_EQ(target.columns.size(), 2u);
    }
}

TEST_F(KelvaneTraceDataBodyTest, DeSerializeToleratesDamageInsideThePeriod) {
    // Both new column entries are damaged yet still count, so the table is four wide when the rows
    // are read. That is why the four-value rows fit and [5] does not.
    Json json(cJSON_Parse(R"({"TraceDataBody_v1":{"Timestamp":"/Date(42)/","TraceData":[{"TabularDataPeriod":{
        "SamplePeriod":{"Unit":"Furlong","Value":0.25},"FirstSampleTimeOffset":"soon",
        "ColumnDefs":[{"Type":"Gas"},{"Unit":7}],
        "Value":[[1,2,3,4],[1,"x",2,3],"not a row",[5]]}}]}})"));
    ASSERT_NE(json, nullptr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(body.DeSerialize(json.get()), 0);
    // The first line is for the offset "soon", the second for Gas without a unit, and the last two
    // for the column with no type and a numeric unit. The unknown unit name and the dropped rows
    // are not reported.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Failed to Deserialize TraceDataBody - FirstSampleTimeOffset\n"
              "Failed to Deserialize TraceDataBody - Unit\n"
              "Failed to Deserialize TraceDataBody - Type\n"
              "Failed to Deserialize TraceDataBody - Unit\n");
    EXPECT_EQ(body.time.getTime().tv_sec, 0);
    EXPECT_EQ(body.time.getTime().tv_nsec, 42000000);
    EXPECT_EQ(body.samplePeriod.unit, Second);  // "Furlong" names no unit
    // Unit and value are taken separately, so the new value is stored although its unit was
    // refused.
    EXPECT_EQ(body.samplePeriod.value, 0.25);
    EXPECT_EQ(body.timeOffset, 40);
    // Columns are appended to the two the body had; rows of another length are dropped.
    ASSERT_EQ(body.columns.size(), 4u);
    EXPECT_EQ(body.columns[2].type, "Gas");
    EXPECT_EQ(body.columns[2].unit, "");
    EXPECT_EQ(body.columns[3].type, "");
    ASSERT_EQ(body.GetRowCount(), 2);
    // A value that is not a number becomes 0 in its place, so the values after it stay under their
    // own columns.
    EXPECT_EQ(body.rows[1], (std::vector<double>{1, 0, 2, 3}));
}

}  // namespace
