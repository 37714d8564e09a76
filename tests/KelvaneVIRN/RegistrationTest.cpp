/*
 * Checks how a machine registers with the cloud, using the fixture's peer as that cloud. A request
 * draws new credentials, saves them as pending in virn.json, posts them signed and publishes a
 * status on the bus; a thread then pings with them until the peer knows them, which makes them the
 * machine's own and publishes a DeleteDataRepo. The tests compare three views of this: bus
 * messages through seen(), requests the peer recorded, and the file. Much of it happens on other
 * threads, so a test waits for a message before it indexes seen().
 */
#include <cjson/cJSON.h>
#include <sys/stat.h>

#include <regex>

#include "CloudServiceFixture.h"
#include "KelvaneVIRNConfiguration.h"
#include "LogCapture.h"
#include "Registration.h"

namespace KelvaneVIRN::test {
namespace {

struct Status {
    std::string serial, password, code;
    bool registered = true;
};

Status statusOf(const std::string& json) {
    Kelvane::KelvaneVIRNAuthenticationStatus status;
    EXPECT_TRUE(status.FromJson(json)) << json;
    // Filled by position: the order must follow the members of Status. The first three are all
    // strings, so a swap would compile and mix up password and code.
    return {status.get_SerialNumber(), status.get_Password(), status.get_RegistrationCode(),
            status.get_Registered()};
}

// Looks up a top-level key only. Text that does not parse, a missing key and a value that is no
// string all give "<absent>", since cJSON's lookups accept null; a comparison then fails with a
// readable value instead of a crash.
std::string member(const std::string& json, const char* key) {
    cJSON* tree = cJSON_Parse(json.c_str());
    const cJSON* item = cJSON_GetObjectItemCaseSensitive(tree, key);
    // Copied out here because valuestring belongs to the tree, which is deleted next.
    std::string value = cJSON_IsString(item) ? item->valuestring : "<absent>";
    cJSON_Delete(tree);
    return value;
}

class RegistrationTest : public CloudServiceFixture {
  protected:
    void SetUp() override {
        CloudServiceFixture::SetUp();
        watch<Kelvane::KelvaneVIRNAuthenticationStatus>("kelvane_virn_registration");
        watch<Kelvane::DeleteDataRepo>("delete_data_repo");
    }
    // Pings with unknown credentials are refused; whether a registration makes them known is
    // the test's choice.
    CloudPeer::Options peerOptions() const override {
        CloudPeer::Options options;
        options.requireKnownCredentials = true;
        options.acceptRegistrations = mAccept;
        return options;
    }
    // A failed ASSERT leaves only this helper, not the test that called it.
    void writeKey(const std::string& text) {
        ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/Kelvane/keys")), 0);
        ASSERT_TRUE(writeFile(mRoot.file("/Kelvane/keys/id.key"), text));
    }
    // The short periods let a test see several pings, and an acceptance, within a fraction of a
    // second. The object works on the fixture's mCredentials, so the tests read there what a
    // registration changed.
    std::unique_ptr<KelvaneVIRNRegistration> registration() {
        KelvaneVIRNRegistration::Timings timings;
        timings.checkPeriod = 5ms;
        timings.pingPeriod = 20ms;
        return std::make_unique<KelvaneVIRNRegistration>(mCredentials.get(), &mService, 0, timings);
    }
    std::string credentialsFile() const { return readFile(mRoot.file("/Kelvane/virn.json")); }

