/*
 * Holds a table of samples and converts it to and from the JSON tree that is both sent and kept as
 * saved state. Columns must be added before rows, because each row is checked against the column
 * count when it arrives. Reading goes through the same AddColumn and AddRow as live sampling, so
 * restored data meets the same checks. Samples are rounded on writing, so a table that is saved
 * and restored comes back with two decimals.
 */
#include "KelvaneTraceDataBody.h"

#include <cmath>
#include <iostream>

#include "BodyWriter.h"
#include "KelvaneErrorLog.h"

namespace Kelvane {

namespace {

constexpr const char* kBodyName = "TraceDataBody_v1";

void reportMissing(const char* part) {
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::cout << "Failed to Deserialize TraceDataBody - " << part << std::endl;
    }
}

// A missing text is reported but still yields a column with an empty field, so the column count
// keeps matching the length of the stored rows.
std::string stringOrEmpty(const cJSON* object, const char* key) {
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(object, key);
    if (!cJSON_IsString(item)) {
        reportMissing(key);
        return {};
    }
    return item->valuestring;
}

}  // namespace

Kelvane_TraceDataBody::Kelvane_TraceDataBody(const std::string& weldId, const Kelvane_UnitValue& period,
                                             int firstSampleOffset)
    : weldID(weldId), enableSamplePeriod(true), samplePeriod(period), timeOffset(firstSampleOffset) {}

// Refused once rows exist: the stored rows were checked against the old column count and would all
// be one value short.
int Kelvane_TraceDataBody::AddColumn(const Kelvane_ColumnDefinition& column) {
    if (!rows.empty()) {
        return -13;
    }
    columns.push_back(column);
    return 0;
}

int Kelvane_TraceDataBody::AddRow(const double* values, int count) {
    if (values == nullptr || count != static_cast<int>(columns.size())) {
        return -22;
    }
    rows.emplace_back(values, values + count);
    return 0;
}

void Kelvane_TraceDataBody::ClearData() { rows.clear(); }

int Kelvane_TraceDataBody::Serialize(cJSON** out) {
    KelvaneVIRN::BodyWriter body(kBodyName);
    body.addString("WeldId", weldID);
    body.addString("Timestamp", time.ToString());

    cJSON* traceData = body.addItem("TraceData", cJSON_CreateArray());
    // The array gets exactly one entry, and DeSerialize reads only index 0.
    cJSON* entry = body.addToArray(traceData, cJSON_CreateObject());
    cJSON* period = body.addItemTo(entry, "TabularDataPeriod", cJSON_CreateObject());
    if (enableSamplePeriod && samplePeriod.isSet()) {
        body.addItemTo(period, "SamplePeriod", samplePeriod.ToJSON());
    }
    body.addItemTo(period, "FirstSampleTimeOffset", cJSON_CreateNumber(timeOffset));
    cJSON* columnDefs = body.addItemTo(period, "ColumnDefs", cJSON_CreateArray());
    for (auto& column : columns) {
        body.addToArray(columnDefs, column.ToJSON());
    }
    cJSON* values = body.addItemTo(period, "Value", cJSON_CreateArray());
    for (const auto& row : rows) {
        cJSON* rowArray = body.addToArray(values, cJSON_CreateArray());
        for (double v : row) {
            // Rounds halves away from zero: 12.346 becomes 1234.6, then 1235, then 12.35.
            body.addToArray(rowArray, cJSON_CreateNumber(std::round(v * 100) * 0.01));
        }
    }
    return body.finish(out);
}

int Kelvane_TraceDataBody::DeSerialize(const cJSON* object) {
    const cJSON* inner = cJSON_GetObjectItemCaseSensitive(object, kBodyName);
    // cJSON lookups return null for a null object, so a null argument also ends here with -1.
    if (inner == nullptr) {
        reportMissing(kBodyName);
        return -1;
    }
    const cJSON* timestamp = cJSON_GetObjectItemCaseSensitive(inner, "Timestamp");
    if (cJSON_IsString(timestamp)) {
        DateTime::FromString(timestamp->valuestring, time);
    } else {
        std::cout << "Failed to Deserialize TraceDataBody for Timestamp" << std::endl;
    }
    const cJSON* traceData = cJSON_GetObjectItemCaseSensitive(inner, "TraceData");
    if (traceData == nullptr) {
        reportMissing("TraceData");
        return -1;
    }
    const cJSON* entry = cJSON_GetArrayItem(traceData, 0);
    if (entry == nullptr) {
        reportMissing("array_item");
        return -1;
    }
    const cJSON* period = cJSON_GetObjectItemCaseSensitive(entry, "TabularDataPeriod");
    if (period == nullptr) {
        reportMissing("TabularDataPeriod");
        return -1;
    }

    const cJSON* samplePeriodItem = cJSON_GetObjectItemCaseSensitive(period, "SamplePeriod");
    if (samplePeriodItem != nullptr) {
        samplePeriod.FromJSON(samplePeriodItem);
    } else {
        reportMissing("SamplePeriod");
    }
    const cJSON* offset = cJSON_GetObjectItemCaseSensitive(period, "FirstSampleTimeOffset");
    if (cJSON_IsNumber(offset)) {
        timeOffset = offset->valuedouble;
    } else {
        reportMissing("FirstSampleTimeOffset");
    }

    const cJSON* columnDefs = cJSON_GetObjectItemCaseSensitive(period, "ColumnDefs");
    if (columnDefs != nullptr) {
        // Rows have to go first, since AddColumn refuses any column while rows exist.
        ClearData();
        const cJSON* column = nullptr;
        cJSON_ArrayForEach(column, columnDefs) {
            std::string type = stringOrEmpty(column, "Type");
            std::string unit = stringOrEmpty(column, "Unit");
            AddColumn(Kelvane_ColumnDefinition(type, unit));
        }
    } else {
        reportMissing("ColumnDefs");
    }

    const cJSON* values = cJSON_GetObjectItemCaseSensitive(period, "Value");
    if (values != nullptr) {
        std::vector<double> row;
        const cJSON* rowArray = nullptr;
        cJSON_ArrayForEach(rowArray, values) {
            if (!cJSON_IsArray(rowArray)) {
                continue;
            }
            row.clear();
            const cJSON* value = nullptr;
            cJSON_ArrayForEach(value, rowArray) {
                // A value that is not a number becomes 0 instead of being skipped, which keeps the
                // later ones under their columns: [1.5, null, 3] is read as 1.5, 0, 3.
                row.push_back(cJSON_IsNumber(value) ? value->valuedouble : 0.0);
            }
            // The result is not examined: a row whose length differs from the column count is
            // dropped and reading goes on.
            AddRow(row.data(), static_cast<int>(row.size()));
        }
    } else {
        reportMissing("Value");
    }
    return 0;
}

}  // namespace Kelvane
