// "file_to_cloud": a log file of the system is sent, then a rotation deleted and a log still
// written emptied in place, once the cloud took it; anything else is refused and stays.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>
#include <vector>

#include "BusHandlerTestSupport.h"
#include "ChildProcess.h"
#include "CloudUploader.h"
#include "CurlEasyLogger.h"
#include "FileToCloudHandler.h"
#include "KelvaneErrorLog.h"
#include "LogAppendLock.h"
#include "LogCapture.h"
#include "RotatingLogSink.h"
#include "SystemPaths.h"
#include "Utils/Base64.h"
#include "VIRN/WebInterfaceTestSupport.h"

namespace {

using namespace KelvaneVIRN;
using namespace KelvaneVIRN::test;
using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::writeFile;
using KelvaneVIRN::test::RecordingKeepAlive;
using KelvaneVIRN::test::WebInterfaceTest;
using namespace std::chrono_literals;

// An upload with a seam on each side: what changes on the device after the handler looked at the
// file but before the body is read, and while the answer is on the way.
class UploadWithSeams : public CloudUploader {
  public:
    UploadWithSeams(CloudUploader& real, std::function<void()> beforeRead, std::function<void()> inFlight)
        : mReal(real), mBeforeRead(std::move(beforeRead)), mInFlight(std::move(inFlight)) {}
    int TransmitData(KelvaneVIRNDataBody* body, bool outgoing, unsigned int serial) override {
        return mReal.TransmitData(body, outgoing, serial);
    }
    int TransmitEvent(KelvaneVIRNDataBody* body, bool outgoing, unsigned int serial) override {
        mBeforeRead();
        const int result = mReal.TransmitEvent(body, outgoing, serial);
        mInFlight();
        return result;
    }
    void setMessageSerial(unsigned int serial) override { mReal.setMessageSerial(serial); }
    std::optional<unsigned int> newMessageSerial() override { return mReal.newMessageSerial(); }

  private:
    CloudUploader& mReal;
    std::function<void()> mBeforeRead;
    std::function<void()> mInFlight;
};

// The file text of a "DeviceLogsBody_v1" body.
std::string sentText(const std::string& json) {
    cJSON* tree = cJSON_Parse(json.c_str());
    const cJSON* logs = cJSON_GetObjectItem(cJSON_GetObjectItem(tree, "DeviceLogsBody_v1"), "Logs");
    const std::string text = cJSON_IsString(logs) ? logs->valuestring : "";
    cJSON_Delete(tree);
    std::string decoded(text.size(), '\0');
    const int n = KelvaneVIRN::DecodeFromBase64(text.data(), static_cast<int>(text.size()),
                                                reinterpret_cast<unsigned char*>(decoded.data()),
                                                static_cast<int>(decoded.size()));
    decoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return decoded;
}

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

TEST_F(FileToCloudHandlerTest, ALogFileIsSentOnceAndDroppedOnlyWhenTheCloudTookIt) {
    const std::string path = root.file("/Kelvane/log/Virn.1.log");
    ASSERT_TRUE(writeFile(path, "abc"));
    Kelvane::FileInfoType file = request(0, "/Kelvane/log/Virn.1.log");

    uploader.eventResults = {-11};
    LogCapture log;
    onFileToCloud(context, file);
    ASSERT_EQ(uploader.uploads.size(), 1u);
    EXPECT_EQ(readFile(path), "abc") << "kept for the next request";
    EXPECT_TRUE(log.contains("[error] Log file " + path + " not taken by the cloud (-11); kept"))
        << log.text();

    uploader.eventResults = {0};
    onFileToCloud(context, file);
    ASSERT_EQ(uploader.uploads.size(), 2u);
    EXPECT_EQ(uploader.uploads[1].kind, Upload::Event);
    EXPECT_EQ(uploader.uploads[1].json, R"({"DeviceLogsBody_v1":{"Filename":"Virn.log","Logs":"YWJj"}})");
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
    EXPECT_TRUE(published.empty()) << "nothing to confirm";
}

TEST_F(FileToCloudHandlerTest, OtherTypesLeaveTheFileAlone) {
    const std::string path = root.file(logFile);
    ASSERT_TRUE(writeFile(path, "abc"));
    Kelvane::FileInfoType file = request(1, logFile);
    onFileToCloud(context, file);
    EXPECT_TRUE(uploader.uploads.empty());
    EXPECT_EQ(readFile(path), "abc");
}

// Every file the system writes in the log folder can be asked for. A rotation is deleted once
// sent; a log a program still writes is emptied in place, for its writer's next line.
TEST_F(FileToCloudHandlerTest, EveryLogOfTheSystemIsSentThenDeletedOrEmptied) {
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log/test")), 0);
    const struct {
        const char* devicePath;
        bool written;
    } cases[] = {
        {"/Kelvane/log/Virn.log", true},
        {"/Kelvane/log/HAL.3.log", false},
        {"/Kelvane/log/Carrier.log", true},
        {"/Kelvane/log/Carrier.log.1", false},
        {"/Kelvane/log/CurlEasy.log.10", true},
        {"/Kelvane/log/test/ModuleTest.log", true},
        {"/Kelvane/log/KelvaneModule.5.log", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.devicePath);
        const std::string path = root.file(c.devicePath);
        ASSERT_TRUE(writeFile(path, "abc"));
        uploader.uploads.clear();
        Kelvane::FileInfoType file = request(0, c.devicePath);
        onFileToCloud(context, file);
        ASSERT_EQ(uploader.uploads.size(), 1u);
        EXPECT_NE(uploader.uploads[0].json.find(R"("Logs":"YWJj")"), std::string::npos);
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, c.written);
        EXPECT_EQ(readFile(path), "");
    }
}

