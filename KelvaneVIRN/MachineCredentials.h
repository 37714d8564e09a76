#pragma once
// The identity KelvaneVIRN talks to the cloud with: the collector's base address, the machine
// serial, the user name and password of basic authentication, and the path of the identity key
// file registrations are signed with.
//
// One instance lives in the service's main function; the keep-alive thread, the registration
// thread and the bus handlers share it by pointer (global_credentials, VirnGlobals.h).
// Thread safety: every accessor takes the object's mutex, so each value is read or written
// whole; a caller that needs several values consistent takes `mutex` itself and reads the
// fields directly.

#include <mutex>
#include <string>

#include "SystemPaths.h"

class MachineCredentials {
  public:
    MachineCredentials(const std::string& serverAddress, const std::string& machineSerial,
                       const std::string& user, const std::string& pass,
                       const std::string& idKeyFile = Kelvane::systemPath(kDefaultIdKeyFile));
    // Copies the five values, taken under the source's mutex; the copy has a mutex of its own.
    MachineCredentials(const MachineCredentials& other);
    MachineCredentials& operator=(const MachineCredentials&) = delete;
    virtual ~MachineCredentials() = default;

    // The device path of the identity key file; the default puts the system root in front, a
    // path given on the command line is taken as it stands.
    static constexpr const char* kDefaultIdKeyFile = "/Kelvane/keys/id.key";

    std::string getServerAddress();
    void setServerAddress(const std::string& value);
    std::string getMachineSerial();
    void setMachineSerial(const std::string& value);
    std::string getUsername();
    void setUsername(const std::string& value);
    std::string getPassword();
    void setPassword(const std::string& value);
    std::string getIdKeyFile();
    void setIdKeyFile(const std::string& value);

    std::string server_address;
    std::string machine_serial;
    std::mutex mutex;  // guards every field of the object
    std::string username;
    std::string password;
    std::string id_key_file;
};
