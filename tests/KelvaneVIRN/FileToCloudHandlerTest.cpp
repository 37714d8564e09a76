// "file_to_cloud": a log file is sent and deleted; anything but a regular file of the log folder
// is refused.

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

TEST_F(FileToCloudHandlerTest, OnlyARegularFileOfTheLogFolderIsRead) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& dir)> make;  // makes the file, returns its device path
        const char* log;  // what follows "Log file <path> not sent: "
        bool rooted;      // the line names the path under the root (the file was looked at)
    };
    const Case cases[] = {
        {"directory",
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/logs");
             return std::string("/Kelvane/log/logs");
         },
         "not a regular file", true},
        // Reading a FIFO would block the main thread until a writer comes.
        {"fifo",
         [](const std::string& d) {
             ::mkfifo((d + "/pipe").c_str(), 0600);
             return std::string("/Kelvane/log/pipe");
         },
         "not a regular file", true},
        {"link to a regular file",
         [](const std::string& d) {
             writeFile(d + "/target.log", "secret");
             ::symlink((d + "/target.log").c_str(), (d + "/link.log").c_str());
             return std::string("/Kelvane/log/link.log");
         },
         "not a regular file", true},
        {"missing", [](const std::string&) { return std::string("/Kelvane/log/none.log"); },
         "No such file or directory", true},
        // A device such as /dev/zero would be read until memory runs out; any file outside the
        // log folder, or named with a step up, stays where it is.
        {"character device", [](const std::string&) { return std::string("/dev/zero"); },
         "no file of /Kelvane/log/", false},
        {"outside the log folder",
         [](const std::string& d) {
             writeFile(d + "/../settings.json", "kept");
             return std::string("/Kelvane/settings.json");
         },
         "no file of /Kelvane/log/", false},
        {"step up",
         [](const std::string&) { return std::string("/Kelvane/log/../settings.json"); },
         "no file of /Kelvane/log/", false},
        // The root's own path is no device path.
        {"under the root's path",
         [](const std::string& d) {
             writeFile(d + "/rooted.log", "kept");
             return d + "/rooted.log";
         },
         "no file of /Kelvane/log/", false},
    };
    const std::string logDir = root.file("/Kelvane/log");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(logDir);
        LogCapture log;
        Kelvane::FileInfoType file = request(0, path);
        onFileToCloud(context, file);
        EXPECT_TRUE(uploader.uploads.empty());
        const std::string named = c.rooted ? root.file(path) : path;
        EXPECT_TRUE(log.contains("[error] Log file " + named + " not sent: " + c.log)) << log.text();
    }
    EXPECT_TRUE(std::filesystem::is_directory(logDir + "/logs"));
    EXPECT_TRUE(std::filesystem::is_fifo(logDir + "/pipe"));
    EXPECT_TRUE(std::filesystem::is_symlink(logDir + "/link.log"));
    EXPECT_EQ(readFile(logDir + "/target.log"), "secret");
    EXPECT_EQ(readFile(root.file("/Kelvane/settings.json")), "kept");
    EXPECT_EQ(readFile(logDir + "/rooted.log"), "kept");
}

}  // namespace
