#pragma once
// AdamGateway's start-up and clean-up steps, each returning one of the process codes.

#include <string>

#include "EventClient.h"

class AdamGateway;

class ProcessManager {
  public:
    static constexpr int NO_ERROR = 0;
    static constexpr int FAILED_TO_FORK = -1;
    static constexpr int FAILED_TO_WRITE_PID = -2;          // declared for the process codes; unused
    static constexpr int FAILED_TO_INITIALIZE_LOGGER = -3;  // declared for the process codes; unused
    static constexpr int FAILED_TO_COONNECT_EVENT_CLIENT = -4;

    // Fork (when in the background), logger, bus connection, subscriptions: the first failure's
    // code, or the failed "adam_socket_info" subscription's result.
    static int InitializeProcess(bool background, Kelvane::EventClient& client, const std::string& socketPath,
                                 AdamGateway& gateway);
    // Drops the logger and disconnects the bus client.
    static int CleanupProcess(Kelvane::EventClient& client);

    static constexpr const char* kLoggerName = "ADAMInterface";

  private:
    static int ForkProcessIntoBackground();
    static int InitializeLogger();
    static int ConnectEventClientToServer(Kelvane::EventClient& client, const std::string& socketPath);
};
