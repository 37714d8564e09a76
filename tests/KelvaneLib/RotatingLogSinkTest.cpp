#include <fcntl.h>
#include <gtest/gtest.h>
#include <spdlog/logger.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "LogAppendLock.h"
#include "RotatingLogSink.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::TempDir;

// Every open of the process fails with EMFILE while it lives: to the sink, as a card with no
// inode left, for the file a rotation creates.
class NoNewFiles {
  public:
    NoNewFiles() {
        ::getrlimit(RLIMIT_NOFILE, &mSaved);
        struct rlimit none = mSaved;
        none.rlim_cur = 0;
        ::setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoNewFiles() { ::setrlimit(RLIMIT_NOFILE, &mSaved); }
    NoNewFiles(const NoNewFiles&) = delete;
    NoNewFiles& operator=(const NoNewFiles&) = delete;

  private:
    struct rlimit mSaved {};
};

// A rotation renames the log away, then cannot create the new file: the log goes on in a new
// file once files can be created again, and says how many records found none.
TEST(RotatingLogSink, ARotationThatCannotCreateItsFileIsNotTheLogsEnd) {
    TempDir dir;
    const std::string path = dir.file("Sink.log");
    auto sink = std::make_shared<Kelvane::RotatingLogSink>(path, 1000, 2);
    spdlog::logger log("Sink", sink);
    log.set_pattern("%v");
    const std::string record(100, 'r');
    for (int i = 0; i < 2; ++i) {
        log.info("{}", record);
    }
    log.flush();
    // The sanitizers check a virtual call the first time they meet it through a pipe, which the
    // fault below would refuse: each path the lost records take has run before it.
    log.info("{}", std::string(300, 'w'));
    const spdlog::spdlog_ex failedOpen("warm-up", EMFILE);  // the text of the failed open's error
    EXPECT_NE(std::string(failedOpen.what()).find("warm-up"), std::string::npos);
    EXPECT_EQ(spdlog::sinks::rotating_file_sink_st::calc_filename(path, 1), dir.file("Sink.1.log"));
    std::make_unique<spdlog::sinks::rotating_file_sink_st>(dir.file("Other.log"), 1000, 2).reset();
    {
        NoNewFiles full;
        log.info("first lost {}", std::string(500, 'l'));  // passes 1000 bytes: a rotation
        log.info("second lost");
    }
    log.warn("back");
    log.flush();
    const std::string text = readFile(path);
    EXPECT_NE(text.find("back"), std::string::npos) << text;
    EXPECT_NE(text.find("2 log records lost while the log file could not be opened"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("first lost"), std::string::npos) << text;
    EXPECT_EQ(text.find("second lost"), std::string::npos) << text;
    EXPECT_NE(readFile(dir.file("Sink.1.log")).find(record), std::string::npos)
        << "the rotation took the old file";
}

// The cloud handler empties a log in place under an exclusive lock. A record that comes while it
// holds the lock is written after the emptying, not cut off by it; and a handler that stops with
// the lock held keeps the record waiting only briefly.
TEST(RotatingLogSink, ARecordWaitsForAnEmptyingButNotForAStoppedOne) {
    using namespace std::chrono_literals;
    TempDir dir;
    const std::string path = dir.file("Sink.log");
    spdlog::logger logger("sink", std::make_shared<Kelvane::RotatingLogSink>(path, 1 << 20, 2));
    logger.set_pattern("%v");
    logger.flush_on(spdlog::level::info);
    logger.info("sent");
    const int handler = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(handler, 0);

    ASSERT_TRUE(Kelvane::lockLogForEmptying(handler, 0ms));
    std::thread writer([&] { logger.info("during the emptying"); });
    std::this_thread::sleep_for(30ms);
    ASSERT_EQ(::ftruncate(handler, 0), 0);
    Kelvane::unlockLog(handler);
    writer.join();
    EXPECT_EQ(readFile(path), "during the emptying\n");

    ASSERT_TRUE(Kelvane::lockLogForEmptying(handler, 0ms));
    const auto start = std::chrono::steady_clock::now();
    logger.info("past a stopped handler");
    EXPECT_GE(std::chrono::steady_clock::now() - start, Kelvane::kLogWriterWait);
    EXPECT_EQ(readFile(path), "during the emptying\npast a stopped handler\n");
    ::close(handler);
}

}  // namespace
