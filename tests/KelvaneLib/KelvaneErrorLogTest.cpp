#include "KelvaneErrorLog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <thread>

#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
namespace fs = std::filesystem;

// Waits (bounded) until the file holds a line matching the pattern. The default is generous: the
// worker thread shares the machine with parallel test runs.
bool waitForLine(const std::string& path, const std::regex& pattern, int tenthsOfSeconds = 150) {
    for (int i = 0; i < tenthsOfSeconds * 10; ++i) {
        std::string text = readFile(path);
        if (std::regex_search(text, pattern)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(KelvaneErrorLog, BeforeInitAnErrorPrintsTheFallbackLine) {
    KelvaneErrorLog::gRotatingLogger.reset();
    testing::internal::CaptureStdout();
    KLOG_ERROR("lost message {}", 42);
    int line = __LINE__ - 1;
    KLOG_CRITICAL("also lost");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Rotating logger is nullptr - level: 3 - logged at KelvaneErrorLogTest.cpp:" +
                       std::to_string(line) + "\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Rotating logger is nullptr - level: 4 - "), std::string::npos);
    EXPECT_EQ(out.find("lost message"), std::string::npos);
}

TEST(KelvaneErrorLog, WarningReachesTheFileAtOnceInThePattern) {
    ScopedSystemRoot root;
    KelvaneErrorLog::initLogger("Repo");
    ASSERT_TRUE(KelvaneErrorLog::gRotatingLogger);
    KLOG_WARN("disk {} is {}% full", "sd", 93);
    std::regex line(R"(^\[\d\d/\d\d/\d\d \d\d:\d\d:\d\d\.\d{3}\],\[Repo\],\[warning\], disk sd is 93% full$)",
                    std::regex::multiline);
    // Well inside the 5 s periodic flush, so only the flush on a warning can put it there.
    EXPECT_TRUE(waitForLine(root.file("/Kelvane/log/Repo.log"), line, 30));
    // The directory must be searchable, or nothing below it can be opened.
    EXPECT_NE(fs::status(root.file("/Kelvane/log")).permissions() & fs::perms::owner_exec, fs::perms::none);
    KelvaneErrorLog::dropLogger("Repo");
    KelvaneErrorLog::gRotatingLogger.reset();
}

TEST(KelvaneErrorLog, RotationKeepsAtMostFiveOldFiles) {
    ScopedSystemRoot root;
    KelvaneErrorLog::initLogger("Rot");
    ASSERT_TRUE(KelvaneErrorLog::gRotatingLogger);
    std::string payload(1000, 'x');
    for (int i = 0; i < 6000; ++i) {  // about 6 MB
        KLOG_INFO("{} {}", i, payload);
    }
    // Records are written in order by the worker: once the last one is in the file, every
    // rotation before it has happened.
    KLOG_WARN("last record");
    ASSERT_TRUE(waitForLine(root.file("/Kelvane/log/Rot.log"), std::regex("last record")));

    int files = 0;
    for (const auto& entry : fs::directory_iterator(root.file("/Kelvane/log"))) {
        ++files;
        EXPECT_LE(fs::file_size(entry.path()), 1024000u + 2048u) << entry.path();
        EXPECT_EQ(entry.path().filename().string().rfind("Rot", 0), 0u) << entry.path();
    }
    EXPECT_EQ(files, 6);
    EXPECT_TRUE(fs::exists(root.file("/Kelvane/log/Rot.5.log")));
    KelvaneErrorLog::dropLogger("Rot");
    KelvaneErrorLog::gRotatingLogger.reset();
}

TEST(KelvaneErrorLog, UnusableRootLeavesTheLoggerNullWithoutThrowing) {
    ScopedSystemRoot root;
    // A regular file where the Kelvane directory should be: nothing can be created below it.
    ASSERT_TRUE(Kelvane::test::writeFile(root.file("/Kelvane"), "not a directory"));
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(KelvaneErrorLog::initLogger("Broken"));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(KelvaneErrorLog::gRotatingLogger);
    EXPECT_NE(err.find("Broken"), std::string::npos);
}

TEST(KelvaneErrorLog, SecondInitOfTheSameNameReplacesTheFirst) {
    ScopedSystemRoot root;
    KelvaneErrorLog::initLogger("Twice");
    auto first = KelvaneErrorLog::gRotatingLogger;
    EXPECT_NO_THROW(KelvaneErrorLog::initLogger("Twice"));
    ASSERT_TRUE(KelvaneErrorLog::gRotatingLogger);
    EXPECT_NE(first, KelvaneErrorLog::gRotatingLogger);
    KLOG_ERROR("after the second init");
    EXPECT_TRUE(waitForLine(root.file("/Kelvane/log/Twice.log"), std::regex("after the second init")));
    KelvaneErrorLog::dropLogger("Twice");
    KelvaneErrorLog::gRotatingLogger.reset();
}

}  // namespace
