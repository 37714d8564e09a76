/*
 * Defines the two process-wide connection flags, both false at start, and a plain reader for one.
 */
#include "KelvaneQuorvantine/QuorvantineGlobals.h"

namespace Quorvantine {

std::atomic<bool> Globals::isQuorvantineConnected{false};
std::atomic<bool> Globals::isTarrowindConnected{false};

}  // namespace Quorvantine

bool IsQuorvantineConnected() { return Quorvantine::Globals::isQuorvantineConnected.load(); }
