#include "DynamicFileInterface.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "TempDir.h"

namespace {

using Kelvane::DynamicFileInterface;
using Kelvane::test::TempDir;
using namespace std::chrono_literals;

// Reads one text from the pipe: up to and including the first newline. Readers of a pipe
// take turns: the pause gives the listener time to close the previous round.
std::string readText(const std::string& path) {
    std::this_thread::sleep_for(20ms);
    int fd = ::open(path.c_str(), O_RDONLY);
    std::string text;
    char c;
    while (fd >= 0 && ::read(fd, &c, 1) == 1) {
        text.push_back(c);
        if (c == '\n') {
            break;
        }
    }
    ::close(fd);
    return text;
}

TEST(DynamicFileInterface, EveryReaderGetsAFreshTextAndCloseReturnsPromptly) {
    TempDir dir;
    const std::string path = dir.file("status");
    std::atomic<int> calls{0};
    DynamicFileInterface file(path, [&](int fd) {
        std::string text = "call " + std::to_string(++calls);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    });
    ASSERT_EQ(file.Open(), 0);
    // Each reader gets one fresh text. (A reader slow to let go of the pipe may cost the
    // handler a call nobody reads, so only the order of the numbers is fixed.)
    std::smatch first, second;
    std::string one = readText(path), two = readText(path);
    ASSERT_TRUE(std::regex_match(one, first, std::regex("call (\\d+)\n"))) << one;
    ASSERT_TRUE(std::regex_match(two, second, std::regex("call (\\d+)\n"))) << two;
    EXPECT_LT(std::stoi(first[1]), std::stoi(second[1]));
    file.setHandlerFunction([](int fd) { ASSERT_EQ(::write(fd, "new", 3), 3); });
    EXPECT_EQ(readText(path), "new\n");

    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(file.Close(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the pipe is removed";
}

TEST(DynamicFileInterface, ExistingPipeIsTakenOverAnythingElseIsLeftAlone) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    DynamicFileInterface onPipe(fifo, [](int fd) { ASSERT_EQ(::write(fd, "ok", 2), 2); });
    ASSERT_EQ(onPipe.Open(), 0);
    EXPECT_EQ(readText(fifo), "ok\n");
    EXPECT_EQ(onPipe.Close(), 0);

    const std::string regular = dir.file("regular");
    ASSERT_TRUE(Kelvane::test::writeFile(regular, "keep"));
    DynamicFileInterface onFile(regular, [](int fd) { ASSERT_EQ(::write(fd, "overwritten", 11), 11); });
    testing::internal::CaptureStdout();
    EXPECT_EQ(onFile.Open(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR[17]: File exists\n");
    EXPECT_EQ(onFile.Close(), -1);
    EXPECT_EQ(Kelvane::test::readFile(regular), "keep");
}

}  // namespace
