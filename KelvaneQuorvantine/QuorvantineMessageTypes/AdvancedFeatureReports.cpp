/*
 * Turns the two advanced feature reports into record bodies. Both report classes hand their ids
 * and entry list to one template, which sizes the body from the entry count, writes the four id
 * bytes and lets each entry write itself behind the previous one. The first negative result ends
 * the work and goes back to the caller.
 */
#include "KelvaneQuorvantine/QuorvantineMessageTypes/AdvancedFeatureReports.h"

#include <cerrno>

#include "KelvaneQuorvantine/BytePacking.h"

namespace Quorvantine {

namespace {

// Limits applied together with an over error gives 0x01 | 0x04 = 0x05.
uint8_t packFlags(bool limitsApplied, bool warning, bool overError, bool underError) {
    return static_cast<uint8_t>((limitsApplied ? 0x01 : 0) | (warning ? 0x02 : 0) | (overError ? 0x04 : 0) |
                                (underError ? 0x08 : 0));
}

// The id header, then each entry into the room the earlier ones left.
template <typename Entry>
int serializeReport(quorvantine_msg* out, uint16_t partID, uint16_t weldID, std::vector<Entry>& entries) {
    // Three 6-byte entries need 4 + 18 = 22 bytes; without entries the body is just the two ids.
    const size_t size = 4 + entries.size() * static_cast<size_t>(Entry::kSize);
    const int result = QuorvantineMessage::allocateBody(out, size);
    if (result != 0) {
        return result;
    }
    uint8_t* body = out->body.get();
    PackAWord(partID, body);
    PackAWord(weldID, body + 2);
    size_t at = 4;
    for (auto& entry : entries) {
        // The room shrinks as entries are written: 18, 12, then 6 for a 22-byte body, so the last
        // one fits exactly.
        const int written = entry.SerializeTo_buffer(body + at, static_cast<int>(size - at));
        if (written < 0) {
            // The body stays allocated and partly filled here, so only the result tells that it is
            // incomplete.
            return written;
        }
        at += static_cast<size_t>(written);
    }
    return 0;
}

}  // namespace

int QuorvantineAdvancedFeatureSet_Entry::SerializeTo_buffer(uint8_t* out, int room) {
    if (out == nullptr || room < kSize) {
        return -EINVAL;
    }
    out[0] = feature_id;
    out[1] = packFlags(limits_applied, warning_result, over_error_result, under_error_result);
    PackAFloat(value, out + 2);
    return kSize;
}

int QuorvantineAdvancedFeatureSetReport_Entry::SerializeTo_buffer(uint8_t* out, int room) {
    if (out == nullptr || room < kSize) {
        return -EINVAL;
    }
    out[0] = feature_id;
    out[1] = packFlags(limits_applied, warning_result, over_error_result, under_error_result);
    PackAFloat(global_average, out + 2);
    out[6] = lower_fault_percentage;
    out[7] = upper_fault_percentage;
    return kSize;
}

int QuorvantineMessage_AdvancedFeatureSetReport::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    return serializeReport(out, partID, weldID, entries);
}

int QuorvantineMessage_AdvancedFeatureWeldReport::SerializeTo_RawMessageBuffer(quorvantine_msg* out) {
    return serializeReport(out, partID, weldID, entries);
}

}  // namespace Quorvantine
