/*
 * Runs the credential and server configuration code against real files below a temporary system
 * root, then checks return values, field contents and what is left on disk. Failures are expected
 * as negative errno values, so -2 is ENOENT, -9 EBADF and -22 EINVAL. Saving and loading virn.json
 * come first, then the server taken from config.json, then the start-up function that combines
 * both files into one MachineCredentials. The closing test needs no files and covers copying that
 * object.
 */
#include <cjson/cJSON.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "KelvaneVIRNConfiguration.h"
#include "MachineCredentials.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;

// googletest builds a new fixture object for each test, so mRoot is new as well and files from one
// test cannot reach another.
class ConfigurationTest : public ::testing::Test {
  protected:
    // The save does not create this directory; without it saveCredentials returns -2, as
    // FailedSaveLeavesThePreviousFileWhole shows at its end.
    void SetUp() override { ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/Kelvane")), 0); }
    std::string credentialsPath() const { return mRoot.file("/Kelvane/virn.json"); }
    // The directory must exist, because the handle from opendir goes straight to readdir. Skipping
    // names with a leading dot drops "." and "..". readdir promises no order, which is fine while
    // the expected list holds a single name.
    std::vector<std::string> kelvaneEntries() const {
        std::vector<std::string> names;
        DIR* dir = opendir(mRoot.file("/Kelvane").c_str());
        while (dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.') {
                names.push_back(entry->d_name);
            }
        }
        closedir(dir);
        return names;
    }
    // The mask removes the file type bits, so a regular file's 0100600 becomes 0600. If stat
    // fails, the zeroed struct gives 0, which a comparison with 0600 rejects.
    static mode_t modeOf(const std::string& path) {
        struct stat status {};
        stat(path.c_str(), &status);
        return status.st_mode & 07777;
    }
    // Gives the four fields different texts, so two swapped fields show up in a comparison. The
    // tag tells who wrote a value: "old" yields "old-password", "old-username" and so on.
    static KelvaneVIRNConfiguration filled(const std::string& tag) {
        KelvaneVIRNConfiguration configuration;
        configuration.setPassword(tag + "-password");
        configuration.setUsername(tag + "-username");
        configuration.setPendingPassword(tag + "-pending-password");
        configuration.setPendingUsername(tag + "-pending-username");
        return configuration;
    }

    // The tested functions take no path; they find their files below this root for as long as the
    // object lives.
    ScopedSystemRoot mRoot;
};

// The object is filled with "old" values before the load, so a row can tell a field that was left
// alone from one that was read or cleared.
TEST_F(ConfigurationTest, LoadCredentialsResultsAndFields) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file; "<dir>": a directory in its place
        int result;
        const char* password;
        const char* username;
        const char* pendingPassword;
        const char* pendingUsername;
    };
    // A load is not rolled back. In the row with the number, "p" is stored, username 5 ends the
    // load with -22, and "pp" after it is not applied, so the pending password stays old.
    const Case cases[] = {
        {"no file", nullptr, -2, "old-password", "old-username", "old-pending-password",
         "old-pending-username"},
        {"a directory cannot be read whole", "<dir>", -9, "old-password", "old-username",
         "old-pending-password", "old-pending-username"},
        {"not JSON changes nothing", "password=x", 0, "old-password", "old-username", "old-pending-password",
         "old-pending-username"},
        {"empty file changes nothing", "", 0, "old-password", "old-username", "old-pending-password",
         "old-pending-username"},
        {"all four", R"({"password":"p","username":"u","pending_password":"pp","pending_username":"pu"})", 0,
         "p", "u", "pp", "pu"},
        {"absent keys keep their fields", R"({"username":"SN-7"})", 0, "old-password", "SN-7",
         "old-pending-password", "old-pending-username"},
        {"a number stops the load after the members before it",
         R"({"password":"p","username":5,"pending_password":"pp"})", -22, "p", "old-username",
         "old-pending-password", "old-pending-username"},
        {"keys are case sensitive", R"({"Password":"p"})", 0, "old-password", "old-username",
         "old-pending-password", "old-pending-username"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::rmdir(credentialsPath().c_str());
        ::unlink(credentialsPath().c_str());
        // The path may hold a directory or a file from the previous row, hence both rmdir and
        // unlink above; the call that does not fit simply fails.
        if (c.content != nullptr && std::string(c.content) == "<dir>") {
            ASSERT_EQ(::mkdir(credentialsPath().c_str(), 0755), 0);
        } else if (c.content != nullptr) {
            ASSERT_TRUE(writeFile(credentialsPath(), c.content));
        }
        KelvaneVIRNConfiguration configuration = filled("old");
        EXPECT_EQ(configuration.loadCredentials(), c.result);
        EXPECT_EQ(configuration.getPassword(), c.password);
        EXPECT_EQ(configuration.getUsername(), c.username);
        EXPECT_EQ(configuration.getPendingPassword(), c.pendingPassword);
        EXPECT_EQ(configuration.getPendingUsername(), c.pendingUsername);
    }
}

