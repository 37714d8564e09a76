#pragma once
// Process-level steps of a service: detaching into the background, the PID file, the stop
// flag that signals clear, and the pacing of the main loop.
//
// The stop flag is process-wide (a process runs one service). Signal handlers only clear it
// and write to an eventfd so that a sleeping main loop wakes at once; requestStop() does the
// same from any thread (e.g. a "power_down_status" handler) and is async-signal-safe.

#include <sys/types.h>

#include <chrono>
#include <string>

#include "ServiceOptions.h"

namespace Kelvane::service {

inline constexpr int kExitOk = 0;
inline constexpr int kExitStartFailed = 1;

// Unless -f or -t was given: forks; the parent exits with 0 at once and the child returns.
// When fork fails, prints "Could not fork into the background: <error>" to standard error and
// exits with kExitStartFailed. Call it before any thread exists (the logger's included).
void detach(const ServiceOptions& options);
// The fork detach() calls; tests replace it (nullptr restores ::fork).
using ForkFunction = pid_t (*)();
void setForkFunction(ForkFunction function);

// Writes the process id in decimal, without newline; a file that cannot be written is skipped
// silently, as the programs always did.
void writePidFile(const std::string& path);

// Routes SIGINT, SIGHUP and SIGTERM to requestStop() and sets the flag (again).
void installStopSignals();
bool keepRunning();
void requestStop();

// Paces one round of the main loop: sleeps for `period`, or, in test mode with `readInput`,
// waits for one whitespace-delimited word on standard input ("q" or the end of input stops).
// Returns early when a stop is requested.
void waitForNextRound(const ServiceOptions& options, std::chrono::milliseconds period, bool readInput);

}  // namespace Kelvane::service
