// The cloud stand-in must itself be right, or the connector's tests prove nothing: these drive it
// with plain libcurl, as the connector does.
#include "CloudPeer.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include "TempDir.h"

namespace {

using Kelvane::test::CloudPeer;
using Kelvane::test::CloudReply;

// `code` tells whether the transfer worked and `status` what the server said; status stays 0 when
// no response came.
struct Result {
    CURLcode code = CURLE_OK;
    long status = 0;
    std::string body;
};

// libcurl takes a return value other than the size offered as a write error and aborts the
// transfer. Appending by length keeps NUL bytes in the body.
size_t collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// Makes one request on a fresh handle. A null postBody means GET; an empty user sends no
// credentials, and an empty caFile leaves libcurl's default trust store in force.
Result perform(const std::string& url, const std::string* postBody, const std::string& user = "",
               const std::string& caFile = "", bool expectContinue = false) {
    Result result;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its time-outs, which matters here because the process
    // has several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
    if (!caFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
    }
    if (!user.empty()) {
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
        curl_easy_setopt(curl, CURLOPT_USERPWD, user.c_str());
    }
    struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8");
    if (expectContinue) {
        headers = curl_slist_append(headers, "Expect: 100-continue");
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    if (postBody != nullptr) {
        // libcurl keeps this pointer and does not copy the body, so *postBody must live until the
        // transfer is over.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, postBody->c_str());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
    }
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    // The list is used during the transfer and stays the caller's, so it is freed only afterwards.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return result;
}

// Covers the built-in reply, a scripted error and a scripted body sent in two parts. No wait is
// needed before reading the records, as the peer stores a request before it replies.
TEST(CloudPeer, RecordsPostsAndAnswersAsScripted) {
    CloudPeer peer;
    ASSERT_TRUE(peer.start());
    std::string envelope = R"({"Body": {"HeartBeatBody_v1": {}}})";
    Result ok = perform(peer.baseUrl() + "/json/direct", &envelope, "SN1:pw");
    EXPECT_EQ(ok.code, CURLE_OK);
    EXPECT_EQ(ok.status, 200);

    peer.setReply("/json/direct", CloudReply{500, "", false, false});
    EXPECT_EQ(perform(peer.baseUrl() + "/json/direct", &envelope).status, 500);

    const std::string commands = R"({"ResponseBodies":[{"Type":"PullDeviceLogs"}]})";
    peer.setReply("/json/direct", CloudReply{200, commands, true, false});
    // Also asks for "100 Continue", so this call exercises the interim reply and the split body in
    // one exchange.
    Result split = perform(peer.baseUrl() + "/json/direct", &envelope, "", "", true);
    EXPECT_EQ(split.status, 200);
    EXPECT_EQ(split.body, commands);

    auto requests = peer.requestsTo("/json/direct");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, envelope);
    EXPECT_EQ(requests[0].headers["content-type"], "application/json; charset=utf-8");
    auto credentials = CloudPeer::decodeBasicAuth(requests[0].authorization);
    ASSERT_TRUE(credentials);
    EXPECT_EQ(credentials->first, "SN1");
    EXPECT_EQ(credentials->second, "pw");
    // The second call passed no user, so the missing header must be recorded as empty.
    EXPECT_EQ(requests[1].authorization, "");
    EXPECT_EQ(requests[2].body, envelope);  // sent after "100 Continue"
    EXPECT_EQ(requests[0].answeredStatus, 200);
    EXPECT_EQ(requests[1].answeredStatus, 500);
    EXPECT_EQ(requests[2].answeredStatus, 200);
}

// Checks that the time text comes back unchanged and that firmware is matched by its exact name.
TEST(CloudPeer, ServesTimeAndFirmware) {
    CloudPeer peer;
    ASSERT_TRUE(peer.start());
    peer.setServerTime("2025-03-07T14:05:09.250Z");
    EXPECT_EQ(perform(peer.baseUrl() + "/sensor/servertime", nullptr).body, "2025-03-07T14:05:09.250Z");
    // The literal is in two pieces because "E" is a hex digit and would join the \x7f escape. The
    // explicit length carries the content past its NUL byte.
    peer.addFirmware("app_1.2.swu", std::string("\x7f" "ELF\0binary", 10));
    Result file = perform(peer.baseUrl() + "/firmware/app_1.2.swu", nullptr);
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, std::string("\x7f" "ELF\0binary", 10));
    EXPECT_EQ(perform(peer.baseUrl() + "/firmware/missing.swu", nullptr).status, 404);
}

