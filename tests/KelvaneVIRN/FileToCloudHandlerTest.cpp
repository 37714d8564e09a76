// "file_to_cloud": a log file is sent and deleted; anything but a regular file is refused.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "BusHandlerTestSupport.h"
#include "FileToCloudHandler.h"
#include "LogCapture.h"

namespace {

using namespace KelvaneVIRN;
using namespace KelvaneVIRN::test;
using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::writeFile;

class FileToCloudHandlerTest : public BusHandlerTest {
  public:
    Kelvane::FileInfoType request(int type, const std::string& path) {
        Kelvane::FileInfoType file;
        file.set_typeEnum(type);
        file.set_fileName("Virn.log");
        file.set_filePath(path);
        return file;
    }
};

TEST_F(FileToCloudHandlerTest, ALogFileIsSentOnceThenDeleted) {
    const std::string path = dir.file("Virn.log");
    ASSERT_TRUE(writeFile(path, "abc"));
    Kelvane::FileInfoType file = request(0, path);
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
    const std::string path = dir.file("Virn.log");
    ASSERT_TRUE(writeFile(path, "abc"));
    Kelvane::FileInfoType file = request(1, path);
    onFileToCloud(context, file);
    EXPECT_TRUE(uploader.uploads.empty());
    EXPECT_EQ(readFile(path), "abc");
}

TEST_F(FileToCloudHandlerTest, OnlyARegularFileIsRead) {
    struct Case {
        const char* name;
        std::function<std::string(const std::string& dir)> make;  // returns the path to ask for
        const char* log;
    };
    const Case cases[] = {
        {"directory",
         [](const std::string& d) {
             std::filesystem::create_directory(d + "/logs");
             return d + "/logs";
         },
         "not a regular file"},
        // Reading a FIFO would block the main thread until a writer comes.
        {"fifo",
         [](const std::string& d) {
             ::mkfifo((d + "/pipe").c_str(), 0600);
             return d + "/pipe";
         },
         "not a regular file"},
        // A device such as /dev/zero would be read until memory runs out.
        {"character device", [](const std::string&) { return std::string("/dev/zero"); },
         "not a regular file"},
        {"link to a regular file",
         [](const std::string& d) {
             writeFile(d + "/target.log", "secret");
             ::symlink((d + "/target.log").c_str(), (d + "/link.log").c_str());
             return d + "/link.log";
         },
         "not a regular file"},
        {"missing", [](const std::string& d) { return d + "/none.log"; }, "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.make(dir.path());
        LogCapture log;
        Kelvane::FileInfoType file = request(0, path);
        onFileToCloud(context, file);
        EXPECT_TRUE(uploader.uploads.empty());
        EXPECT_TRUE(log.contains("[error] Log file " + path + " not sent: " + c.log)) << log.text();
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("logs")));
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("pipe")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.log")));
    EXPECT_EQ(readFile(dir.file("target.log")), "secret");
}

}  // namespace
