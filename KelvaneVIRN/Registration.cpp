/*
 * Registers the machine with the cloud: it creates and announces new login details, then waits in
 * the background until the cloud accepts them. A request saves the details as pending, signs and
 * posts them, starts registrationThread and publishes the code. The thread pings with a private
 * copy of the credentials; the first answered ping leads to completeRegistration, which stores the
 * login, switches the shared credentials over and asks for the data repository to be deleted.
 * While one registration waits, further requests only repeat its code.
 */
#include "Registration.h"

#include <openssl/crypto.h>
#include <pthread.h>

#include <cstdio>
#include <fstream>

#include "EventClient.h"
#include "EventTypes.h"
#include "KelvaneErrorLog.h"
#include "KelvaneVIRNConfiguration.h"
#include "KelvaneWebInterface.h"
#include "MachineCredentials.h"
#include "RegistrationManager.h"

namespace {

// Positive, which sets it apart from the negative results of a failed save or signature.
constexpr int kKeyFileUnreadable = 5;

// The first whitespace-delimited word of the key file; false when it cannot be opened.
bool readIdentityKey(const std::string& path, std::string& key) {
    std::ifstream file(path);
    if (!file.is_open()) {
        return false;
    }
    // Reading a single word keeps a trailing newline out of the signing key.
    file >> key;
    return true;
}

void wipe(std::string& secret) {
    if (!secret.empty()) {
        // clear() alone would only reset the length and leave the characters in memory;
        // OPENSSL_cleanse overwrites them in a way the compiler does not remove.
        OPENSSL_cleanse(&secret[0], secret.size());
    }
    secret.clear();
}

}  // namespace

int createNewKelvaneVIRNCredentials(MachineCredentials* credentials,
                                    KelvaneVIRN::AuthenticationCredentials& newCredentials, int verbosity) {
    // A failed random draw leaves the credentials empty; they could never be signed, and saving
    // them would overwrite the pending registration the cloud may still accept.
    if (newCredentials.password.empty() || newCredentials.registrationCode.empty()) {
        KLOG_CRITICAL("An error occurred while signing the authentication details");
        return -1;
    }
    KelvaneVIRNConfiguration configuration;
    // A file that cannot be read is replaced with what is known.
    configuration.loadCredentials();
    configuration.setPendingPassword(newCredentials.password);
    configuration.setPendingUsername(credentials->getMachineSerial());
    // Saved before anything is sent, so that a password the cloud may accept is already on disk.
    // If a later step fails, the pending pair stays in the file.
    const int saved = configuration.saveCredentials();
    if (saved != 0) {
        KLOG_ERROR("Could not save the pending registration to '{}': {}", configuration.getFilename(), saved);
        return saved;
    }

    const std::string keyFile = credentials->getIdKeyFile();
    std::string key;
    if (!readIdentityKey(keyFile, key)) {
        KLOG_CRITICAL("Could not read the keyfile '{}'", keyFile);
        return kKeyFileUnreadable;
    }
    const int signedResult = newCredentials.Sign(key);
    // Done before the result is checked, so that the key is wiped on the failure path as well.
    wipe(key);
    if (signedResult != 0) {
        KLOG_CRITICAL("An error occurred while signing the authentication details");
        return -1;
    }

    // Uses the new password directly, since the shared credentials keep the old login until the
    // cloud has accepted the new one.
    KelvaneVIRN::KelvaneWebInterface web(credentials->getServerAddress(), "", "", newCredentials.password,
                                         verbosity);
    const int posted = web.InitiateRegistration(newCredentials);
    if (posted != 0) {
        KLOG_CRITICAL("An error occurred while transmitting the registration data to the server. (HTTP {})",
                      posted);
        return posted;
    }
    return 0;
}

KelvaneVIRNRegistration::KelvaneVIRNRegistration(MachineCredentials* credentials,
                                                 Kelvane::EventClient* client, int verbosity, Timings timings)
    : mCredentials(credentials), mClient(client), mVerbosity(verbosity), mTimings(timings) {}

// The thread works on this object's members and must be joined first; destroying a joinable
// std::thread would also terminate the program.
KelvaneVIRNRegistration::~KelvaneVIRNRegistration() { Stop(); }

void KelvaneVIRNRegistration::Stop() {
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Set under the mutex so that the thread cannot miss it between testing the flag and going
        // to sleep. A stopped wait ends as not registered, so nothing is saved.
        mStopping = true;
    }
    mStopCond.notify_all();
    if (mThread.joinable()) {
        mThread.join();
    }
    std::lock_guard<std::mutex> lock(mMutex);
    // Reset only after the join; left set, it would end the next registration at its first check.
    mStopping = false;
}

std::string KelvaneVIRNRegistration::registrationCode() {
    std::lock_guard<std::mutex> lock(mMutex);
    return savedRegistrationCode;
}

