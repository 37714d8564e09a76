/*
 * Takes the process through start-up in a fixed order and stops at the first step that fails. The
 * fork comes first, so the logger and the bus connection are set up in the process that goes on
 * running.
 */
#include "ExternalIO/AdamGateway/ProcessManager.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "ExternalIO/AdamGateway/AdamGateway.h"
#include "ExternalIO/GatewayRuntime.h"
#include "KelvaneErrorLog.h"

int ProcessManager::InitializeProcess(bool background, Kelvane::EventClient& client,
                                      const std::string& socketPath, AdamGateway& gateway) {
    if (background) {
        // Non-zero only when the fork failed; the background child gets NO_ERROR and carries on
        // with the steps below.
        if (const int result = ForkProcessIntoBackground()) {
            return result;
        }
    }
    InitializeLogger();
    if (const int result = ConnectEventClientToServer(client, socketPath)) {
        return result;
    }
    return gateway.activateSubscriptions();
}

int ProcessManager::ForkProcessIntoBackground() {
    // Buffered output would otherwise be written twice, once by each process.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t pid = ::fork();
    if (pid < 0) {
        KLOG_CRITICAL("Process {} failed to fork!", "AdamGateway");
        return FAILED_TO_FORK;
    }
    if (pid > 0) {
        // The parent ends here with status 0, so whoever started the program does not see a later
        // failure of the child in that status.
        std::exit(0);
    }
    return NO_ERROR;
}

int ProcessManager::InitializeLogger() {
    KelvaneErrorLog::initLogger(kLoggerName);
    return NO_ERROR;
}

int ProcessManager::ConnectEventClientToServer(Kelvane::EventClient& client, const std::string& socketPath) {
    if (ExternalIO::connectToBus(client, socketPath, __FILE__, __LINE__) != 0) {
        return FAILED_TO_COONNECT_EVENT_CLIENT;
    }
    return NO_ERROR;
}

int ProcessManager::CleanupProcess(Kelvane::EventClient& client) {
    KelvaneErrorLog::dropLogger(kLoggerName);
    client.Disconnect();
    return NO_ERROR;
}