// A writer that does not append would put its next line at its old offset, past the end of the
// emptied file: its log is kept whole.
TEST_F(FileToCloudHandlerTest, ALogWrittenWithoutAppendingIsKeptWhole) {
    const std::string path = root.file("/Kelvane/log/HAL.log");
    ASSERT_TRUE(writeFile(path, "abc"));
    const int writer = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(::lseek(writer, 0, SEEK_END), 3);
    LogCapture log;
    Kelvane::FileInfoType file = request(0, "/Kelvane/log/HAL.log");
    onFileToCloud(context, file);
    ::close(writer);
    ASSERT_EQ(uploader.uploads.size(), 1u);
    EXPECT_EQ(readFile(path), "abc");
    EXPECT_TRUE(
        log.contains("Log file " + path + " sent but kept whole: written without appending by process"))
        << log.text();
}

// A late writer still appending to a rotation while it is sent: what it added was never sent,
// so the rotation stays for the next request.
TEST_F(FileToCloudHandlerTest, ARotationIsDeletedOnlyWhenSentWhole) {
    const std::string path = root.file("/Kelvane/log/Virn.2.log");
    ASSERT_TRUE(writeFile(path, "abc"));
    UploadWithSeams seams(
        uploader, [] {},
        [&] {
            const int late = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
            ASSERT_GE(late, 0);
            ASSERT_EQ(::write(late, "def", 3), 3);
            ::close(late);
        });
    BusHandlerContext seamed{context.publish, seams, keepalive, sampler};
    LogCapture log;
    Kelvane::FileInfoType file = request(0, "/Kelvane/log/Virn.2.log");
    onFileToCloud(seamed, file);
    ASSERT_EQ(uploader.uploads.size(), 1u);
    EXPECT_NE(uploader.uploads[0].json.find(R"("Logs":"YWJj")"), std::string::npos);
    EXPECT_EQ(readFile(path), "abcdef");
    EXPECT_TRUE(log.contains("[warning] Log file " + path + " sent but not deleted: sent 3 of its 6 bytes"))
        << log.text();
}

