#pragma once
// The calls that act on the machine as a whole: setting the wall clock, running a shell command
// (network scripts, reboot) and flushing the file systems.
//
// Every such call in the system goes through these functions, so that a test can put a recorder
// in their place. In builds with KELVANE_TEST_HOOKS the recorder is the default: each call
// appends one line to <root>/Kelvane/system_calls.log and acts on nothing, so no test run can
// change the clock, reboot the machine or run a system script. Production builds act.
//
// Thread safety: setSystemCalls() is meant for test set-up, before the code under test runs;
// the calls themselves may come from any thread.

#include <ctime>
#include <functional>
#include <string>

namespace Kelvane {

struct SystemCalls {
    // Sets CLOCK_REALTIME. Returns 0 or a negative errno.
    std::function<int(const struct timespec&)> setClock;
    // Runs a command through the shell; returns its wait status as system() does, -1 when it
    // could not be started.
    std::function<int(const std::string& command)> runCommand;
    // Runs a command through the shell and collects what it prints on standard output; returns
    // its wait status as pclose() does, -1 when it could not be started.
    std::function<int(const std::string& command, std::string& output)> runCommandOutput;
    // Flushes the file systems (sync(2)).
    std::function<void()> sync;
};

// The calls that act on the real machine.
SystemCalls realSystemCalls();
// Calls that only append a line per call to the given file: "clock <sec>.<nsec 9 digits>",
// "command <command>", "output <command>" (output empty, status 0) and "sync". An empty path
// means <root>/Kelvane/system_calls.log under the root in force at the time of the call.
SystemCalls recordingSystemCalls(const std::string& logPath);

// Replaces the calls in use (tests). Members left empty keep their current function.
void setSystemCalls(const SystemCalls& calls);

int setSystemClock(const struct timespec& time);
int runSystemCommand(const std::string& command);
int runSystemCommandOutput(const std::string& command, std::string& output);
void syncFileSystems();

}  // namespace Kelvane
