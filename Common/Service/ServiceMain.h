#pragma once
// The start/run/stop skeleton of every service program.
//
// A service program describes itself with a `Service` and hands it to runService() from main:
//
//     int main(int argc, char** argv) {
//         Kelvane::service::Service service;
//         service.loggerName = "Repo";
//         service.options.printHelp = printHelp;       // plus programOption for its own letters
//         service.period = std::chrono::milliseconds(50);
//         service.start = [&](const ServiceOptions& o) { ...subscribe, start workers...; return 0; };
//         service.periodic = [&] { ...one round of work... };
//         service.stop = [&] { ...last messages, disconnect... };
//         return Kelvane::service::runService(argc, argv, service);
//     }
//
// runService() performs the named steps in order:
//   1. parseOptions    shared options (-s -p -f -t -v -V) and the program's own
//   2. detach          fork unless -f/-t; a failed fork ends the program with status 1
//   3. writePidFile    with -p
//   4. boot            the program's first words (e.g. "Server is booting")
//   5. logger          KelvaneErrorLog::initLogger(loggerName), after the fork so its thread
//                      belongs to the process that stays
//   6. signals         SIGINT/SIGHUP/SIGTERM only clear the keep-running flag
//   7. start           the program's start-up; a non-zero result ends the program with it
//   8. main loop       periodic(), then waitForNextRound(): sleep `period`, or in test mode
//                      read a word from standard input ("q" or end of input stops)
//   9. stop            the program's shut-down, then the logger is flushed and dropped
// The steps are also callable one by one for a program whose start-up differs.
//
// A bus client service connects its EventClient in `start`, subscribes there, runs the
// client's deferred handlers in `periodic`, and disconnects in `stop`.

#include <chrono>
#include <functional>
#include <string>

#include "ServiceOptions.h"
#include "ServiceProcess.h"

namespace Kelvane::service {

struct Service {
    std::string loggerName;
    OptionSet options;
    std::chrono::milliseconds period{1000};
    // In test mode, wait for a word on standard input instead of sleeping.
    bool testModeReadsInput = true;

    std::function<void(const ServiceOptions&)> boot;
    // 0 to run; any other value ends the program with that exit status.
    std::function<int(const ServiceOptions&)> start;
    std::function<void()> periodic;
    std::function<void()> stop;
};

// Runs the service to its end and returns the program's exit status.
int runService(int argc, char** argv, const Service& service);

}  // namespace Kelvane::service