void KelvaneVIRNRegistration::HandleRegistrationRequest() {
    const std::string serial = mCredentials->getMachineSerial();
    KelvaneVIRN::AuthenticationCredentials newCredentials(serial);
    Kelvane::KelvaneVIRNAuthenticationStatus status;
    status.set_SerialNumber(serial);
    // The status is published whatever happens below. After a failed creation it goes out with the
    // serial but without password or code.
    status.set_Registered(false);

    if (alreadyWaitingForRegistration) {
        // The password of the running registration is not repeated.
        status.set_RegistrationCode(registrationCode());
    } else {
        const int created = createNewKelvaneVIRNCredentials(mCredentials, newCredentials, mVerbosity);
        if (created != 0) {
            if (mVerbosity >= 0) {
                std::printf("Failed to create new registration details. Error %d\n", created);
                std::fflush(stdout);
            }
            KLOG_ERROR("Failed to create new registration details. Error {}", created);
        } else {
            status.set_Password(newCredentials.password);
            status.set_RegistrationCode(newCredentials.registrationCode);
            // A thread that gave up or succeeded has cleared the flag and ends at once.
            if (mThread.joinable()) {
                // Assigning a new thread to one that is still joinable would terminate the
                // program, even if its function has already returned.
                mThread.join();
            }
            {
                std::lock_guard<std::mutex> lock(mMutex);
                savedRegistrationCode = newCredentials.registrationCode;
            }
            // Set before the thread starts, because the thread clears it when it ends. Set
            // afterwards, it could overwrite that clearing and make later requests believe a
            // registration is still waiting.
            alreadyWaitingForRegistration = true;
            mThread = std::thread(&KelvaneVIRNRegistration::registrationThread, this, newCredentials.password,
                                  serial);
            if (mVerbosity > 0) {
                std::printf("Publishing registration details\n");
                std::fflush(stdout);
            }
        }
    }
    if (mClient != nullptr) {
        const int published = mClient->Publish("kelvane_virn_registration", status);
        if (published != 0) {
            KLOG_ERROR("Could not publish the registration status: {}", published);
        }
    }
}

void KelvaneVIRNRegistration::registrationThread(std::string password, std::string serial) {
    pthread_setname_np(pthread_self(), "registration");
    // A copy, so the rest of the service keeps using the current login while the new one is tried.
    MachineCredentials candidate(*mCredentials);
    {
        std::lock_guard<std::mutex> lock(candidate.mutex);
        candidate.password = password;
        candidate.username = serial;
    }

    bool registered = false;
    {
        // Starts as true and is turned false by the connected handler on the manager's thread. It
        // is declared before the manager so that it outlives the handler that refers to it.
        std::atomic<bool> noPingAnswered{true};
        RegistrationManager manager(&candidate, nullptr, 0);
        manager.keep_alive_timeout = mTimings.pingPeriod;
        // Installed before Start, because the first cycle runs at once and its change to connected
        // is reported only once.
        manager.OnConnected([&noPingAnswered] { noPingAnswered = false; });
        manager.Start();
        std::unique_lock<std::mutex> lock(mMutex);
        // Bounds the wait to about maxChecks times checkPeriod: 6 checks of 10 seconds, for
        // instance, would give up after a minute.
        for (unsigned long check = 0; check < mTimings.maxChecks; ++check) {
            // Waiting releases mMutex, so Stop and registrationCode can get in between checks.
            if (mStopCond.wait_for(lock, mTimings.checkPeriod, [this] { return mStopping; })) {
                break;
            }
            // The exchange reads the flag and resets it in one step; false means that a ping was
            // answered since the thread began.
            if (!noPingAnswered.exchange(true)) {
                registered = true;
                break;
            }
        }
        // Stopping the manager joins its thread and may take a while. Holding the mutex meanwhile
        // would block registrationCode and Stop.
        lock.unlock();
        manager.Stop();
    }

    alreadyWaitingForRegistration = false;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        savedRegistrationCode.clear();
    }
    if (registered) {
        completeRegistration(password, serial);
    }
}

void KelvaneVIRNRegistration::completeRegistration(const std::string& password, const std::string& serial) {
    KelvaneVIRNConfiguration configuration;
    // Keeps the pending pair that is already in the file, since the save writes every field.
    configuration.loadCredentials();
    configuration.setUsername(serial);
    configuration.setPassword(password);
    const int saved = configuration.saveCredentials();
    if (saved != 0) {
        // The live credentials below still work until the service restarts.
        KLOG_ERROR("Could not save the accepted credentials to '{}': {}", configuration.getFilename(), saved);
    }
    {
        // Both fields change under one lock. The keep-alive manager copies them under the same
        // mutex when it builds a web client, so it cannot combine the new user name with the old
        // password.
        std::lock_guard<std::mutex> lock(mCredentials->mutex);
        mCredentials->username = serial;
        mCredentials->password = password;
    }

    Kelvane::DeleteDataRepo deleteRepo;
    deleteRepo.set_DeleteConfirm(true);
    // Without a bus client the request counts as failed and is reported like a failed publish.
    // Either way the registration stands, since the new login is already in use.
    const int published = mClient != nullptr ? mClient->Publish("delete_data_repo", deleteRepo) : -107;
    if (published != 0) {
        if (mVerbosity >= 0) {
            std::printf("Could not publish delete DataRepo database\n");
            std::fflush(stdout);
        }
        KLOG_ERROR("Could not publish delete DataRepo database");
    }
}
