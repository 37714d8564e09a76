#pragma once
// The broker host's four hooks: they log client activity, and print it when the verbosity is
// above 1. They run on the broker's threads and touch nothing but the log and standard output.

#include "EventServer.h"

namespace Kelvane::server {

void installBrokerHooks(EventServer& server);

}  // namespace Kelvane::server
