/*
 * Each cycle sends one ping through a fresh web client, reports status 0 as connected and anything
 * else as not, then waits out the period or a halt.
 */
#include "RegistrationManager.h"

#include <cstdio>

#include "KelvaneErrorLog.h"
#include "KelvanePingBody.h"

RegistrationManager::RegistrationManager(MachineCredentials* credentials, Kelvane::EventClient* client,
                                         int verbosity)
    : KeepAliveManager(credentials, client, verbosity, "regping") {}

// Stopped here because, once the base destructor runs, a virtual call no longer reaches this
// class's runCycle.
RegistrationManager::~RegistrationManager() { Stop(); }

void RegistrationManager::runCycle(std::unique_lock<std::mutex>& lock) {
    int status;
    {
        KelvaneVIRN::KelvaneWebInterface web = newWebClient();
        Kelvane::Kelvane_PingBody ping("RegistrationThread");
        status = web.TransmitEvent(&ping, !keepalive_delay, 0);
    }
    if (verbosity >= 0) {
        std::printf("Sent Ping for Registration\n");
        std::fflush(stdout);
    }
    KLOG_INFO("Sent Ping for Registration");
    setConnected(status == 0);
    waitForHalt(lock, keep_alive_timeout);
}
