#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DurableSync.h"
#include "LogCapture.h"
#include "MessageSerialFile.h"
#include "PowerCut.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::TempDir;
using Kelvane::test::writeFile;

TEST(MessageSerialFileTest, DrawTakesTheNumberAndLeavesTheNext) {
    struct Case {
        const char* name;
        const char* content;  // null: no file
        uint32_t serial;
        const char* after;
        bool logsError;
    } cases[] = {
        {"number", "41", 41, "42", false},
        {"number and newline", "41\n7", 41, "42", false},
        {"missing file", nullptr, 1, "2", false},
        {"empty file", "", 1, "2", false},
        {"not a number", "abc", 1, "2", true},
        {"beyond 32 bits", "4294967296", 1, "2", true},
        {"last serial", "4294967295", 4294967295u, "0", false},
        {"after the last serial", "0", 1, "2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string path = dir.file("messageSerial.txt");
        if (c.content != nullptr) {
            ASSERT_TRUE(writeFile(path, c.content));
        }
        Kelvane::test::LogCapture log;
        EXPECT_EQ(Kelvane::drawMessageSerial(path), c.serial);
        EXPECT_EQ(readFile(path), c.after);
        EXPECT_EQ(log.count("Failed to convert message serial to int") > 0, c.logsError) << log.text();
    }
}

TEST(MessageSerialFileTest, DrawingSeveralTakesThemAllInOneStep) {
    TempDir dir;
    const std::string path = dir.file("messageSerial.txt");
    ASSERT_TRUE(writeFile(path, "41"));
    uint32_t first = 0;
    EXPECT_EQ(Kelvane::drawMessageSerials(path, 2, &first), 0);
    EXPECT_EQ(first, 41u);
    EXPECT_EQ(readFile(path), "43");
    // Two that would run through 0, which means "none" in a record, start again from 1.
    ASSERT_TRUE(writeFile(path, "4294967295"));
    EXPECT_EQ(Kelvane::drawMessageSerials(path, 2, &first), 0);
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(readFile(path), "3");
    ASSERT_TRUE(writeFile(path, "4294967294"));
    EXPECT_EQ(Kelvane::drawMessageSerials(path, 2, &first), 0);
    EXPECT_EQ(first, 4294967294u);
    EXPECT_EQ(readFile(path), "0");
}

// The next serial goes in through a new file renamed over the old one, never by emptying the
// file in place, where a power cut would leave it empty and the serials would start again.
TEST(MessageSerialFileTest, TheCounterIsReplacedNotRewrittenInPlace) {
    TempDir dir;
    const std::string path = dir.file("messageSerial.txt");
    ASSERT_TRUE(writeFile(path, "41"));
    FILE* before = std::fopen(path.c_str(), "r");
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(Kelvane::drawMessageSerial(path), 41u);
    char text[16] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof text - 1, before), 2u);
    std::fclose(before);
    EXPECT_STREQ(text, "41") << "the old file is left whole";
    EXPECT_EQ(readFile(path), "42");
}