// The two kinds of writer of a log still written, each appending lines as the system does (a
// program's log through its file sink, the cloud request traces through the trace writer), while
// the handler sends and empties both logs again and again: every line is either sent or still in
// the file, none cut off by an emptying that came between a line and the size check.
TEST_F(FileToCloudHandlerTest, LogsEmptiedWhileTheirWritersAppendLoseNoLine) {
    CurlEasyLogger::EnableLogfileReporting(true);
    const std::string tracePath = CurlEasyLogger::GetDebugFileName();
    struct Log {
        const char* name;
        std::string devicePath;
        std::function<void(const std::string&)> append;
        std::string sent;
        int emptied = 0;
        std::atomic<int> written{0};
    };
    auto programLog = std::make_shared<spdlog::logger>(
        "QV", std::make_shared<Kelvane::RotatingLogSink>(root.file("/Kelvane/log/QV.log"), 1 << 20, 2));
    programLog->set_pattern("%v");
    programLog->flush_on(spdlog::level::info);
    Log logs[] = {
        {"a program's log", "/Kelvane/log/QV.log", [&](const std::string& line) { programLog->info(line); }},
        {"a cloud trace", tracePath.substr(root.path().size()),
         [](const std::string& line) {
             std::string text = line + "\n";
             CurlEasyLogger::Trace(nullptr, CURLINFO_DATA_OUT, text.data(), text.size(), nullptr);
         }},
    };
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (Log& log : logs) {
        writers.emplace_back([&log, &stop] {
            std::minstd_rand random(20261216);
            std::uniform_int_distribution<int> pauseUs(0, 40000);
            for (int n = 0; n < 5000 && !stop; ++n) {
                log.append("line-" + std::to_string(n));
                log.written = n + 1;
                std::this_thread::sleep_for(std::chrono::microseconds(pauseUs(random)));
            }
        });
    }
    // Each request walks /proc, which on a loaded host takes a good part of a second.
    const auto deadline = std::chrono::steady_clock::now() + 40s;
    for (int cycle = 0; cycle < 4000 && (logs[0].emptied < 10 || logs[1].emptied < 10) &&
                        std::chrono::steady_clock::now() < deadline;
         ++cycle) {
        Log& log = logs[cycle % 2];
        uploader.uploads.clear();
        LogCapture capture;
        Kelvane::FileInfoType file = request(0, log.devicePath);
        onFileToCloud(context, file);
        ASSERT_EQ(uploader.uploads.size(), 1u) << log.name << ": " << capture.text();
        log.sent += sentText(uploader.uploads[0].json);
        log.emptied += capture.contains("kept whole") ? 0 : 1;
    }
    stop = true;
    for (std::thread& writer : writers) {
        writer.join();
    }
    programLog->flush();
    for (Log& log : logs) {
        SCOPED_TRACE(log.name);
        EXPECT_GT(log.emptied, 0) << "the log was never emptied";
        const std::string all = log.sent + readFile(root.file(log.devicePath));
        for (int n = 0; n < log.written; ++n) {
            ASSERT_NE(all.find("line-" + std::to_string(n) + "\n"), std::string::npos)
                << "line " << n << " of " << log.written << " lost; emptied " << log.emptied << " times";
        }
    }
}

// A writer that stopped in the middle of a line holds its log: the handler, once it has sent the
// log, waits for it a bounded time, then keeps the log whole and goes on.
TEST_F(FileToCloudHandlerTest, AWriterStoppedMidLineKeepsItsLogWhole) {
    const std::string path = root.file("/Kelvane/log/HAL.log");
    ASSERT_TRUE(writeFile(path, "a line, then half of one"));
    const int writer = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(Kelvane::lockLogForAppending(writer));
    LogCapture log;
    Kelvane::FileInfoType file = request(0, "/Kelvane/log/HAL.log");
    onFileToCloud(context, file);
    ::close(writer);
    ASSERT_EQ(uploader.uploads.size(), 1u);
    EXPECT_EQ(sentText(uploader.uploads[0].json), "a line, then half of one");
    EXPECT_EQ(readFile(path), "a line, then half of one");
    EXPECT_TRUE(log.contains("[warning] Log file " + path + " sent but kept whole: its writers kept it busy"))
        << log.text();
}

