// KelvaneModule's start-up, main loop and shutdown, on the shared service steps. Its order differs
// from the plain skeleton's: the logger comes before the bus, the signals after it, and the
// product mode must be known before the machine starts.

#include <cstdio>
#include <cstring>
#include <string>

#include "Common/Service/CheckIn.h"
#include "Common/Service/ServiceOptions.h"
#include "Common/Service/ServiceProcess.h"
#include "Common/Service/StartupError.h"
#include "KelvaneLib/EventClient.h"
#include "KelvaneLib/KelvaneErrorLog.h"
#include "KelvaneLib/SystemPaths.h"
#include "KelvaneModule/ModuleConsole.h"
#include "KelvaneModule/ModuleProgram.h"

namespace KelvaneApi {

namespace service = Kelvane::service;

// Each line goes through ModuleSay on its own. The build identifier and the default socket path
// are joined in when the help is printed, so the text follows the constants the program really
// uses.
void PrintKelvaneModuleHelp() {
    const std::string lines[] = {
        "KelvaneModule",
        "Version: undefined",
        std::string("Change: xx") + service::buildIdentifier(),
        "Usage: KelvaneModule <-s socket_name> <-i ID file> <-f> <-v level>",
        "Where:",
        std::string("-s <socket_name>  = Provide a non-default Unix socket name to run the server with. The default "
                    "socket filename is ") +
            Kelvane::kDefaultBusSocketPath,
        "-p <PID file>     = Indicate that a PID file should be written for this process. If this argument is not "
        "specified, no PID file is written, even for background operation.",
        "-f                = Run application in the foreground (no daemon). Disabled by default.",
        "-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).",
    };
    for (const std::string& line : lines) {
        ModuleSay(line);
    }
}

// Returns kExitOk when option parsing asks to exit and after a normal stop, and -107 when the bus
// connection fails. makeMachine is called only once the connection stands, so a failed start never
// creates a machine.
int RunKelvaneModule(int argc, char** argv, const MachineFactory& makeMachine) {
    service::OptionSet optionSet;
    optionSet.optionString = "tfv:s:p:";
    optionSet.printHelp = PrintKelvaneModuleHelp;
    service::ServiceOptions options;
    if (service::parseOptions(argc, argv, optionSet, options) == service::ParseResult::Exit) {
        return service::kExitOk;
    }
    // A failed fork ends the program with the skeleton's message and status 1.
    service::detach(options);
    // Written after detach, so the file holds the PID of the process that goes on running, not
    // that of the parent that forked it.
    service::writePidFile(options.pidFile);
    KelvaneErrorLog::initLogger("KelvaneModule");
    KLOG_INFO("KelvaneModule booting up...");

    Kelvane::EventClient client("KelvaneModule");
    if (int status = client.Connect(options.socketPath); status != 0) {
        SERVICE_STARTUP_ERROR(status, "Could not connect to the server at " + options.socketPath + ".");
        KLOG_CRITICAL("Could not connect to the server at {}. {}", options.socketPath, service::errorText(status));
        return -107;
    }
    KLOG_INFO("Connected to internal server at {}", options.socketPath);
    service::installStopSignals();

    CKelvaneModule module(makeMachine());
    const ModuleWaits waits = moduleWaitsForProgram();
    ModuleProgram program(client, module, waits);
    program.ActivateSubscriptions();
    EventClientPublisher torchPublisher(client);
    g_LTDTorch.mpClient = &torchPublisher;

    ModuleSay("+++++ Module - Start watch dog thread handler");
    // The lambda runs on the watchdog's own thread and uses program by reference, so program must
    // exist before the start and outlive the stop. After a stop signal it no longer checks in.
    service::PeriodicThread watchdog("ModuleWatchdog", waits.watchdog, [&program] {
        if (service::keepRunning()) {
            program.CheckIn();
        }
    });
    watchdog.start();

    // False means a stop was requested before the mode was known. The machine is then never
    // initialized and no pass runs, but the shutdown steps below still do.
    if (program.RequestProductMode(service::keepRunning)) {
        program.InitializeMachine(options.socketPath);
        while (service::keepRunning()) {
            program.Pass();
        }
    }

    program.ShutdownLines();
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    // The check-in must not publish on a client that is going away.
    watchdog.stop();
    // g_LTDTorch is global while torchPublisher is local to this function, so the pointer must be
    // cleared before the return or it would dangle.
    g_LTDTorch.mpClient = nullptr;
    client.Disconnect();
    ModuleSay("KelvaneModule is down");
    return service::kExitOk;
}

}  // namespace KelvaneApi