// Once a draw has returned, a power cut (every file as at its last sync) never gives the same
// serials out again: the new number and the rename that put it in place are both on the medium.
TEST(MessageSerialFileTest, SerialsDrawnBeforeAPowerCutAreNotDrawnAgain) {
    struct Case {
        const char* name;
        const char* content;  // null: no file yet
        uint32_t draws;       // one at a time, then two together
        uint32_t next;        // the first serial drawn after the cut
    } cases[] = {
        {"a counter file", "41", 3, 46},
        {"the first draw creates the file", nullptr, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("messageSerial.txt");
        if (c.content != nullptr) {
            ASSERT_TRUE(writeFile(path, c.content));
        }
        Kelvane::test::PowerCut power(dir.path());
        for (uint32_t i = 0; i < c.draws; ++i) {
            Kelvane::drawMessageSerial(path);
        }
        uint32_t first = 0;
        Kelvane::drawMessageSerials(path, 2, &first);
        power.cut();
        EXPECT_EQ(Kelvane::drawMessageSerial(path), c.next);
    }
}

// A card with no block or inode free cannot take the replacement's new file, but the counter's
// own block is there: the draw writes the number over the old one, durably.
TEST(MessageSerialFileTest, AFullCardStillMovesTheCounterInPlace) {
    const struct {
        const char* name;
        const char* before;
        uint32_t count;
        uint32_t first;
        const char* after;  // what the file holds
        uint32_t next;      // the serial a reader takes from it
    } cases[] = {
        {"same length", "41", 1, 41, "42\n", 42},
        {"one digit more", "99", 2, 99, "101\n", 101},
        {"shorter, over a longer number", "4294967295", 2, 1, "3\n94967295", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string path = dir.file("messageSerial.txt");
        ASSERT_TRUE(writeFile(path, c.before));
        Kelvane::test::PowerCut power(dir.path());
        Kelvane::setSyncFailure(path + ".tmp", ENOSPC);
        uint32_t first = 0;
        const int result = Kelvane::drawMessageSerials(path, c.count, &first);
        Kelvane::setSyncFailure("", 0);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(first, c.first);
        power.cut();
        EXPECT_EQ(readFile(path), c.after);
        EXPECT_EQ(Kelvane::readMessageSerial(path), c.next);
        EXPECT_EQ(Kelvane::drawMessageSerial(path), c.next) << "nothing handed out twice";
    }
}

// A program takes its serials a block at a time: one durable write per block, the next block
// (of either program, or after a restart) past it. With the card full, the serials go on from
// the block; a counter file that cannot be written at all stops them only at the block's end,
// logged once for the whole run of failures.
TEST(MessageSerialFileTest, SerialsAreReservedInBlocks) {
    TempDir dir;
    const std::string path = dir.file("messageSerial.txt");
    ASSERT_TRUE(writeFile(path, "41"));
    Kelvane::test::PowerCut power(dir.path());
    Kelvane::MessageSerialReservation repository(10);
    Kelvane::MessageSerialReservation connector(10);
    EXPECT_EQ(repository.draw(path), 41u);
    EXPECT_EQ(readFile(path), "51");
    EXPECT_EQ(connector.draw(path), 51u);
    EXPECT_EQ(readFile(path), "61");
    uint32_t first = 0;
    ASSERT_EQ(repository.draw(path, 2, &first), 0);
    EXPECT_EQ(first, 42u);
    EXPECT_EQ(readFile(path), "61") << "drawn from the block, nothing written";
    ASSERT_EQ(repository.draw(path, 8, &first), 0);
    EXPECT_EQ(first, 61u) << "too few left: a new block, the rest of the old one unused";
    EXPECT_EQ(readFile(path), "71");

    // Full card: new files fail, the counter's own block is still there.
    Kelvane::setSyncFailure(path + ".tmp", ENOSPC);
    for (uint32_t serial = 69; serial < 75; ++serial) {
        EXPECT_EQ(repository.draw(path), serial);
    }
    Kelvane::setSyncFailure("", 0);
    power.cut();  // a restart after a power cut starts past every block taken
    Kelvane::MessageSerialReservation restarted(10);
    EXPECT_EQ(restarted.draw(path), 81u);

    // The counter file cannot be written at all.
    Kelvane::test::LogCapture log;
    Kelvane::setSyncFailure(path, ENOSPC);
    std::set<uint32_t> drawn;
    int failures = 0;
    for (int i = 0; i < 20; ++i) {
        if (const std::optional<uint32_t> serial = restarted.draw(path)) {
            drawn.insert(*serial);
        } else {
            ++failures;
        }
    }
    Kelvane::setSyncFailure("", 0);
    EXPECT_EQ(drawn.size(), 9u) << "the rest of the block";
    EXPECT_EQ(failures, 11);
    EXPECT_EQ(log.count("Could not write the message serial file"), 1) << log.text();
    EXPECT_EQ(restarted.draw(path), 91u);
    EXPECT_TRUE(log.contains("written again after 11 failed draws")) << log.text();
}

TEST(MessageSerialFileTest, DefaultFileLiesUnderTheSystemRoot) {
    Kelvane::test::ScopedSystemRoot root;
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane")), 0);
    ASSERT_TRUE(writeFile(root.file("/Kelvane/messageSerial.txt"), "7"));
    EXPECT_EQ(Kelvane::drawMessageSerial(), 7u);
    EXPECT_EQ(Kelvane::drawMessageSerial(), 8u);
    EXPECT_EQ(Kelvane::readMessageSerial(root.file("/Kelvane/messageSerial.txt")), 9u);
}

TEST(MessageSerialFileTest, TwoProcessesNeverDrawTheSameSerial) {
    TempDir dir;
    const std::string path = dir.file("messageSerial.txt");
    constexpr int kDraws = 500;
    std::vector<pid_t> children;
    for (int child = 0; child < 2; ++child) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            FILE* out = std::fopen(dir.file("drawn" + std::to_string(child)).c_str(), "w");
            // One draws one at a time, the other two at a time (as a weld end reserves the
            // number before its own).
            for (int i = 0; i < kDraws && out != nullptr; i += child + 1) {
                if (child == 0) {
                    std::fprintf(out, "%u\n", Kelvane::drawMessageSerial(path).value_or(0));
                } else {
                    uint32_t first = 0;
                    Kelvane::drawMessageSerials(path, 2, &first);
                    std::fprintf(out, "%u\n%u\n", first, first + 1);
                }
            }
            _exit(out != nullptr && std::fclose(out) == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<unsigned long> drawn;
    for (int child = 0; child < 2; ++child) {
        std::string text = readFile(dir.file("drawn" + std::to_string(child)));
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            drawn.insert(std::stoul(text.substr(start, end - start)));
        }
    }
    EXPECT_EQ(drawn.size(), 2u * kDraws);
    EXPECT_EQ(*drawn.begin(), 1u);
    EXPECT_EQ(*drawn.rbegin(), 2u * kDraws);
    EXPECT_EQ(readFile(path), std::to_string(2 * kDraws + 1));
}

// What a device meets after power cuts: temporary files cut replacements left (named as this
// process names its own under the earlier scheme: a boot in the same order gives the same PID), a
// medium that fails the sync (full), a counter file that cannot be read, each for a stretch of
// 1,000 draws with a power cut among them. A draw either moves the counter on the medium or fails
// to its caller: no serial is handed out twice, none skipped.
TEST(MessageSerialFileTest, ADrawMovesTheCounterDurablyOrFailsToTheCaller) {
    TempDir dir;
    const std::string path = dir.file("messageSerial.txt");
    ASSERT_TRUE(writeFile(path, "500"));
    for (int n = 0; n < 10; ++n) {
        ASSERT_TRUE(writeFile(path + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(n), "3"));
    }
    const bool root = ::geteuid() == 0;  // reads every file
    struct Stretch {
        const char* fault;
        int from, until;  // the draws it is on for
        std::function<void()> begin, end;
    };
    const Stretch stretches[] = {
        {"a full medium", 200, 300, [&] { Kelvane::setSyncFailure(path, ENOSPC); },
         [] { Kelvane::setSyncFailure("", 0); }},
        {"an unreadable counter file", 500, 600, [&] { ASSERT_EQ(::chmod(path.c_str(), root ? 0644 : 0), 0); },
         [&] { ASSERT_EQ(::chmod(path.c_str(), 0644), 0); }},
    };
    Kelvane::test::PowerCut power(dir.path());
    std::set<uint32_t> handedOut;
    std::map<std::string, int> failures;
    for (int i = 0; i < 1000; ++i) {
        const Stretch* during = nullptr;
        for (const Stretch& stretch : stretches) {
            if (i == stretch.from) {
                stretch.begin();
            }
            if (i == stretch.until) {
                stretch.end();
            }
            during = i >= stretch.from && i < stretch.until ? &stretch : during;
        }
        const std::optional<uint32_t> serial = Kelvane::drawMessageSerial(path);
        if (!serial) {
            ++failures[during != nullptr ? during->fault : "no fault"];
        } else {
            EXPECT_TRUE(handedOut.insert(*serial).second) << "serial " << *serial << " handed out twice";
        }
        if (i == 350 || i == 700) {
            power.cut();
        }
    }
    Kelvane::setSyncFailure("", 0);
    EXPECT_EQ(failures["no fault"], 0);
    EXPECT_EQ(failures["a full medium"], 100) << "the fault reaches the caller";
    if (!root) {
        EXPECT_EQ(failures["an unreadable counter file"], 100) << "the fault reaches the caller";
    }
    EXPECT_EQ(readFile(path), std::to_string(500 + handedOut.size())) << "no serial skipped either";
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
    }
}

}  // namespace