    bool mAccept = false;
};

TEST_F(RegistrationTest, RequestPostsSignedCredentialsAndRepeatsTheCodeWhileWaiting) {
    writeKey("k3y more");
    auto waiting = registration();
    waiting->HandleRegistrationRequest();
    ASSERT_TRUE(waitForSeen("kelvane_virn_registration", 1));

    const Status first = statusOf(seen("kelvane_virn_registration")[0]);
    EXPECT_EQ(first.serial, "SN-1");
    EXPECT_TRUE(std::regex_match(first.password, std::regex("[A-Z0-9]{64}"))) << first.password;
    EXPECT_TRUE(std::regex_match(first.code, std::regex("[0-9]{8}"))) << first.code;
    EXPECT_FALSE(first.registered);

    const auto posts = peer().requestsTo("/Auth/InitiateDeviceRegistration");
    ASSERT_EQ(posts.size(), 1u);
    // The new credentials travel in the body; this request carries no login of its own.
    EXPECT_EQ(posts[0].authorization, "");
    EXPECT_EQ(member(posts[0].body, "Signature"),
              CloudPeer::expectedSignature("k3y", first.password, first.code, "SN-1"))
        << "only the key file's first word signs";
    EXPECT_EQ(member(posts[0].body, "Password"), first.password);

    const std::string file = credentialsFile();
    EXPECT_EQ(member(file, "pending_password"), first.password);
    EXPECT_EQ(member(file, "pending_username"), "SN-1");
    struct stat status {};
    ASSERT_EQ(stat(mRoot.file("/Kelvane/virn.json").c_str(), &status), 0);
    // The mask drops the file type bits. The file holds passwords, so only its owner may read or
    // write it.
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // The thread pings with the new credentials, which the cloud does not know yet.
    ASSERT_TRUE(peer().waitForRequests("/json/direct", 2, 5s));
    // Two pings were awaited, which shows that the thread goes on after the first; that first one
    // is examined.
    const auto ping = peer().requestsTo("/json/direct")[0];
    EXPECT_NE(ping.body.find("RegistrationThread"), std::string::npos);
    const auto auth = CloudPeer::decodeBasicAuth(ping.authorization);
    ASSERT_TRUE(auth.has_value());
    EXPECT_EQ(auth->first, "SN-1");
    EXPECT_EQ(auth->second, first.password);
    EXPECT_TRUE(waiting->isWaiting());

    // A repeated request must keep the pending password: a new one would no longer match the code
    // already given out. The second status therefore repeats the code and leaves the password
    // empty.
    waiting->HandleRegistrationRequest();
    ASSERT_TRUE(waitForSeen("kelvane_virn_registration", 2));
    const Status second = statusOf(seen("kelvane_virn_registration")[1]);
    EXPECT_EQ(second.code, first.code);
    EXPECT_EQ(second.password, "");
    EXPECT_EQ(peer().requestsTo("/Auth/InitiateDeviceRegistration").size(), 1u) << "no second registration";
    EXPECT_EQ(member(credentialsFile(), "pending_password"), first.password);

    waiting->Stop();
    EXPECT_FALSE(waiting->isWaiting());
    EXPECT_EQ(waiting->registrationCode(), "");
    EXPECT_EQ(mCredentials->getPassword(), "secret") << "a registration that never completes changes nothing";
}

TEST_F(RegistrationTest, FailedRegistrationAnswersWithoutPasswordAndCode) {
    struct Case {
        const char* name;
        const char* key;  // nullptr: no key file
        int refusal;      // the registration POST's status, 0: the peer's own answer
        const char* log;
        int error;
        bool unwritable = false;  // a directory in virn.json's place
    };
    // The last case leaves a directory where virn.json belongs, which unlink does not remove, so a
    // case that has to save must come before it.
    const Case cases[] = {
        {"no key file", nullptr, 0, "[critical] Could not read the keyfile '", 5},
        {"the cloud refuses", "k3y", 503,
         "[critical] An error occurred while transmitting the registration data to the server. (HTTP 503)",
         503},
        {"virn.json cannot be written", "k3y", 0, "[error] Could not save the pending registration to '", -2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the POST of the refused case would still be counted when the next one
        // expects none.
        peer().clearRequests();
        ::unlink(mRoot.file("/Kelvane/keys/id.key").c_str());
        if (c.key != nullptr) {
            writeKey(c.key);
        }
        if (c.refusal != 0) {
            peer().setReply("/Auth/InitiateDeviceRegistration", CloudReply{c.refusal, "", false, false});
        }
        if (c.unwritable) {
            ::unlink(mRoot.file("/Kelvane/virn.json").c_str());
            // With an entry inside, the directory can be neither written as a file nor replaced by
            // a rename.
            ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/Kelvane/virn.json/keep")), 0);
        }
        // Messages of earlier cases stay in seen(), so the old size is the index of this case's
        // status: 1 in the second case, which waits for 2 messages and reads [1].
        const size_t before = seen("kelvane_virn_registration").size();
        Kelvane::test::LogCapture log;
        auto failing = registration();
        testing::internal::CaptureStdout();
        failing->HandleRegistrationRequest();
        // Fetched before the next ASSERT, which could leave the test with stdout still captured.
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(waitForSeen("kelvane_virn_registration", before + 1));

        EXPECT_NE(out.find("Failed to create new registration details. Error " + std::to_string(c.error)),
                  std::string::npos)
            << out;
        EXPECT_TRUE(log.contains(c.log)) << log.text();
        if (c.key == nullptr) {
            EXPECT_TRUE(
                log.contains("Could not read the keyfile '" + mRoot.file("/Kelvane/keys/id.key") + "'"));
        }
        // Both cases fail before the POST: the key is needed to sign, and the pending registration
        // must be saved before it is sent.
        if (c.key == nullptr || c.unwritable) {
            EXPECT_TRUE(peer().requestsTo("/Auth/InitiateDeviceRegistration").empty()) << "nothing posted";
        }
        const Status status = statusOf(seen("kelvane_virn_registration")[before]);
        EXPECT_EQ(status.serial, "SN-1");
        EXPECT_EQ(status.password, "");
        EXPECT_EQ(status.code, "");
        EXPECT_FALSE(failing->isWaiting());
    }
}

// Credentials whose random draw failed hold no password: they are refused before the pending
// registration already saved is touched.
TEST_F(RegistrationTest, CredentialsWithoutAPasswordLeaveTheSavedRegistrationAlone) {
    writeKey("k3y");
    const std::string saved =
        R"({"password": "p", "username": "u", "pending_password": "PENDING", "pending_username": "SN-1"})";
    ASSERT_TRUE(writeFile(mRoot.file("/Kelvane/virn.json"), saved));
    // This random source fills nothing and returns 0, which counts as a failed draw.
    KelvaneVIRN::AuthenticationCredentials drawnBadly("SN-1", [](unsigned char*, int) { return 0; });
    ASSERT_EQ(drawnBadly.password, "");
    Kelvane::test::LogCapture log;
    EXPECT_EQ(createNewKelvaneVIRNCredentials(mCredentials.get(), drawnBadly, -1), -1);
    EXPECT_TRUE(log.contains("[critical] An error occurred while signing the authentication details")) << log.text();
    // Compares the whole text, so even a rewrite with the same values in another layout would
    // show.
    EXPECT_EQ(credentialsFile(), saved);
    EXPECT_TRUE(peer().requestsTo("/Auth/InitiateDeviceRegistration").empty());
}

TEST_F(RegistrationTest, AcceptedCredentialsThatCannotBeSavedAreReportedAndStillUsed) {
    writeKey("k3y");
    Kelvane::test::LogCapture log;
    auto registering = registration();
    registering->HandleRegistrationRequest();
    ASSERT_TRUE(waitForSeen("kelvane_virn_registration", 1));
    const Status status = statusOf(seen("kelvane_virn_registration")[0]);
    ASSERT_TRUE(registering->isWaiting());

    // The file cannot be replaced any more when the cloud takes the registration.
    const std::string file = mRoot.file("/Kelvane/virn.json");
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_EQ(::mkdir(file.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir((file + "/keep").c_str(), 0755), 0);
    // Only after the file is blocked: pings go out every 20 ms, and one accepted earlier could
    // still be saved.
    peer().addCredentials("SN-1", status.password);
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return !registering->isWaiting(); }, 10s));
    ASSERT_TRUE(waitForSeen("delete_data_repo", 1));

