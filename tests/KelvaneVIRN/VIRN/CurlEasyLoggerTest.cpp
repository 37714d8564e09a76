// The trace log of cloud POSTs: file rotation, section labels, console copy, hex listing, and
// that no secret reaches a trace file or the console.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "AuthenticationCredentials.h"
#include "CurlEasyLogger.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;
using KelvaneVIRN::CurlEasyLogger;

std::string traceFile(int number) {
    return Kelvane::systemPath("/Kelvane/log/CurlEasy.log.") + std::to_string(number);
}

// Calls the logger as curl's debug callback would. `data` is taken by value because the callback
// wants a pointer to writable chars.
void trace(curl_infotype type, std::string data) {
    CurlEasyLogger::Trace(nullptr, type, data.data(), data.size(), nullptr);
}

class CurlEasyLoggerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory has to exist before the first trace, since the logger opens its files in
        // it by name.
        ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/Kelvane/log")), 0);
        // The logger's state is process-wide: bring it back to file 0 and a label no test uses.
        for (int i = 0; i <= 11 && CurlEasyLogger::GetDebugFileName() != traceFile(0); ++i) {
            CurlEasyLogger::GoToNextLogFile();
        }
        ASSERT_EQ(CurlEasyLogger::GetDebugFileName(), traceFile(0));
        FILE* sink = std::fopen("/dev/null", "w");
        ASSERT_NE(sink, nullptr);
        // The label passed to Dump() is remembered as the current section. With "reset" in its
        // place, the first trace of a test counts as a change and gets its label; /dev/null keeps
        // this call out of the trace files.
        CurlEasyLogger::Dump("reset", sink, nullptr, 0);
        std::fclose(sink);
        CurlEasyLogger::EnableConsoleReporting(false);
        CurlEasyLogger::EnableBinaryDataReporting(false);
        CurlEasyLogger::EnableLogfileReporting(true);
    }
    // The switches outlive the fixture object, so they are put back even when a test stopped at a
    // failed ASSERT.
    void TearDown() override {
        CurlEasyLogger::EnableConsoleReporting(false);
        CurlEasyLogger::EnableBinaryDataReporting(false);
        CurlEasyLogger::EnableLogfileReporting(true);
    }

    ScopedSystemRoot mRoot;
};

TEST_F(CurlEasyLoggerTest, ElevenPostsBringTheNumberBackToZeroAndEmptyIt) {
    // File 0 keeps its earlier content while the number goes from 1 to 10. Only the eleventh step
    // comes back to it and empties it.
    ASSERT_TRUE(writeFile(traceFile(0), "trace of an earlier start\n"));
    for (int i = 1; i <= 10; ++i) {
        ASSERT_TRUE(writeFile(traceFile(i), "old\n"));
        CurlEasyLogger::GoToNextLogFile();
        EXPECT_EQ(CurlEasyLogger::GetDebugFileName(), traceFile(i));
        struct stat st;
        // Emptying means that the file is gone: stat() has to fail, and a file cut to zero length
        // would not pass.
        EXPECT_NE(::stat(traceFile(i).c_str(), &st), 0) << "file " << i << " was not emptied";
    }
    EXPECT_EQ(readFile(traceFile(0)), "trace of an earlier start\n");
    CurlEasyLogger::GoToNextLogFile();
    EXPECT_EQ(CurlEasyLogger::GetDebugFileName(), traceFile(0));
    struct stat st;
    EXPECT_NE(::stat(traceFile(0).c_str(), &st), 0);

    // With file reporting off the number stays.
    CurlEasyLogger::EnableLogfileReporting(false);
    CurlEasyLogger::GoToNextLogFile();
    EXPECT_EQ(CurlEasyLogger::GetDebugFileName(), traceFile(0));
}

