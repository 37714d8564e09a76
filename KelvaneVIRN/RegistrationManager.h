#pragma once
// The pinger of a waiting registration: it pings the cloud with the new credentials ("Ping"
// reason "RegistrationThread") at once and then every keep_alive_timeout, and reports through
// its connected handler the first ping the cloud answers with HTTP 200, that is, once the user
// has entered the registration code at the cloud service.
//
// Threads and locks: see KeepAliveManager.h.

#include "KeepAliveManager.h"

class RegistrationManager : public KeepAliveManager {
  public:
    RegistrationManager(MachineCredentials* credentials, Kelvane::EventClient* client, int verbosity);
    ~RegistrationManager() override;

  protected:
    void runCycle(std::unique_lock<std::mutex>& lock) override;
};