TEST_F(ConfigurationTest, SaveWritesFourKeysInOrderPrettyPrintedAndLoadsBack) {
    KelvaneVIRNConfiguration saved = filled("new");
    ASSERT_EQ(saved.saveCredentials(), 0);

    const std::string text = readFile(credentialsPath());
    EXPECT_NE(text.find('\n'), std::string::npos) << "pretty-printed";
    cJSON* tree = cJSON_Parse(text.c_str());
    ASSERT_NE(tree, nullptr);
    std::vector<std::string> keys;
    // cJSON links the members in document order, so walking the list reveals the key order in the
    // file, which a lookup by name would hide.
    for (const cJSON* item = tree->child; item != nullptr; item = item->next) {
        ASSERT_TRUE(cJSON_IsString(item));
        keys.push_back(item->string);
    }
    // The keys were copied into std::string, so the tree can go before they are compared.
    cJSON_Delete(tree);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"password", "username", "pending_password", "pending_username"}));

    KelvaneVIRNConfiguration loaded;
    ASSERT_EQ(loaded.loadCredentials(), 0);
    EXPECT_EQ(loaded.getPassword(), "new-password");
    EXPECT_EQ(loaded.getUsername(), "new-username");
    EXPECT_EQ(loaded.getPendingPassword(), "new-pending-password");
    EXPECT_EQ(loaded.getPendingUsername(), "new-pending-username");
}

TEST_F(ConfigurationTest, SavedFileIsOwnerOnlyEvenWhenItWasReadableByAll) {
    // With a mask of 0 the process removes no permission bits, so 0600 must come from the save
    // itself. The mask belongs to the whole process and is put back below.
    const mode_t previousMask = ::umask(0);
    ASSERT_TRUE(writeFile(credentialsPath(), "{}"));
    ASSERT_EQ(::chmod(credentialsPath().c_str(), 0666), 0);
    EXPECT_EQ(filled("a").saveCredentials(), 0);
    EXPECT_EQ(modeOf(credentialsPath()), 0600u);

    ::unlink(credentialsPath().c_str());
    EXPECT_EQ(filled("b").saveCredentials(), 0);
    EXPECT_EQ(modeOf(credentialsPath()), 0600u);
    ::umask(previousMask);
    EXPECT_EQ(kelvaneEntries(), std::vector<std::string>{"virn.json"}) << "no temporary file left";
}

TEST_F(ConfigurationTest, FailedSaveLeavesThePreviousFileWhole) {
    ASSERT_EQ(filled("old").saveCredentials(), 0);
    const std::string before = readFile(credentialsPath());
    {
        // Sixteen bytes are too few for the four members, so the write breaks off partway. The
        // block ends the limit before the old file is read again.
        Kelvane::test::FileSizeLimit limit(16);
        EXPECT_EQ(filled("new").saveCredentials(), -9);
    }
    // The "old" and "new" texts have equal lengths, so only the contents can show which save the
    // file came from.
    EXPECT_EQ(readFile(credentialsPath()), before);
    EXPECT_EQ(kelvaneEntries(), std::vector<std::string>{"virn.json"});

    // rmdir accepts only an empty directory, so the file has to go first.
    ASSERT_EQ(::unlink(credentialsPath().c_str()), 0);
    ASSERT_EQ(::rmdir(mRoot.file("/Kelvane").c_str()), 0);
    EXPECT_EQ(filled("new").saveCredentials(), -2);
}