TEST_F(CurlEasyLoggerTest, LabelsEachChangeOfSection) {
    trace(CURLINFO_TEXT, "Connected\n");
    trace(CURLINFO_HEADER_OUT, "POST / HTTP/1.1\r\n");
    trace(CURLINFO_DATA_OUT, "{\"a\":1}");
    // Going back to a kind seen before is a change too, so the header label appears a second time.
    trace(CURLINFO_HEADER_OUT, "Host: x\r\n");
    trace(CURLINFO_DATA_OUT, "{\"b\":2}");
    trace(CURLINFO_HEADER_IN, "HTTP/1.1 200 OK\r\n");
    trace(CURLINFO_DATA_IN, "first ");
    // The same kind twice in a row continues the section: "first " and "second" join under one
    // label.
    trace(CURLINFO_DATA_IN, "second");
    trace(CURLINFO_SSL_DATA_IN, "\x17\x03");
    trace(CURLINFO_SSL_DATA_OUT, "\x15");
    // CURLINFO_END is no section, so neither a label nor the data may appear.
    trace(CURLINFO_END, "never written");
    EXPECT_EQ(readFile(traceFile(0)),
              "\n== Info\nConnected\n"
              "=> Send header\nPOST / HTTP/1.1\r\n"
              "=> Send data\n{\"a\":1}"
              "=> Send header\nHost: x\r\n"
              "=> Send data\n{\"b\":2}"
              "<= Recv header\nHTTP/1.1 200 OK\r\n"
              "<= Recv data\nfirst second"
              "<= Recv SSL data\n\x17\x03"
              "=> Send SSL data\n\x15");
}

TEST_F(CurlEasyLoggerTest, ConsoleCopyCarriesNoLabels) {
    CurlEasyLogger::EnableConsoleReporting(true);
    testing::internal::CaptureStdout();
    trace(CURLINFO_HEADER_OUT, "POST / HTTP/1.1\r\n");
    trace(CURLINFO_DATA_OUT, "body");
    std::string console = testing::internal::GetCapturedStdout();
    // The console gets the bare data while the file keeps the labels, so the two expected texts
    // differ.
    EXPECT_EQ(console, "POST / HTTP/1.1\r\nbody");
    EXPECT_EQ(readFile(traceFile(0)), "=> Send header\nPOST / HTTP/1.1\r\n=> Send data\nbody");
}

TEST_F(CurlEasyLoggerTest, UnopenableFileIsReportedAndTheConsoleStillGetsItsCopy) {
    // Without its directory the file cannot be created, whatever rights the test runs with.
    // rmdir() works here because nothing has been traced yet and the directory is empty.
    ASSERT_EQ(::rmdir(mRoot.file("/Kelvane/log").c_str()), 0);
    CurlEasyLogger::EnableConsoleReporting(true);
    testing::internal::CaptureStdout();
    trace(CURLINFO_DATA_IN, "reply");
    // When the file cannot be opened, the console text does carry the label, unlike the copy made
    // beside a working file.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "--------> failed opening " + traceFile(0) + " <-------\n<= Recv data\nreply");
}

TEST_F(CurlEasyLoggerTest, HexListingShowsSixteenBytesARow) {
    CurlEasyLogger::EnableBinaryDataReporting(true);
    // Seventeen bytes fill one row and start a second. The values lie on both sides of the
    // printable range: 0x1f shows as '.' and 0x20 as itself; at the upper end 0x7f is still
    // written as it is and 0x80 becomes '.'.
    const unsigned char bytes[17] = {0x00, 0x1f, 0x20, 'A', 'z', 0x7e, 0x7f, 0x80, 0xff,
                                     '0',  '1',  '2',  '3', '4', '5',  '6',  '7'};
    char* text = nullptr;
    size_t size = 0;
    FILE* stream = ::open_memstream(&text, &size);
    ASSERT_NE(stream, nullptr);
    CurlEasyLogger::Dump("=> Send data", stream, bytes, sizeof(bytes));
    // A length of zero adds no row.
    CurlEasyLogger::Dump("=> Send data", stream, bytes, 0);
    // open_memstream sets `text` and `size` reliably only after a flush or close, so the stream is
    // closed before they are read. The buffer then belongs to the caller, who frees it.
    std::fclose(stream);
    std::string listing(text, size);
    std::free(text);
    // The offset is hexadecimal, so the second row starts at 0010. Its missing bytes are filled
    // with blanks to keep the text column in line, and the label does not appear in this mode.
    EXPECT_EQ(listing,
              "0000: 00 1f 20 41 7a 7e 7f 80 ff 30 31 32 33 34 35 36 .. Az~\x7f..0123456\n"
              "0010: 37                                              7\n");
}

