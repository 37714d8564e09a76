// The web client's transfers beyond the data POST: TLS and the CA bundle, the server time,
// stalled services, and file downloads.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "KelvaneWebInterface.h"
#include "PowerCut.h"
#include "WebInterfaceTestSupport.h"

namespace KelvaneVIRN::test {
namespace {

using Kelvane::test::TempDir;

// The service over TLS with a certificate made for this test, which is also the CA to trust.
class TlsWebInterfaceTest : public ::testing::Test {
  protected:
    // Runs once for the suite, so the tests share one certificate and key. Each test's peer serves
    // them, and caFile() hands out the same cert.pem as the CA to trust, which works because the
    // certificate is self-signed.
    static void SetUpTestSuite() {
        sCertificates = new TempDir();
        ASSERT_TRUE(CloudPeer::makeSelfSignedCertificate(sCertificates->path()));
    }
    static void TearDownTestSuite() {
        delete sCertificates;
        sCertificates = nullptr;
    }
    static std::string caFile() { return sCertificates->file("cert.pem"); }

    // The CA bundle path and the transfer limits are set through static CurlEasyHandle calls, and
    // gIsConnectedToInternet is a global, so they outlive a test's client. That is why program
    // state is reset both here and in TearDown: the first test depends on starting with no trusted
    // CA.
    void SetUp() override {
        ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/Kelvane/log")), 0);
        resetProgramState();
        CloudPeer::Options options;
        options.certificatePath = sCertificates->file("cert.pem");
        options.keyPath = sCertificates->file("key.pem");
        mPeer = std::make_unique<CloudPeer>(options);
        ASSERT_TRUE(mPeer->start());
    }
    void TearDown() override {
        mPeer->stop();
        resetProgramState();
    }
    // Call this only after SetUp has started the peer, since the address is taken from it at that
    // moment.
    KelvaneWebInterface client() { return KelvaneWebInterface(mPeer->baseUrl(), "SN-1", "dev", "secret", 0); }

    static TempDir* sCertificates;
    // Declared before mPeer, so it is destroyed after it and the root outlasts the peer.
    ScopedSystemRoot mRoot;
    std::unique_ptr<CloudPeer> mPeer;
};

TempDir* TlsWebInterfaceTest::sCertificates = nullptr;

TEST_F(TlsWebInterfaceTest, APostReachesTheServiceOnlyOnceItsCertificateIsTrusted) {
    auto web = client();
    EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 1), -1);
    EXPECT_FALSE(gIsConnectedToInternet.load());
    EXPECT_TRUE(mPeer->requests().empty()) << "nothing, credentials least of all, went to an unverified peer";

    // The same client is used before and after this call, so the bundle path has to take effect on
    // an existing client and not just on those built later.
    CurlEasyHandle::setCaBundlePath(caFile());
    EXPECT_EQ(web.TransmitEvent(heartbeatAt().get(), false, 2), 0);
    EXPECT_TRUE(gIsConnectedToInternet.load());
    // One request, not two: the first TransmitEvent failed before its POST reached the peer.
    EXPECT_EQ(mPeer->requestsTo("/json/direct").size(), 1u);
}

// No CA bundle is set here, the state in which the POST above fails. A GET that still arrives
// shows that the certificate check is off for this request, and the empty authorization shows that
// no credentials travel with it.
TEST_F(TlsWebInterfaceTest, TheServerTimeIsAskedWithoutCertificateCheckAndWithoutCredentials) {
    struct Case {
        const char* name;
        CloudReply reply;
        int expected;
        // Seconds since the epoch in UTC: 2025-03-07 is day 20154, so 20154 * 86400 + 14:05:09
        // (50709 s) = 1741356309, and .250 becomes 250000000 ns. It is compared only when 0 is
        // expected. The 404 row carries a valid time in its body, so its -70 must come from the
        // status.
        Kelvane::Timespec64 time;
    } cases[] = {
        {"a time", {200, "2025-03-07T14:05:09.250Z"}, 0, {1741356309, 250000000}},
        {"not found", {404, "2025-03-07T14:05:09.250Z"}, -70, {}},
        {"not a time", {200, "garbage"}, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The peer is shared by all the cases; without this the count of one request would fail
        // from the second case on.
        mPeer->clearRequests();
        mPeer->setReply("/sensor/servertime", c.reply);
        auto web = client();
        // Starts at 7 s and 7 ns, so a call that returned 0 without storing the time would be
        // caught.
        Kelvane::DateTime time(Kelvane::Timespec64(7, 7), false);
        EXPECT_EQ(web.GetServerTime(time), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(time.getTime().tv_sec, c.time.tv_sec);
            EXPECT_EQ(time.getTime().tv_nsec, c.time.tv_nsec);
        }
        auto requests = mPeer->requestsTo("/sensor/servertime");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].authorization, "");
    }
}

TEST_F(TlsWebInterfaceTest, AVerifiedGetCarriesTheCredentials) {
    CurlEasyHandle::setCaBundlePath(caFile());
    auto web = client();
    buffer_sz response;
    // Returns the HTTP status itself, so success is 200 here, where GetServerTime gives 0.
    EXPECT_EQ(web.httpGET(response, "/sensor/servertime", false), 200);
    auto requests = mPeer->requestsTo("/sensor/servertime");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(CloudPeer::decodeBasicAuth(requests[0].authorization),
              std::make_optional(std::make_pair(std::string("dev"), std::string("secret"))));
}

