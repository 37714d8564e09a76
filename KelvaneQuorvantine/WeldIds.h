#pragma once
// Weld ids of part tracking: up to 65531 a real weld of a part, above it a special id that
// never belongs to a part program. Pure functions, any thread.

#include <cstdint>

namespace Quorvantine {

enum NonContributingWeldId : uint16_t {
    AFTER_CLAMP = 65532,  // no part in progress, or after a part's end
    IGNORE = 65533,
    EXTRA = 65534,  // beyond the part's list of welds
    FALSE_ARC = 65535,
};

}  // namespace Quorvantine

inline bool IsThisASpecialWeldId(uint16_t weldid) { return weldid > 65531; }
inline bool IsThisWeldAfterClamp(uint16_t weldid) { return weldid == Quorvantine::AFTER_CLAMP; }
inline bool IsThisWeldIgnored(uint16_t weldid) { return weldid == Quorvantine::IGNORE; }
inline bool IsThisWeldExtra(uint16_t weldid) { return weldid == Quorvantine::EXTRA; }
inline bool IsThisWeldFalseArc(uint16_t weldid) { return weldid == Quorvantine::FALSE_ARC; }
