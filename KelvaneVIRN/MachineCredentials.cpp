/*
 * Holds the server address, serial, login and key file path that several threads share, and guards
 * them with one mutex. Each accessor goes through readLocked or writeLocked, which lock for a
 * single field. The mutex is not recursive, so code that already holds it must use the fields
 * directly; calling an accessor there would deadlock.
 */
#include "MachineCredentials.h"

MachineCredentials::MachineCredentials(const std::string& serverAddress, const std::string& machineSerial,
                                       const std::string& user, const std::string& pass,
                                       const std::string& idKeyFile)
    : server_address(serverAddress),
      machine_serial(machineSerial),
      username(user),
      password(pass),
      id_key_file(idKeyFile) {}

// The fields are assigned in the body, not in an initializer list, because the list would read the
// source before its mutex is held.
MachineCredentials::MachineCredentials(const MachineCredentials& other) {
    // Locking changes the mutex, which is not declared mutable, so the const has to be cast away;
    // the source's values are not modified.
    auto& source = const_cast<MachineCredentials&>(other);
    std::lock_guard<std::mutex> lock(source.mutex);
    server_address = source.server_address;
    machine_serial = source.machine_serial;
    username = source.username;
    password = source.password;
    id_key_file = source.id_key_file;
}

namespace {

// Returns a copy, made before the lock is released, so the caller's string is unaffected by later
// writes.
std::string readLocked(std::mutex& mutex, const std::string& field) {
    std::lock_guard<std::mutex> lock(mutex);
    return field;
}

void writeLocked(std::mutex& mutex, std::string& field, const std::string& value) {
    std::lock_guard<std::mutex> lock(mutex);
    field = value;
}

}  // namespace

std::string MachineCredentials::getServerAddress() { return readLocked(mutex, server_address); }
void MachineCredentials::setServerAddress(const std::string& value) {
    writeLocked(mutex, server_address, value);
}
std::string MachineCredentials::getMachineSerial() { return readLocked(mutex, machine_serial); }
void MachineCredentials::setMachineSerial(const std::string& value) {
    writeLocked(mutex, machine_serial, value);
}
std::string MachineCredentials::getUsername() { return readLocked(mutex, username); }
void MachineCredentials::setUsername(const std::string& value) { writeLocked(mutex, username, value); }
std::string MachineCredentials::getPassword() { return readLocked(mutex, password); }
void MachineCredentials::setPassword(const std::string& value) { writeLocked(mutex, password, value); }
std::string MachineCredentials::getIdKeyFile() { return readLocked(mutex, id_key_file); }
void MachineCredentials::setIdKeyFile(const std::string& value) { writeLocked(mutex, id_key_file, value); }
