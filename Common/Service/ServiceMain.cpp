/*
 * Drives a service program from its command line through the main loop to the shutdown of its
 * logger, calling the hooks of the Service on the way and skipping those left empty.
 */
#include "ServiceMain.h"

#include "KelvaneErrorLog.h"

namespace Kelvane::service {

int runService(int argc, char** argv, const Service& service) {
    ServiceOptions options;
    if (parseOptions(argc, argv, service.options, options) == ParseResult::Exit) {
        return kExitOk;
    }
    detach(options);
    writePidFile(options.pidFile);
    if (service.boot) {
        service.boot(options);
    }
    KelvaneErrorLog::initLogger(service.loggerName);
    installStopSignals();
    if (service.start) {
        // A non-zero result skips both the main loop and the stop hook.
        if (int status = service.start(options); status != 0) {
            return status;
        }
    }
    // A stop signal during start can end the loop before its first round; the stop hook still
    // runs.
    while (keepRunning()) {
        if (service.periodic) {
            service.periodic();
        }
        waitForNextRound(options, service.period, service.testModeReadsInput);
    }
    if (service.stop) {
        service.stop();
    }
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    KelvaneErrorLog::dropLogger(service.loggerName);
    return kExitOk;
}

}  // namespace Kelvane::service
