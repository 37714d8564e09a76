// AdamGateway: puts the ADAM digital I/O module, a Modbus/TCP server, on the event bus.

#include <cstdio>

#include "EventClient.h"
#include "ExternalIO/AdamGateway/ADAMInterface.h"
#include "ExternalIO/AdamGateway/AdamGateway.h"
#include "ExternalIO/AdamGateway/ProcessManager.h"
#include "ExternalIO/GatewayOptions.h"
#include "ExternalIO/GatewayRuntime.h"
#include "KelvaneErrorLog.h"
#include "ServiceProcess.h"
#include "SystemPaths.h"

namespace {

constexpr auto kMainLoopPeriod = std::chrono::milliseconds(10);

// Both are global so that they outlive main's gateway and check-in thread, which hold references
// to them.
Kelvane::EventClient gEventClient("Adam Interface");
ADAMInterface gADAMClient;

// Runs for -u, -i and anything getopt rejects. Parsing goes on afterwards here, so one command
// line can print this text more than once.
void printHelp() {
    std::fprintf(stderr, "AdamGateway\n");
    std::fprintf(stderr, "Version: undefined\n");
    std::fprintf(stderr, "Change: xx%s\n", Kelvane::service::buildIdentifier());
    std::fprintf(stderr, "Usage: AdamGateway -ft <-s socket_name> <-v level> <-p PID file>\n");
    std::fprintf(stderr, "Where:\n");
    std::fprintf(
        stderr,
        "-s <socket_name>  = Provide a non-default Unix socket name to run the server with. The default "
        "socket filename is %s\n",
        Kelvane::kDefaultBusSocketPath);
    std::fprintf(stderr,
                 "-p <PID file>     = Indicate that a PID file should be written for this process. If this "
                 "argument is not specified, no PID file is written, even for background operation.\n");
    std::fprintf(stderr, "-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).\n");
    std::fprintf(stderr,
                 "-f              \t= Run application in the foreground (no daemon). Disabled by default.\n");
    std::fprintf(stderr, "-V\t\t\t\t= Show version information.\n");
}

}  // namespace

// Start-up runs from the options through the fork, bus and settings to a first connection; then
// the loop makes passes until a stop is requested. The exit status is the start-up failure's code
// or the result of the gateway's shutdown.
int main(int argc, char** argv) {
    Kelvane::service::ServiceOptions options;
    // Every option case lets start-up go on, the version and the help text included.
    ExternalIO::GatewayOptionRules rules;
    // A colon marks a letter that takes an argument: v, s, p, u and i do, the others do not.
    rules.optionString = "tfxwVv:s:p:u:i:";
    rules.printHelp = printHelp;
    rules.versionPrintsLine = true;
    rules.verbosityLineAtZero = true;
    rules.testModeIgnored = true;
    ExternalIO::parseGatewayOptions(argc, argv, rules, options);

    AdamGateway::Timing timing;
    timing.reconnect = ExternalIO::testOverride("KELVANE_ADAM_RECONNECT_MS", timing.reconnect);
    const auto socketTimeout = ExternalIO::testOverride(
        "KELVANE_ADAM_SOCKET_TIMEOUT_MS", std::chrono::seconds(ADAMInterface::SOCKET_TIMEOUT_SECONDS));
    // Splits milliseconds into whole seconds and the remaining microseconds: 1500 ms becomes 1 s
    // and 500000 us.
    gADAMClient.SetSocketTimeout({static_cast<time_t>(socketTimeout.count() / 1000),
                                  static_cast<suseconds_t>(socketTimeout.count() % 1000 * 1000)});
    // The gateway keeps a reference to options, which must therefore be declared before it and
    // stay alive as long; the timing is copied.
    AdamGateway gateway(gEventClient, gADAMClient, options, timing);

    const bool background = !options.foreground;
    // In the background case only the child returns from this call with 0. A failure code becomes
    // the exit status, of which a shell sees the low eight bits: -4 shows as 252.
    if (const int result =
            ProcessManager::InitializeProcess(background, gEventClient, options.socketPath, gateway)) {
        return result;
    }
    // Started after the fork, because a child process inherits only the thread that called fork.
    ExternalIO::CheckInThread checkIn(gEventClient, "AdamGateway", AdamGateway::kProcessBit);
    Kelvane::service::installStopSignals();
    // Also after the fork, when the process that stays has its final PID.
    Kelvane::service::writePidFile(options.pidFile);
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("AdamGateway is running...\n");
        std::fflush(stdout);
    }
    gADAMClient.LoadSettingsOrFallback();
    // Connected at start-up even while disabled; a failure leaves the client down until enabled.
    gADAMClient.Setup(gADAMClient.ipAddress, gADAMClient.modbusPort);
    // Sent whether or not the connection above succeeded.
    gateway.publishProcessReady();

    for (;;) {
        if (!Kelvane::service::keepRunning()) {
            if (KelvaneErrorLog::gVerbosity >= 0) {
                std::printf("AdamGateway is cleaning up...\n");
                std::fflush(stdout);
            }
            break;
        }
        gateway.runPass();
        Kelvane::service::waitForNextRound(options, kMainLoopPeriod, false);
    }

    // The gateway may still publish its last state and the check-in thread uses the same client,
    // so both must finish before the clean-up disconnects it.
    const int result = gateway.shutdown();
    checkIn.stop();
    ProcessManager::CleanupProcess(gEventClient);
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("AdamGateway is down.\n");
        std::fflush(stdout);
    }
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    return result;
}
