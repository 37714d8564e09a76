// KelvaneDataRepository: keeps cloud-bound bus messages in a ring file on the SD card and
// replays them to the cloud connector, which confirms each one.

#include <signal.h>

#include <cstdio>
#include <cstdlib>

#include "DataRepositoryService.h"
#include "KelvaneErrorLog.h"
#include "RepositoryWaits.h"
#include "ServiceMain.h"
#include "SystemPaths.h"

namespace {

using namespace Kelvane::repository;
namespace service = Kelvane::service;

// Handed to the option parser as its help printer, and also called straight from the -u branch
// below.
void printUsage() {
    std::printf("Where:\n");
    std::printf(
        "-c <config file>\t= Indicate the file with configuration data stored in it (database size & "
        "location, etc...).\n");
    std::printf(
        "-s <socket name>  = Provide a non-default Unix socket name to run the server with. The default "
        "socket filename is \n%s\n",
        Kelvane::kDefaultBusSocketPath);
    std::printf(
        "-p <PID file>     = Indicate that a PID file should be written for this process. If this argument "
        "is not specified, no PID file is written, even for background operation.\n");
    std::printf("-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).\n");
    std::printf(
        "-t                = Run the application in test mode. This functionality is intended for debug use "
        "and is not necessary for normal operation.\n");
    std::printf("-f              \t= Run application in the foreground (no daemon). Disabled by default.\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string configPath = Kelvane::systemPath(kDefaultConfigPath);
    service::OptionSet optionSet;
    optionSet.optionString = "tfc:v:s:p:u:";
    optionSet.printHelp = printUsage;
    // Returns true for an option taken here and false for the others. configPath is captured by
    // reference, so a -c argument replaces the default before loadConfiguration reads it.
    optionSet.programOption = [&](int option, const char* argument) {
        if (option == 'c') {
            configPath = argument;
            return true;
        }
        if (option == 'u') {
            // Accepted by the parser but never implemented: the program refuses to run.
            printUsage();
            std::exit(-1);
        }
        return false;
    };
    service::ServiceOptions options;
    if (service::parseOptions(argc, argv, optionSet, options) == service::ParseResult::Exit) {
        return 0;
    }

    const RepositoryWaits waits = repositoryWaitsForProgram();
    DataRepositoryService repository(waits);
    // Loaded before detach, so a failed load ends the process that was started, with a failure
    // status; -1 reaches a shell as 255.
    if (repository.loadConfiguration(configPath) != 0) {
        return -1;
    }
    service::detach(options);
    // Written after detach, because going to the background can change the process ID.
    service::writePidFile(options.pidFile);
    KelvaneErrorLog::initLogger("Repo");
    KLOG_INFO("Repo booting up...");
    // Set up before the store opens and the service starts. With SIGPIPE ignored, a write to a
    // closed socket fails with EPIPE rather than ending the process.
    service::installStopSignals();
    ::signal(SIGPIPE, SIG_IGN);

    if (repository.openStore() != 0) {
        return -1;
    }
    // A non-zero status becomes the exit status, and both the main loop and repository.stop() are
    // skipped.
    if (int status = repository.start(options.socketPath); status != 0) {
        return status;
    }
    // A stop request is noticed at the loop test, so a round that is under way finishes first.
    while (service::keepRunning()) {
        repository.periodic();
        service::waitForNextRound(options, waits.mainLoopPeriod, true);
    }
    repository.stop();
    // Flushed before the logger is dropped, and only if the pointer is set.
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    KelvaneErrorLog::dropLogger("Repo");
    std::printf("DataRepo is down\n");
    std::fflush(stdout);
    return 0;
}