    EXPECT_TRUE(log.contains("[error] Could not save the accepted credentials to '" + file + "'"))
        << log.text();
    EXPECT_EQ(mCredentials->getUsername(), "SN-1");
    EXPECT_EQ(mCredentials->getPassword(), status.password);
}

class AcceptingRegistrationTest : public RegistrationTest {
  protected:
    // mAccept is set first because peerOptions() hands out a copy of its value; a later change
    // would not reach options already taken.
    void SetUp() override {
        mAccept = true;
        RegistrationTest::SetUp();
    }
};

TEST_F(AcceptingRegistrationTest, AcceptedCredentialsBecomeTheMachinesOnce) {
    writeKey("k3y");
    // Older credentials in the file show that acceptance replaces them rather than filling empty
    // entries.
    KelvaneVIRNConfiguration previous;
    previous.setUsername("OLD");
    previous.setPassword("old-password");
    ASSERT_EQ(previous.saveCredentials(), 0);

    auto accepted = registration();
    accepted->HandleRegistrationRequest();
    ASSERT_TRUE(waitForSeen("kelvane_virn_registration", 1));
    const Status status = statusOf(seen("kelvane_virn_registration")[0]);
    ASSERT_TRUE(Kelvane::test::waitUntil([&] { return !accepted->isWaiting(); }, 10s));
    ASSERT_TRUE(waitForSeen("delete_data_repo", 1));

    const std::string file = credentialsFile();
    EXPECT_EQ(member(file, "username"), "SN-1");
    EXPECT_EQ(member(file, "password"), status.password);
    // The pending entries stay after acceptance, equal to the accepted ones.
    EXPECT_EQ(member(file, "pending_username"), "SN-1");
    EXPECT_EQ(member(file, "pending_password"), status.password);
    EXPECT_EQ(mCredentials->getUsername(), "SN-1");
    EXPECT_EQ(mCredentials->getPassword(), status.password);

    // waitForSeen is content with one message; draining first lets a second one still under way be
    // counted.
    drainBus();
    ASSERT_EQ(seen("delete_data_repo").size(), 1u);
    Kelvane::DeleteDataRepo deleteRepo;
    ASSERT_TRUE(deleteRepo.FromJson(seen("delete_data_repo")[0]));
    EXPECT_TRUE(deleteRepo.get_DeleteConfirm());
    EXPECT_EQ(accepted->registrationCode(), "");
}

}  // namespace
}  // namespace KelvaneVIRN::test