// Follows one password through its life: refused while unknown, still unregistered after a bad
// signature, and accepted once a correctly signed registration has gone through.
TEST(CloudPeer, RegistrationIsCheckedAndItsPasswordThenAccepted) {
    CloudPeer::Options options;
    options.signingKey = "k3y";
    options.requireKnownCredentials = true;
    CloudPeer peer(options);
    ASSERT_TRUE(peer.start());
    std::string ping = R"({"Body": {"PingBody_v1": {}}})";
    EXPECT_EQ(perform(peer.baseUrl() + "/json/direct", &ping, "SN1:NEWPASS").status, 401);

    std::string signature = CloudPeer::expectedSignature("k3y", "NEWPASS", "12345678", "SN1");
    // HMAC-SHA1 gives 20 bytes, which base64 turns into 28 characters.
    EXPECT_EQ(signature.size(), 28u);
    // The other fields equal those of the good request below, so the 400 can only come from the
    // signature.
    std::string badlySigned = R"({"DeviceSerial":"SN1","Password":"NEWPASS","RegistrationCode":"12345678",)"
                              R"("Signature":"AAAAAAAAAAAAAAAAAAAAAAAAAAA="})";
    EXPECT_EQ(perform(peer.baseUrl() + "/Auth/InitiateDeviceRegistration", &badlySigned).status, 400);
    std::string signedBody = R"({"DeviceSerial":"SN1","Password":"NEWPASS","RegistrationCode":"12345678",)"
                             R"("Signature":")" + signature + R"("})";
    EXPECT_EQ(perform(peer.baseUrl() + "/Auth/InitiateDeviceRegistration", &signedBody).status, 200);
    EXPECT_EQ(perform(peer.baseUrl() + "/json/direct", &ping, "SN1:NEWPASS").status, 200);
    // Registering makes just the given password valid; knowing the serial is not enough.
    EXPECT_EQ(perform(peer.baseUrl() + "/json/direct", &ping, "SN1:OLDPASS").status, 401);
}

// Uses the same server for both calls, so the CA file alone makes the difference between refusal
// and success.
TEST(CloudPeer, TlsIsRefusedUntilTheClientTrustsTheCertificate) {
    Kelvane::test::TempDir dir;
    ASSERT_TRUE(CloudPeer::makeSelfSignedCertificate(dir.path()));
    CloudPeer::Options options;
    options.certificatePath = dir.file("cert.pem");
    options.keyPath = dir.file("key.pem");
    CloudPeer peer(options);
    ASSERT_TRUE(peer.start());
    ASSERT_EQ(peer.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
    std::string ping = "{}";
    // The self-signed certificate is not in the default trust store, so the handshake fails before
    // the HTTP request is sent, and the peer has nothing to record.
    EXPECT_NE(perform(peer.baseUrl() + "/json/direct", &ping).code, CURLE_OK);
    EXPECT_TRUE(peer.requestsTo("/json/direct").empty());
    Result trusted = perform(peer.baseUrl() + "/json/direct", &ping, "", dir.file("cert.pem"));
    EXPECT_EQ(trusted.code, CURLE_OK);
    EXPECT_EQ(trusted.status, 200);
}

// perform() blocks this thread until the connection ends, so another thread has to stop the peer.
TEST(CloudPeer, AStalledReplyEndsWhenThePeerStops) {
    CloudPeer peer;
    ASSERT_TRUE(peer.start());
    peer.setReply("/json/direct", CloudReply{200, "", false, true});
    std::thread stopper([&] {
        // Stopping only after the request is recorded ensures that the stall, and not a refused
        // connection, is what gets tested.
        peer.waitForRequests("/json/direct", 1, std::chrono::seconds(5));
        peer.stop();
    });
    std::string ping = "{}";
    Result stalled = perform(peer.baseUrl() + "/json/direct", &ping);
    stopper.join();
    // The connection closes without a byte of reply, which libcurl reports as a failed transfer.
    EXPECT_NE(stalled.code, CURLE_OK);
    ASSERT_EQ(peer.requestsTo("/json/direct").size(), 1u);
    // The script says 200, but a stalled request must be recorded with 0, as the client never saw
    // that status.
    EXPECT_EQ(peer.requestsTo("/json/direct")[0].answeredStatus, 0) << "recorded as answered";
}

}  // namespace
