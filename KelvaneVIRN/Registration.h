#pragma once
// Registering the machine with the cloud: on "req_kelvane_virn_registration" it draws a new
// password and registration code, records them as pending in virn.json, signs them with the
// identity key, posts them to the cloud and publishes the code on "kelvane_virn_registration"
// for the user to enter at the cloud service. A registration thread then pings with the new
// credentials until the cloud takes them (at most 24 hours), makes them the machine's
// credentials (virn.json and the shared MachineCredentials) and publishes "delete_data_repo".
//
// Ownership: the object owns the registration thread; its destructor (or Stop) ends a waiting
// registration as if it had timed out and joins the thread.
// Thread safety: HandleRegistrationRequest on one thread (the service's request worker, as it
// posts to the cloud); Stop on the owning thread once that one has ended; the state queries from
// any thread.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "AuthenticationCredentials.h"

class MachineCredentials;
namespace Kelvane {
class EventClient;
class KelvaneDataTypeBase;
}  // namespace Kelvane

// Steps 1 to 6 of a registration: pending pair saved, key read, credentials signed and posted.
// 0; -2 or -9 when virn.json cannot be written; 5 when the key file cannot be read; -1 when
// signing fails; else the failed post's HTTP status or -1.
int createNewKelvaneVIRNCredentials(MachineCredentials* credentials,
                                    KelvaneVIRN::AuthenticationCredentials& newCredentials,
                                    int verbosity = 0);

// The registration thread's waits and limit, the system's values by default.
struct RegistrationTimings {
    std::chrono::milliseconds checkPeriod{100};   // how often the thread looks for success
    unsigned long maxChecks = 864000;             // 24 hours of checks, then it gives up
    std::chrono::milliseconds pingPeriod{30000};  // between pings with the new credentials
};

class KelvaneVIRNRegistration {
  public:
    using Timings = RegistrationTimings;

    KelvaneVIRNRegistration(MachineCredentials* credentials, Kelvane::EventClient* client, int verbosity,
                            Timings timings = Timings());
    ~KelvaneVIRNRegistration();
    KelvaneVIRNRegistration(const KelvaneVIRNRegistration&) = delete;
    KelvaneVIRNRegistration& operator=(const KelvaneVIRNRegistration&) = delete;

    // The handler of "req_kelvane_virn_registration".
    void HandleRegistrationRequest();
    // Ends a waiting registration without success and joins its thread.
    void Stop();

    bool isWaiting() const { return alreadyWaitingForRegistration; }
    std::string registrationCode();

  private:
    void registrationThread(std::string password, std::string serial);
    void completeRegistration(const std::string& password, const std::string& serial);

    MachineCredentials* mCredentials;
    Kelvane::EventClient* mClient;
    int mVerbosity;
    Timings mTimings;

    std::atomic<bool> alreadyWaitingForRegistration{false};
    std::mutex mMutex;  // guards savedRegistrationCode and mStopping
    std::condition_variable mStopCond;
    std::string savedRegistrationCode;
    bool mStopping = false;
    std::thread mThread;  // used by the owning thread only
};