TEST_F(CurlEasyLoggerTest, NoSecretReachesAFileOrTheConsole) {
    KelvaneVIRN::AuthenticationCredentials credentials("SN-4711");
    ASSERT_EQ(credentials.Sign("identity-key"), 0);
    cJSON* json = credentials.Encode();
    char* body = cJSON_Print(json);
    cJSON_Delete(json);
    std::string registration = body;
    cJSON_free(body);
    // Makes sure the password really is in the posted text; otherwise its absence from the trace
    // would prove nothing.
    ASSERT_NE(registration.find(credentials.password), std::string::npos);

    // A trace file left by an older version with a wider mode.
    ASSERT_TRUE(writeFile(traceFile(0), ""));
    ASSERT_EQ(::chmod(traceFile(0).c_str(), 0644), 0);

    CurlEasyLogger::EnableConsoleReporting(true);
    testing::internal::CaptureStdout();
    trace(CURLINFO_HEADER_OUT, "POST /register HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n");
    trace(CURLINFO_DATA_OUT, registration);
    // Moves on to file 1, so that both a file that was already there and one the logger creates
    // are checked for content and mode.
    CurlEasyLogger::GoToNextLogFile();
    // Header names are case-insensitive in HTTP, so the lower-case spelling has to be masked as
    // well.
    trace(CURLINFO_HEADER_OUT, "POST /data HTTP/1.1\r\nauthorization: Basic dXNlcjpwYXNz\r\n\r\n");
    std::string console = testing::internal::GetCapturedStdout();

    for (const std::string& text : {readFile(traceFile(0)), readFile(traceFile(1)), console}) {
        EXPECT_EQ(text.find("dXNlcjpwYXNz"), std::string::npos) << text;
        EXPECT_EQ(text.find(credentials.password), std::string::npos) << text;
        // The masked header must be present, so a trace that wrote nothing at all does not pass.
        EXPECT_NE(text.find("Basic ****"), std::string::npos) << text;
    }
    // The registration code stays readable: the password is taken out of the body, not the whole
    // body out of the trace.
    EXPECT_NE(readFile(traceFile(0)).find(credentials.registrationCode), std::string::npos);
    for (int number : {0, 1}) {
        struct stat st;
        ASSERT_EQ(::stat(traceFile(number).c_str(), &st), 0);
        // The logger has to narrow file 0 from 0644 as well as create file 1 with 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "file " << number;
    }
}

// Runs `work(thread)` on several threads at once.
template <typename Work>
void runConcurrently(int threadCount, Work work) {
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        threads.emplace_back(work, t);
    }
    for (auto& thread : threads) {
        // Each thread has to be joined before the vector is destroyed, since destroying a joinable
        // std::thread ends the program.
        thread.join();
    }
}

size_t countOf(const std::string& text, char c) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), c));
}

TEST_F(CurlEasyLoggerTest, ConcurrentPostsLoseNoSection) {
    constexpr int kThreads = 4;
    constexpr int kSections = 200;
    runConcurrently(kThreads, [](int) {
        for (int i = 0; i < kSections; ++i) {
            // Alternating the direction forces frequent label changes, where a label and its data
            // could be torn apart by another thread.
            trace(i % 2 == 0 ? CURLINFO_DATA_OUT : CURLINFO_DATA_IN, "x");
        }
    });
    std::string text = readFile(traceFile(0));
    // No label contains an 'x', so the count is that of the data alone: 4 * 200 = 800.
    EXPECT_EQ(countOf(text, 'x'), static_cast<size_t>(kThreads * kSections));
    // Every label stands on its own line before a section.
    EXPECT_EQ(countOf(text, '\n'), countOf(text, '='));
}

TEST_F(CurlEasyLoggerTest, RotationWhileTracingStaysWithinTheFiles) {
    runConcurrently(4, [](int t) {
        for (int i = 0; i < 200; ++i) {
            trace(i % 2 == 0 ? CURLINFO_HEADER_OUT : CURLINFO_DATA_OUT, "y");
            // Only thread 0 rotates, after every tenth of its 200 traces: twenty steps over eleven
            // files, and 20 mod 11 = 9. The others keep writing meanwhile.
            if (t == 0 && i % 10 == 9) {
                CurlEasyLogger::GoToNextLogFile();
            }
        }
    });
    // Twenty rotations from file 0: file 9, whatever the interleaving.
    EXPECT_EQ(CurlEasyLogger::GetDebugFileName(), traceFile(9));
}

}  // namespace
