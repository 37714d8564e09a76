// KelvaneServer: hosts the bus broker on the bus socket until it is told to stop.

#include <cstdio>
#include <memory>
#include <thread>

#include "BrokerHooks.h"
#include "EventServer.h"
#include "KelvaneErrorLog.h"
#include "ServiceMain.h"
#include "SystemPaths.h"

namespace {

using Kelvane::service::ServiceOptions;

// Clients still connected get this long to finish before the broker closes under them.
constexpr auto kShutdownGrace = std::chrono::seconds(2);

// Reached through options.printHelp, which main sets. The text is kept by hand, so a new letter in
// the option string there needs a line here too; the default socket path comes from the constant
// and follows it.
void printHelp() {
    std::printf("KelvaneServer\n");
    std::printf("Version: undefined\n");
    std::printf("Change: xx%s\n", Kelvane::service::buildIdentifier());
    std::printf("Usage: KelvaneServer <-s socket_name> <-f> <-v level>\n");
    std::printf("Where:\n");
    std::printf("-s <socket_name>  = Provide a Unix socket name to run the server with. The default socket filename "
                "is %s\n",
                Kelvane::kDefaultBusSocketPath);
    std::printf("-p <PID file>     = Indicate that a PID file should be written for this process. If this argument "
                "is not specified, no PID file is written, even for background operation.\n");
    std::printf("-t                = Run the application in test mode. This functionality is intended for debug use "
                "and is not necessary for normal operation.\n");
    std::printf("-f              \t= Run application in the foreground (no daemon). Disabled by default.\n");
    std::printf("-v <level>        = Run in a verbose mode. Defaults to 0 (no logging). \n");
    std::printf(" Level 1: Prints connection & subscription information\n");
    std::printf(" Level 2 Prints All data relayed.\n");
    std::printf("-V                = Show version information.\n");
}

}  // namespace

// Fills a Service with callbacks and hands it to runService, whose result becomes the exit code.
// The callbacks capture `server` by reference, which works because the locals of main outlive that
// call.
int main(int argc, char** argv) {
    std::unique_ptr<Kelvane::EventServer> server;

    Kelvane::service::Service service;
    service.loggerName = "Server";
    // In getopt notation a colon marks an option that takes a value: v, s and p do, while t, V and
    // f stand alone.
    service.options.optionString = "tVfv:s:p:";
    service.options.printHelp = printHelp;
    service.period = std::chrono::seconds(1);
    service.boot = [](const ServiceOptions&) {
        std::printf("Server is booting\n");
        std::fflush(stdout);
    };
    // Gives 0 on success and kExitStartFailed otherwise; the broker's own error code goes only to
    // the console and the log.
    service.start = [&](const ServiceOptions& options) {
        server = std::make_unique<Kelvane::EventServer>();
        // The hooks go in before Start, so that the first client to connect is already reported.
        Kelvane::server::installBrokerHooks(*server);
        int rc = server->Start(options.socketPath);
        if (rc != 0) {
            std::printf("%d - An error occurred while starting the server.\n", rc);
            std::fflush(stdout);
            KLOG_INFO("ERROR ({}) An error occurred while starting the server", rc);
            return Kelvane::service::kExitStartFailed;
        }
        if (KelvaneErrorLog::gVerbosity > 0) {
            std::printf("Started server at address '%s'.\n", options.socketPath.c_str());
            std::fflush(stdout);
        }
        KLOG_INFO("Started server at address '{}'", options.socketPath);
        return 0;
    };
    // Needs a start that has run, since `server` is null before it.
    service.stop = [&] {
        KLOG_INFO("Server shutting down");
        // Flushed before the logger is dropped, so that the shutdown line is written out.
        if (KelvaneErrorLog::gRotatingLogger) {
            KelvaneErrorLog::gRotatingLogger->flush();
        }
        KelvaneErrorLog::dropLogger("Server");
        // Waits the full 2 seconds, with or without clients; the broker is still up meanwhile,
        // because Stop comes after.
        std::this_thread::sleep_for(kShutdownGrace);
        server->Stop();
        server.reset();
        std::printf("Server is down\n");
        std::fflush(stdout);
    };
    return Kelvane::service::runService(argc, argv, service);
}
