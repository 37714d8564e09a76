// "file_to_cloud": a log file of the system is sent and deleted; anything else is refused and
// stays.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "BusHandlerTestSupport.h"
#include "FileToCloudHandler.h"
#include "LogCapture.h"
#include "SystemPaths.h"

namespace {

using namespace KelvaneVIRN;
using namespace KelvaneVIRN::test;
using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::writeFile;

class FileToCloudHandlerTest : public BusHandlerTest {
  public:
    void SetUp() override {
        BusHandlerTest::SetUp();
        ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log")), 0);
    }

    // The request names the device path; the file lies under the root.
    Kelvane::FileInfoType request(int type, const std::string& devicePath) {
        Kelvane::FileInfoType file;
        file.set_typeEnum(type);
        file.set_fileName("Virn.log");
        file.set_filePath(devicePath);
        return file;
    }

    Kelvane::test::ScopedSystemRoot root;
    const std::string logFile = "/Kelvane/log/Virn.log";
};

TEST_F(FileToCloudHandlerTest, ALogFileIsSentOnceThenDeleted) {
    const std::string path = root.file(logFile);
    ASSERT_TRUE(writeFile(path, "abc"));
    Kelvane::FileInfoType file = request(0, logFile);
    onFileToCloud(context, file);
    ASSERT_EQ(uploader.uploads.size(), 1u);
    EXPECT_EQ(uploader.uploads[0].kind, Upload::Event);
    EXPECT_EQ(uploader.uploads[0].json, R"({"DeviceLogsBody_v1":{"Filename":"Virn.log","Logs":"YWJj"}})");
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(published.empty()) << "nothing to confirm";

    // Deleted whatever the upload gave.
    ASSERT_TRUE(writeFile(path, "abc"));
    uploader.eventResults = {-1};
    onFileToCloud(context, file);
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

TEST_F(FileToCloudHandlerTest, OtherTypesLeaveTheFileAlone) {
    const std::string path = root.file(logFile);
    ASSERT_TRUE(writeFile(path, "abc"));
    Kelvane::FileInfoType file = request(1, logFile);
    onFileToCloud(context, file);
    EXPECT_TRUE(uploader.uploads.empty());
    EXPECT_EQ(readFile(path), "abc");
}

// Every file the system writes in the log folder can be asked for; each is sent and deleted.
TEST_F(FileToCloudHandlerTest, EveryLogOfTheSystemIsSentAndDeleted) {
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log/test")), 0);
    for (const char* devicePath : {"/Kelvane/log/Virn.log", "/Kelvane/log/HAL.3.log",
                                   "/Kelvane/log/Carrier.log.1", "/Kelvane/log/CurlEasy.log.10",
                                   "/Kelvane/log/test/ModuleTest.log", "/Kelvane/log/KelvaneModule.5.log"}) {
        SCOPED_TRACE(devicePath);
        const std::string path = root.file(devicePath);
        ASSERT_TRUE(writeFile(path, "abc"));
        uploader.uploads.clear();
        Kelvane::FileInfoType file = request(0, devicePath);
        onFileToCloud(context, file);
        ASSERT_EQ(uploader.uploads.size(), 1u);
        EXPECT_NE(uploader.uploads[0].json.find(R"("Logs":"YWJj")"), std::string::npos);
        EXPECT_NE(::access(path.c_str(), F_OK), 0);
    }
}

// The file is read, sent and deleted: anything but a log file of the system, reached through no
// link, is refused with the path and why, and stays as it was. The fallback store lies in the log
// folder.
TEST_F(FileToCloudHandlerTest, AnythingButALogFileOfTheSystemIsRefusedAndKept) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& dir)> make;  // makes the file, returns its device path
        const char* why;                                          // what follows "Log file <path> not sent: "
    };
    const Case cases[] = {
        {"the fallback store",
         [](const std::string& d) {
             writeFile(d + "/repo.db", "store");
             return std::string("/Kelvane/log/repo.db");
         },
         "not a log file of the system"},
        {"the cloud credentials record",
         [](const std::string& d) {
             writeFile(d + "/userpass.log", "PW: secret");
             return std::string("/Kelvane/log/userpass.log");
         },
         "not a log file of the system"},
        {"a log name on a directory",
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/Server.log");
             return std::string("/Kelvane/log/Server.log");
         },
         "not a regular file"},
        // Reading a FIFO would block the main thread until a writer comes.
        {"fifo",
         [](const std::string& d) {
             ::mkfifo((d + "/Repo.log").c_str(), 0600);
             return std::string("/Kelvane/log/Repo.log");
         },
         "not a regular file"},
        {"link to the store",
         [](const std::string& d) {
             ::symlink((d + "/repo.db").c_str(), (d + "/HAL.log").c_str());
             return std::string("/Kelvane/log/HAL.log");
         },
         "a symbolic link on the way"},
        {"a log behind a folder that is a link",
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/../elsewhere");
             writeFile(d + "/../elsewhere/ModuleTest.log", "kept");
             ::symlink((d + "/../elsewhere").c_str(), (d + "/test").c_str());
             return std::string("/Kelvane/log/test/ModuleTest.log");
         },
         "a symbolic link on the way"},
        {"missing", [](const std::string&) { return std::string("/Kelvane/log/QV.log"); },
         "No such file or directory"},
        // A device such as /dev/zero would be read until memory runs out; any file outside the
        // log folder, or named with a step up, stays where it is.
        {"character device", [](const std::string&) { return std::string("/dev/zero"); },
         "not in /Kelvane/log/"},
        {"outside the log folder",
         [](const std::string& d) {
             writeFile(d + "/../config.json", "kept");
             return std::string("/Kelvane/config.json");
         },
         "not in /Kelvane/log/"},
        {"step up", [](const std::string&) { return std::string("/Kelvane/log/../log/Virn.log"); },
         "not an absolute path of plain names"},
        // The root's own path is no device path.
        {"under the root's path",
         [](const std::string& d) {
             writeFile(d + "/Virn.log", "kept");
             return d + "/Virn.log";
         },
         "not in /Kelvane/log/"},
    };
    const std::string logDir = root.file("/Kelvane/log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(logDir);
        LogCapture log;
        Kelvane::FileInfoType file = request(0, path);
        onFileToCloud(context, file);
        EXPECT_TRUE(uploader.uploads.empty());
        EXPECT_TRUE(log.contains("[error] Log file " + path + " not sent: " + c.why)) << log.text();
    }
    EXPECT_EQ(readFile(logDir + "/repo.db"), "store");
    EXPECT_EQ(readFile(logDir + "/userpass.log"), "PW: secret");
    EXPECT_TRUE(std::filesystem::is_directory(logDir + "/Server.log"));
    EXPECT_TRUE(std::filesystem::is_fifo(logDir + "/Repo.log"));
    EXPECT_TRUE(std::filesystem::is_symlink(logDir + "/HAL.log"));
    EXPECT_EQ(readFile(root.file("/Kelvane/elsewhere/ModuleTest.log")), "kept");
    EXPECT_EQ(readFile(root.file("/Kelvane/config.json")), "kept");
    EXPECT_EQ(readFile(logDir + "/Virn.log"), "kept");
}

}  // namespace