TEST_F(ConfigurationTest, ConfigurationReplacesTheServerOnlyWithAString) {
    struct Case {
        const char* name;
        const char* content;  // nullptr: no file
        const char* server;
    };
    const Case cases[] = {
        {"no file", nullptr, "https://built.in"},
        {"empty", "", "https://built.in"},
        {"not JSON", "kelvaneVIRN-server: x", "https://built.in"},
        {"a number is ignored", R"({"kelvaneVIRN-server": 5})", "https://built.in"},
        {"a string replaces it", R"({"kelvaneVIRN-server": "https://other.example"})",
         "https://other.example"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = mRoot.file("/Kelvane/config.json");
        ::unlink(path.c_str());
        if (c.content != nullptr) {
            ASSERT_TRUE(writeFile(path, c.content));
        }
        // Built anew for each row, so a server replaced in one row cannot carry over to the next.
        MachineCredentials credentials("https://built.in", "SN", "user", "pass");
        loadConfiguration(&credentials);
        EXPECT_EQ(credentials.getServerAddress(), c.server);
        EXPECT_EQ(credentials.getUsername(), "user");
    }
}

TEST_F(ConfigurationTest, StartupCredentialsComeFromTheFilesInOrder) {
    // The one username supplies both the machine serial and the login name, and without
    // config.json the default server remains.
    ASSERT_TRUE(writeFile(credentialsPath(), R"({"password":"pw","username":"SN-42"})"));
    auto credentials = loadStartupCredentials();
    EXPECT_EQ(credentials->getServerAddress(), "https://collector.invalid");
    EXPECT_EQ(credentials->getMachineSerial(), "SN-42");
    EXPECT_EQ(credentials->getUsername(), "SN-42");
    EXPECT_EQ(credentials->getPassword(), "pw");
    EXPECT_EQ(credentials->getIdKeyFile(), mRoot.file("/Kelvane/keys/id.key"));

    ASSERT_TRUE(
        writeFile(mRoot.file("/Kelvane/config.json"), R"({"kelvaneVIRN-server":"https://other.example"})"));
    ASSERT_TRUE(writeFile(credentialsPath(), R"({"password":"pw","username":7})"));
    testing::internal::CaptureStderr();
    credentials = loadStartupCredentials();
    const std::string error = testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find("[ERROR (-22)] in KelvaneVIRNConfiguration.cpp@ line "), std::string::npos) << error;
    // The file actually read, and the reason once.
    EXPECT_NE(error.find("Could not load the program credentials from '" + credentialsPath() +
                         "'.\nInvalid argument\n"),
              std::string::npos)
        << error;
    EXPECT_EQ(credentials->getServerAddress(), "https://other.example");
    // The table above shows loadCredentials keeping a password that stands before a bad member.
    // Here "pw" is gone, so start-up discards a partly loaded configuration, while the server from
    // config.json still applies.
    EXPECT_EQ(credentials->getPassword(), "") << "a failed load goes on with empty values";
    EXPECT_EQ(credentials->getMachineSerial(), "");
}

// A std::mutex cannot be copied, so the copy constructor has to be written by hand, and a field
// forgotten there would show up in these checks.
TEST(MachineCredentialsTest, CopyTakesTheValuesAndStaysIndependent) {
    MachineCredentials original("https://a", "SN", "user", "pass", "/k");
    MachineCredentials copy(original);
    original.setPassword("changed");
    EXPECT_EQ(copy.getServerAddress(), "https://a");
    EXPECT_EQ(copy.getMachineSerial(), "SN");
    EXPECT_EQ(copy.getUsername(), "user");
    EXPECT_EQ(copy.getPassword(), "pass");
    EXPECT_EQ(copy.getIdKeyFile(), "/k");
    // The copy's mutex is its own: holding the original's does not block it.
    std::lock_guard<std::mutex> lock(original.mutex);
    // A setter waiting for the original's mutex would hang here instead of failing an expectation.
    copy.setUsername("other");
    EXPECT_EQ(copy.getUsername(), "other");
}

}  // namespace