// Between the handler's look at the file and the read, a folder on the way is swapped for a link
// to where a file of the same name lies, or another log is put under the name: the file looked at
// is the one sent and the one deleted, the other file is neither read nor deleted.
TEST_F(FileToCloudHandlerTest, WhatWasLookedAtIsWhatIsSentAndDeleted) {
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log/test")), 0);
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/system")), 0);
    const auto move = [this](const std::string& from, const std::string& to) {
        ASSERT_EQ(::rename(root.file(from).c_str(), root.file(to).c_str()), 0);
    };
    struct Case {
        const char* name;
        std::string devicePath;
        std::function<void()> change;
        std::string other;      // the file of the same name the change brings in
        std::string sentNowAt;  // where the file sent lies after the change
        bool deleted;           // whether the file sent was deleted
    };
    const Case cases[] = {
        {"the log's folder swapped for a link", "/Kelvane/log/test/ModuleTest.2.log",
         [&] {
             move("/Kelvane/log/test", "/Kelvane/log/test.old");
             ASSERT_EQ(
                 ::symlink(root.file("/Kelvane/system").c_str(), root.file("/Kelvane/log/test").c_str()), 0);
         },
         "/Kelvane/system/ModuleTest.2.log", "/Kelvane/log/test.old/ModuleTest.2.log", true},
        {"another log put under the name", "/Kelvane/log/HAL.2.log",
         [&] {
             move("/Kelvane/log/HAL.2.log", "/Kelvane/log/HAL.3.log");
             ASSERT_TRUE(writeFile(root.file("/Kelvane/log/HAL.2.log"), "SYSTEM COPY"));
         },
         "/Kelvane/log/HAL.2.log", "/Kelvane/log/HAL.3.log", false},
    };
    ASSERT_TRUE(writeFile(root.file("/Kelvane/system/ModuleTest.2.log"), "SYSTEM COPY"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(writeFile(root.file(c.devicePath), "checked"));
        uploader.uploads.clear();
        UploadWithSeams seams(uploader, c.change, [] {});
        BusHandlerContext seamed{context.publish, seams, keepalive, sampler};
        LogCapture log;
        Kelvane::FileInfoType file = request(0, c.devicePath);
        onFileToCloud(seamed, file);
        ASSERT_EQ(uploader.uploads.size(), 1u);
        EXPECT_NE(uploader.uploads[0].json.find(R"("Logs":"Y2hlY2tlZA==")"), std::string::npos)
            << uploader.uploads[0].json;
        EXPECT_EQ(readFile(root.file(c.other)), "SYSTEM COPY");
        EXPECT_EQ(::access(root.file(c.sentNowAt).c_str(), F_OK) != 0, c.deleted);
        if (!c.deleted) {
            EXPECT_TRUE(log.contains("sent but not deleted: another file under the name")) << log.text();
        }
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
        // Another name of the configuration, made in the log folder under a log's name: sending
        // it would hand the cloud the configuration, emptying it would wipe it.
        {"a hard link to a file outside",
         [](const std::string& d) {
             writeFile(d + "/../settings.json", "kept");
             ::link((d + "/../settings.json").c_str(), (d + "/EipGateway.log").c_str());
             return std::string("/Kelvane/log/EipGateway.log");
         },
         "a hard link (the file has another name)"},
        {"a hard link under a rotation's name",
         [](const std::string& d) {
             ::link((d + "/../settings.json").c_str(), (d + "/EipGateway.2.log").c_str());
             return std::string("/Kelvane/log/EipGateway.2.log");
         },
         "a hard link (the file has another name)"},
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
    EXPECT_EQ(readFile(root.file("/Kelvane/settings.json")), "kept");
    EXPECT_EQ(readFile(logDir + "/EipGateway.2.log"), "kept");
    EXPECT_EQ(readFile(logDir + "/Virn.log"), "kept");
}

// The program's own log through the real upload client and the program's own rotating logger,
// while another thread logs: whatever the cloud answers and whatever the logger does meanwhile,
// every line logged is on disk or was taken by the cloud, and the file the logger writes to is
// never deleted under it.
class FileToCloudOfTheProgramsLog : public WebInterfaceTest {
  protected:
    void SetUp() override {
        WebInterfaceTest::SetUp();
        mSavedLogger = KelvaneErrorLog::gRotatingLogger;
        KelvaneErrorLog::initLogger("Virn");
        ASSERT_TRUE(KelvaneErrorLog::gRotatingLogger);
    }
    void TearDown() override {
        spdlog::drop("Virn");
        KelvaneErrorLog::gRotatingLogger = mSavedLogger;
        WebInterfaceTest::TearDown();
    }

    // Logs `count` lines "<tag>-<n>" (of `width` characters or more) from another thread and
    // waits until the last one is on disk.
    void logFromAnotherThread(const std::string& tag, int count, size_t width = 0) {
        std::thread writer([&] {
            const std::string padding(width, '.');
            for (int i = 0; i < count; ++i) {
                KLOG_INFO("{}{}-{}", padding, tag, i);
            }
            KelvaneErrorLog::gRotatingLogger->flush();
        });
        writer.join();
        const std::string last = tag + "-" + std::to_string(count - 1) + "\n";
        EXPECT_TRUE(
            Kelvane::test::waitUntil([&] { return onDisk().find(last) != std::string::npos; }, 5000ms))
            << "line " << last << " never reached the disk";
    }

    // Every log file of the program, current and rotated.
    std::string onDisk() const {
        std::string all;
        for (const char* name : {"Virn.log", "Virn.1.log", "Virn.2.log"}) {
            all += readFile(mRoot.file(std::string("/Kelvane/log/") + name));
        }
        return all;
    }

    std::string sentLog() const {
        const std::vector<CloudRequest> posts = mPeer.requestsTo("/json/direct");
        if (posts.empty()) {
            return "";
        }
        cJSON* envelope = cJSON_Parse(posts.back().body.c_str());
        const cJSON* logs = cJSON_GetObjectItem(
            cJSON_GetObjectItem(cJSON_GetObjectItem(envelope, "Body"), "DeviceLogsBody_v1"), "Logs");
        const std::string text = cJSON_IsString(logs) ? logs->valuestring : "";
        cJSON_Delete(envelope);
        std::string decoded(text.size(), '\0');
        const int n = KelvaneVIRN::DecodeFromBase64(text.data(), static_cast<int>(text.size()),
                                                    reinterpret_cast<unsigned char*>(decoded.data()),
                                                    static_cast<int>(decoded.size()));
        decoded.resize(n > 0 ? static_cast<size_t>(n) : 0);
        return decoded;
    }

    static ino_t inodeOf(const std::string& path) {
        struct stat info {};
        return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
    }

    std::shared_ptr<spdlog::logger> mSavedLogger;
};

TEST_F(FileToCloudOfTheProgramsLog, EveryLineLoggedIsOnDiskOrTakenByTheCloud) {
    enum class Cloud { Takes, Answers500, Unreachable };
    struct Case {
        const char* name;
        const char* devicePath;
        Cloud cloud;
        int duringLines;     // logged while the upload is in flight
        size_t duringWidth;  // long enough, they rotate the log
        bool sentLinesStay;  // the lines sent are still on disk afterwards
        bool nameLeft;       // the name requested still leads to a file
    };
    const Case cases[] = {
        {"Virn.log taken, lines logged after it", "/Kelvane/log/Virn.log", Cloud::Takes, 0, 0, false, true},
        {"Virn.log taken, lines logged during and after it", "/Kelvane/log/Virn.log", Cloud::Takes, 100, 0,
         true, true},
        {"a rotation during the upload", "/Kelvane/log/Virn.log", Cloud::Takes, 1100, 1000, true, true},
        {"the cloud answering 500", "/Kelvane/log/Virn.log", Cloud::Answers500, 0, 0, true, true},
        {"the cloud unreachable", "/Kelvane/log/Virn.log", Cloud::Unreachable, 0, 0, true, true},
        {"a rotation taken", "/Kelvane/log/Virn.1.log", Cloud::Takes, 0, 0, false, false},
    };
    for (size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        SCOPED_TRACE(c.name);
        // The log goes on from case to case: each case's lines carry its own number.
        const std::string tag = "case" + std::to_string(index) + "-";
        for (const char* name : {"Virn.1.log", "Virn.2.log"}) {
            ::unlink(mRoot.file(std::string("/Kelvane/log/") + name).c_str());
        }
        mPeer.clearRequests();
        const std::string path = mRoot.file(c.devicePath);
        std::vector<std::string> requested;  // lines of the file asked for
        if (std::string(c.devicePath) == "/Kelvane/log/Virn.1.log") {
            ASSERT_TRUE(writeFile(path, tag + "rotated-0\n"));
            requested = {tag + "rotated-0\n"};
        } else {
            logFromAnotherThread(tag + "before", 20);
            requested = {tag + "before-0\n", tag + "before-19\n"};
        }
        const ino_t current = inodeOf(mRoot.file("/Kelvane/log/Virn.log"));

        KelvaneWebInterface web = c.cloud == Cloud::Unreachable
                                      ? KelvaneWebInterface("http://127.0.0.1:1", "SN-1", "dev", "secret", 0)
                                      : client();
        mPeer.clearReply("/json/direct");
        if (c.cloud == Cloud::Answers500) {
            mPeer.setReply("/json/direct", CloudReply{500, "", false, false});
        }
        CloudUploaderFor<KelvaneWebInterface> real(web);
        UploadWithSeams uploader(
            real, [] {},
            [&] {
                if (c.duringLines > 0) {
                    logFromAnotherThread(tag + "during", c.duringLines, c.duringWidth);
                }
            });
        RecordingKeepAlive keepalive;
        Sampler sampler(&uploader, &keepalive, mRoot.file("/Kelvane/virn_accumulator.nv"));
        BusHandlerContext context{[](const std::string&, Kelvane::KelvaneDataTypeBase&) { return 0; },
                                  uploader, keepalive, sampler};
        Kelvane::FileInfoType file;
        file.set_typeEnum(0);
        file.set_fileName(c.devicePath + 13);
        file.set_filePath(c.devicePath);
        onFileToCloud(context, file);
        logFromAnotherThread(tag + "after", 100);

        const std::string disk = onDisk();
        const std::string sent = sentLog();
        EXPECT_EQ(disk.find('\0'), std::string::npos) << "a writer wrote past the end of the emptied log";
        for (const std::string& line : requested) {
            EXPECT_EQ(disk.find(line) != std::string::npos, c.sentLinesStay) << line;
            if (!c.sentLinesStay) {
                EXPECT_NE(sent.find(line), std::string::npos) << line << " neither sent nor on disk";
            }
        }
        for (int i = 0; i < c.duringLines; ++i) {
            ASSERT_NE(disk.find(tag + "during-" + std::to_string(i) + "\n"), std::string::npos) << i;
        }
        for (int i = 0; i < 100; ++i) {
            ASSERT_NE(disk.find(tag + "after-" + std::to_string(i) + "\n"), std::string::npos) << i;
        }
        EXPECT_EQ(::access(path.c_str(), F_OK) == 0, c.nameLeft);
        if (c.cloud != Cloud::Takes) {
            EXPECT_NE(disk.find("[error], Log file " + path + " not taken by the cloud"), std::string::npos);
        }
        if (c.duringWidth == 0 && std::string(c.devicePath) == "/Kelvane/log/Virn.log") {
            EXPECT_EQ(inodeOf(path), current) << "the logger's file was replaced";
        }
    }
}

}  // namespace