TEST_F(TlsWebInterfaceTest, AStalledServiceIsAbandonedAtTheLowSpeedLimit) {
    CurlEasyHandle::setTransferLimits(TransferLimits{20, 1, 1});
    CloudReply stall;
    stall.stall = true;
    mPeer->setReply("/sensor/servertime", stall);
    // Runs on its own thread so that the wait below can time out. With a deferred launch, wait_for
    // would return at once and the request would run only inside get().
    auto asked = std::async(std::launch::async, [this] {
        auto web = client();
        Kelvane::DateTime time;
        return web.GetServerTime(time);
    });
    // Far beyond the injected limit; a client that never gives up is released by stopping the peer.
    if (asked.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        mPeer->stop();
        ADD_FAILURE() << "the stalled request was not abandoned";
    }
    // get() blocks until the request ends, so the peer must already be stopped if the wait timed
    // out. A stall gives the same -70 as the 404 above.
    EXPECT_EQ(asked.get(), -70);
    EXPECT_FALSE(gIsConnectedToInternet.load());
}

class DownloadTest : public WebInterfaceTest {
  protected:
    std::string sdCard() const { return mRoot.file("/run/media/mmcblk1p1"); }
};

TEST_F(DownloadTest, TheDownloadDirectoryIsOnTheSdCardWhenOneIsMounted) {
    auto web = client();
    std::string directory;
    web.GetDownloadDestinationPath(directory);
    EXPECT_EQ(directory, mRoot.file("/dev/Downloads/"));

    // Another medium under /run/media does not count as the SD card: with only sda1 present the
    // path stays in /dev/Downloads/. The same client is asked each time, so the choice has to be
    // made anew on every call, and the string replaced, not appended to.
    ASSERT_EQ(Kelvane::makeDirectories(mRoot.file("/run/media/sda1")), 0);
    web.GetDownloadDestinationPath(directory);
    EXPECT_EQ(directory, mRoot.file("/dev/Downloads/"));

    ASSERT_EQ(Kelvane::makeDirectories(sdCard()), 0);
    web.GetDownloadDestinationPath(directory);
    EXPECT_EQ(directory, sdCard() + "/Downloads/");
}

// An image takes the destination's name only once it is whole and on the medium: a cut right
// after a download keeps it, and a failed one leaves whatever stood there before.
TEST_F(DownloadTest, AFileIsDownloadedWholeOrNotAtAll) {
    // 15 + 100000 = 100015 bytes, compared in full below, so a truncated image cannot pass.
    const std::string content = "firmware image\n" + std::string(100000, '\x5a');
    struct Case {
        const char* name;
        bool onServer;
        bool sdCardMounted;
        bool destinationBlocked;
        bool previousImage;  // an image stands at the destination before
        int expected;
        std::string destination;
        // Zero for the unopenable destination: the client must find that it cannot write there
        // before it asks the server for anything.
        size_t requests;
    } cases[] = {
        {"to the SD card", true, true, false, false, 0, "/run/media/mmcblk1p1/Downloads/app_1.2.swu", 1},
        {"without an SD card", true, false, false, false, 0, "/dev/Downloads/app_1.2.swu", 1},
        {"over a previous image", true, true, false, true, 0, "/run/media/mmcblk1p1/Downloads/app_1.2.swu",
         1},
        {"not on the server", false, true, false, false, 22, "/run/media/mmcblk1p1/Downloads/app_1.2.swu", 1},
        {"not on the server, a previous image", false, true, false, true, 22,
         "/run/media/mmcblk1p1/Downloads/app_1.2.swu", 1},
        {"an unopenable destination", true, true, true, false, 23,
         "/run/media/mmcblk1p1/Downloads/app_1.2.swu", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own root and peer, because most rows share one destination path and a
        // file left by one would falsify the next.
        ScopedSystemRoot root;
        CloudPeer peer;
        ASSERT_TRUE(peer.start());
        if (c.onServer) {
            peer.addFirmware("app_1.2.swu", content);
        }
        if (c.sdCardMounted) {
            ASSERT_EQ(Kelvane::makeDirectories(root.file("/run/media/mmcblk1p1")), 0);
        }
        const std::string destination = root.file(c.destination);
        // A directory under the image's own name is what makes the destination unopenable.
        if (c.destinationBlocked) {
            ASSERT_EQ(Kelvane::makeDirectories(destination), 0);
        }
        if (c.previousImage) {
            // The path is fixed to the SD card, so a row with a previous image must also name an
            // SD card destination.
            ASSERT_EQ(Kelvane::makeDirectories(root.file("/run/media/mmcblk1p1/Downloads")), 0);
            ASSERT_TRUE(writeFile(destination, "previous image"));
        }
        // Created once the starting files are in place and before the download, so that the
        // download falls between this and cut().
        Kelvane::test::PowerCut power(root.file("/"));
        KelvaneWebInterface web(peer.baseUrl(), "SN-1", "dev", "secret", 0);
        EXPECT_EQ(web.RetrieveFile(peer.baseUrl() + "/firmware/app_1.2.swu"), c.expected);
        EXPECT_EQ(peer.requestsTo("/firmware/app_1.2.swu").size(), c.requests);
        power.cut();
        struct stat status {};
        if (c.expected == 0) {
            EXPECT_EQ(readFile(destination), content);
        } else if (c.destinationBlocked) {
            EXPECT_TRUE(::stat(destination.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
        } else if (c.previousImage) {
            EXPECT_EQ(readFile(destination), "previous image");
        } else {
            EXPECT_NE(::stat(destination.c_str(), &status), 0) << "an error page must not stay as the file";
        }
        // Checked in every case, so both a finished download and an abandoned one must leave no
        // .part file beside the destination.
        EXPECT_NE(::stat((destination + ".part").c_str(), &status), 0) << "a partial image stays behind";
    }
}

}  // namespace
}  // namespace KelvaneVIRN::test
