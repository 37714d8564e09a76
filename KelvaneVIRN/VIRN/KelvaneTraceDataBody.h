#pragma once
// "TraceDataBody_v1": a table of weld samples, one column definition per measured quantity and
// one row per sample. The sampler keeps unfinished bodies in its state file through
// Serialize/DeSerialize.

#include <string>
#include <vector>

#include "KelvaneColumnDefinition.h"
#include "KelvaneUnitValue.h"
#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_TraceDataBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_TraceDataBody(const std::string& weldId, const Kelvane_UnitValue& period, int firstSampleOffset);

    // {"TraceDataBody_v1": {"WeldId", "Timestamp": "/Date(ms)/", "TraceData": [{"TabularDataPeriod":
    // {"SamplePeriod" (when enabled and set), "FirstSampleTimeOffset", "ColumnDefs": [...],
    // "Value": [[...], ...]}}]}}, every value rounded to two decimals.
    int Serialize(cJSON** out) override;

    // Rebuilds from the tree Serialize made. -1 when "TraceDataBody_v1", "TraceData", its first
    // item or "TabularDataPeriod" is missing; any other gap is reported on standard output and
    // leaves its member as it was. "WeldId" is not read: the caller built the body for its weld.
    // Columns are appended to those the body has; rows are replaced.
    int DeSerialize(const cJSON* object);

    // Appends a copy; -13 (nothing added) once rows exist, else 0.
    int AddColumn(const Kelvane_ColumnDefinition& column);
    // Appends a private copy of `count` values; -22 (nothing added) for a null row or a count
    // other than the number of columns, else 0.
    int AddRow(const double* values, int count);
    // Drops every row; the columns stay.
    void ClearData();
    int GetRowCount() const { return static_cast<int>(rows.size()); }

    std::string weldID;
    bool enableSamplePeriod;
    Kelvane_UnitValue samplePeriod;
    double timeOffset;  // the first row's position within the weld
    std::vector<Kelvane_ColumnDefinition> columns;
    std::vector<std::vector<double>> rows;
};

}  // namespace Kelvane
