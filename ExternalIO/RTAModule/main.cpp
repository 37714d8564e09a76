// EipGateway: puts the RTA gateway module, a TCP client of this program, on the event bus.

#include <cstdio>
#include <thread>

#include "EventClient.h"
#include "ExternalIO/GatewayOptions.h"
#include "ExternalIO/GatewayRuntime.h"
#include "ExternalIO/RTAModule/EipGateway.h"
#include "ExternalIO/RTAModule/RTAModule.h"
#include "KelvaneErrorLog.h"
#include "ServiceProcess.h"
#include "SystemPaths.h"

namespace {

// Used both to create the logger and to drop it at the end, so the two calls must keep the same
// name.
constexpr const char* kLoggerName = "EipGateway";
// A stop request is carried out this long after it arrived, as the module's peers expect.
constexpr auto kStopDelay = std::chrono::seconds(1);
constexpr auto kMainLoopPeriod = std::chrono::milliseconds(10);
// As a process exit status just the low 8 bits remain, so a shell sees 149 (256 - 107).
constexpr int kBusUnreachable = -107;

Kelvane::EventClient gEventClient("RTA interface");

void printHelp() {
    if (KelvaneErrorLog::gVerbosity < 0) return;
    std::printf("EipGateway\n");
    std::printf("Usage: EipGateway <-s socket_name> <-p uart> <-i ID file> <-f> <-v level>\n");
    std::printf("Where:\n");
    std::printf(
        "-s <socket_name>  = Provide a non-default Unix socket name to run the server with. The default "
        "socket filename is %s\n",
        Kelvane::kDefaultBusSocketPath);
    std::printf(
        "-p <PID file>     = Indicate that a PID file should be written for this process. If this argument "
        "is not specified, no PID file is written, even for background operation.\n");
    std::printf("-f              \t= Run application in the foreground (no daemon). Disabled by default.\n");
    std::printf("-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).\n");
    std::printf("-V                = Show version information.\n");
}

}  // namespace

int main(int argc, char** argv) {
    Kelvane::service::ServiceOptions options;
    ExternalIO::GatewayOptionRules rules;
    // In getopt notation a ':' marks an option that takes a value: here v, s, p, u and i.
    rules.optionString = "tfVv:s:p:u:i:";
    rules.printHelp = printHelp;
    rules.onVersion = 0;  // silently
    rules.onUnknown = 0;
    rules.onUnhandled = 255;
    // Any status other than kGoOn ends the program here, before it detaches or touches the bus.
    if (const int status = ExternalIO::parseGatewayOptions(argc, argv, rules, options);
        status != ExternalIO::GatewayOptionRules::kGoOn) {
        return status;
    }
    // Comes before the PID file, the logger, the bus connection and the check-in thread: going to
    // the background by fork changes the process ID and carries over the calling thread alone.
    Kelvane::service::detach(options);
    Kelvane::service::writePidFile(options.pidFile);

    KelvaneErrorLog::initLogger(kLoggerName);
    KLOG_INFO("EipGateway booting up...");
    if (ExternalIO::connectToBus(gEventClient, options.socketPath, __FILE__, __LINE__) != 0) {
        return kBusUnreachable;
    }
    KLOG_INFO("Connected to internal server at {}", options.socketPath);
    Kelvane::service::installStopSignals();
    ExternalIO::CheckInThread checkIn(gEventClient, "EipGateway", EipGateway::kProcessBit);

    // Declared before the gateway, which keeps a reference to it, so that it is destroyed after
    // the gateway.
    RTAModule rtaModule;
    // The result is not needed: without usable settings the module keeps its default port 9897.
    rtaModule.LoadSettingsFromFile();
    EipGateway::Timing timing;
    timing.serverRetry = ExternalIO::testOverride("KELVANE_EIP_SERVER_RETRY_MS", timing.serverRetry);
    EipGateway gateway(gEventClient, rtaModule, options, timing);
    // Subscribing comes before reporting ready, so a process that reacts to the report with a
    // request finds the handlers in place.
    gateway.activateSubscriptions();
    gateway.publishProcessReady();

    while (Kelvane::service::keepRunning()) {
        gateway.runPass();
        Kelvane::service::waitForNextRound(options, kMainLoopPeriod, false);
    }
    // The module is still served until the stop is carried out: a line it sends meanwhile is
    // answered.
    const auto stopAt = std::chrono::steady_clock::now() + kStopDelay;
    // The steady clock keeps the delay at one second even if the system time is changed. With a 10
    // ms sleep per round that makes at most about 100 passes.
    while (std::chrono::steady_clock::now() < stopAt) {
        gateway.runPass();
        std::this_thread::sleep_for(kMainLoopPeriod);
    }

    // Has to run while the bus is still connected, because it may publish the last data. The
    // check-in thread uses the same client and is stopped before the disconnect for that reason.
    gateway.shutdown();
    checkIn.stop();
    // The rotating logger may be null, and its buffered entries are written out before the logger
    // is dropped.
    if (KelvaneErrorLog::gRotatingLogger) {
        KelvaneErrorLog::gRotatingLogger->flush();
    }
    KelvaneErrorLog::dropLogger(kLoggerName);
    gEventClient.Disconnect();
    if (KelvaneErrorLog::gVerbosity >= 0) {
        std::printf("EipGateway is down\n");
        std::fflush(stdout);
    }
    return 0;
}
