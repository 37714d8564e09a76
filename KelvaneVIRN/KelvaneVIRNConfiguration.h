#pragma once
// Where KelvaneVIRN's cloud identity is stored and configured.
//
// /Kelvane/virn.json (KelvaneVIRNConfiguration) holds the password and user name the cloud
// accepted and the pair of the registration in progress or last attempted:
//   {"password", "username", "pending_password", "pending_username"}, all strings, in this
// order, pretty-printed. It holds a secret, so it is replaced whole (temporary file, rename)
// and readable by its owner only.
// /Kelvane/config.json (loadConfiguration) may name another collector in "kelvaneVIRN-server".
//
// Results are 0 or a negative errno: -2 the file cannot be opened (or replaced), -12 no memory
// for its content, -9 a short read or write, -22 a member of the wrong type.
// Thread safety: a KelvaneVIRNConfiguration is a plain value; two objects writing the file at
// once each leave a whole file, the later one wins.

#include <memory>
#include <string>

class MachineCredentials;

// The collector the service talks to unless config.json or the command line names another.
// A reserved name that never resolves: a machine without configuration reaches no one.
inline constexpr const char* kDefaultCollectorAddress = "https://collector.invalid";

class KelvaneVIRNConfiguration {
  public:
    KelvaneVIRNConfiguration() = default;
    virtual ~KelvaneVIRNConfiguration() = default;

    static constexpr const char* filename = "/Kelvane/virn.json";

    // Reads the file into the four fields. A key that is absent leaves its field as it was; a
    // key of another type stops the load with -22, keeping the fields read before it. Text that
    // is not JSON changes nothing and counts as success (0).
    int loadCredentials();
    // Replaces the file with the four fields (mode 0600, an existing file's mode too).
    int saveCredentials();

    // The file the operations use: the device path under the system root.
    std::string getFilename() const;
    std::string getPassword() const { return password; }
    void setPassword(const std::string& value) { password = value; }
    std::string getUsername() const { return username; }
    void setUsername(const std::string& value) { username = value; }
    std::string getPendingPassword() const { return pending_password; }
    void setPendingPassword(const std::string& value) { pending_password = value; }
    std::string getPendingUsername() const { return pending_username; }
    void setPendingUsername(const std::string& value) { pending_username = value; }

  private:
    std::string password;
    std::string username;
    std::string pending_password;
    std::string pending_username;
};

// Reads /Kelvane/config.json and, when its "kelvaneVIRN-server" is a string, makes it the
// credentials' server address. A missing, empty, unreadable or non-JSON file changes nothing
// and is not reported.
void loadConfiguration(MachineCredentials* credentials);

// The credentials the service starts with, before its command line: user name, machine serial
// and password from virn.json (empty when it cannot be loaded, which is reported on standard
// error), the built-in collector address unless config.json names another, the default key
// file.
std::unique_ptr<MachineCredentials> loadStartupCredentials();
