// The real web client behind the uploader interface, as the program wires it: the sampler's
// bodies land in the batch file with the serials the weld records carry, and a log file
// reaches the cloud.

#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "BusHandlerTestSupport.h"
#include "CloudUploader.h"
#include "DurableSync.h"
#include "FileToCloudHandler.h"
#include "PowerCut.h"
#include "VIRN/WebInterfaceTestSupport.h"
#include "WeldRecordHandlers.h"

namespace {

using namespace KelvaneVIRN;
using Kelvane::test::CloudReply;
using Kelvane::test::CloudRequest;
using Kelvane::test::readFile;
using Kelvane::test::writeFile;
using KelvaneVIRN::test::at;
using KelvaneVIRN::test::RecordingKeepAlive;
using KelvaneVIRN::test::serialOf;
using KelvaneVIRN::test::WebInterfaceTest;

// The envelopes of the batch file, in order.
std::vector<std::string> envelopesOf(const std::string& batch) {
    std::vector<std::string> out;
    const std::string text = "[" + batch.substr(0, batch.empty() ? 0 : batch.size() - 1) + "]";
    cJSON* array = cJSON_Parse(text.c_str());
    for (const cJSON* item = array != nullptr ? array->child : nullptr; item != nullptr; item = item->next) {
        char* printed = cJSON_PrintUnformatted(item);
        out.push_back(printed);
        cJSON_free(printed);
    }
    cJSON_Delete(array);
    return out;
}

// The envelopes of one weld with start serial 40 and end serial 90: the start, then the trace
// under the end's serial - 1, then the end.
void expectStartTraceAndEnd(const std::vector<std::string>& envelopes, const std::string& batch) {
    ASSERT_EQ(envelopes.size(), 3u) << batch;
    EXPECT_EQ(serialOf(envelopes[0]), 40);
    EXPECT_EQ(serialOf(envelopes[1]), 89);
    EXPECT_EQ(serialOf(envelopes[2]), 90);
    EXPECT_NE(envelopes[0].find("\"StartWeldBody_v1\""), std::string::npos);
    EXPECT_NE(envelopes[1].find("\"TraceDataBody_v1\""), std::string::npos);
    EXPECT_NE(envelopes[2].find("\"EndWeldBody_v1\""), std::string::npos);
}

class CloudUploaderTest : public WebInterfaceTest {};

TEST_F(CloudUploaderTest, AWeldReachesTheBatchWithItsRecordsSerials) {
    KelvaneWebInterface web = client();
    CloudUploaderFor<KelvaneWebInterface> uploader(web);
    RecordingKeepAlive keepalive;
    keepalive.ttl = 10;
    Sampler sampler(&uploader, &keepalive, mRoot.file("/Kelvane/virn_accumulator.nv"));

    Kelvane::WeldTriggerStart start;
    start.setId("weld-real");
    start.set_timestamp(at(1750000000000));
    start.set_samplePeriodus(100000);
    start.set_messageSerial(40);
    ASSERT_EQ(sampler.accept_startWeld(&start), 0);
    for (int i = 0; i < 3; ++i) {
        Kelvane::WeldTraceData sample;
        sample.set_sequence(i);
        sample.set_timestamp(at(1750000000100 + 100 * i));
        sample.get_data().set_volts(20);
        sample.set_messageSerial(50 + i);
        ASSERT_EQ(sampler.accept_weldData(&sample), 0);
    }
    Kelvane::WeldTriggerEnd end;
    end.set_timestamp(at(1750000001000));
    end.set_messageSerial(90);
    ASSERT_EQ(sampler.accept_endWeld(&end), 0);

    const std::vector<std::string> envelopes = envelopesOf(readFile(batchPath()));
    expectStartTraceAndEnd(envelopes, readFile(batchPath()));
    EXPECT_TRUE(mPeer.requests().empty()) << "data wait in the batch";
}

// A full card refuses the batch file's appends (its sync fails with ENOSPC): uploads go on. The
// batch goes first and then the body alone, so the cloud takes the weld in order; a record is
// confirmed once the cloud took its bodies and unconfirmed while the cloud fails, which alone
// marks the link down. Every body reaches the cloud once, and no batch a power cut would bring
// back is left.
TEST_F(CloudUploaderTest, BodiesTheCardCannotKeepGoToTheCloudAfterTheBatchAndOnlyItsAnswerCounts) {
    Kelvane::test::PowerCut power(mRoot.path());
    KelvaneWebInterface web = client();
    CloudUploaderFor<KelvaneWebInterface> uploader(web);
    RecordingKeepAlive keepalive;
    keepalive.ttl = 10;
    // Off the card the test fills: the sampler's state has room.
    Kelvane::test::TempDir stateDir;
    Sampler sampler(&uploader, &keepalive, stateDir.file("virn_accumulator.nv"));
    std::vector<std::string> confirmations;  // "<id> <confirmed>"
    BusHandlerContext context{[&](const std::string&, Kelvane::KelvaneDataTypeBase& payload) {
                                  auto& confirmation =
                                      static_cast<Kelvane::KelvaneDataConfirmation&>(payload);
                                  confirmations.push_back(confirmation.get_id() + " " +
                                                          (confirmation.get_confirmed() ? "true" : "false"));
                                  return 0;
                              },
                              uploader, keepalive, sampler};

    Kelvane::WeldTriggerStart start;
    start.setId("weld-full");
    start.set_timestamp(at(1750000000000));
    start.set_samplePeriodus(100000);
    start.set_messageSerial(40);
    Kelvane::WeldTriggerEnd end;
    end.setId("weld-full-end");
    end.set_timestamp(at(1750000001000));
    end.set_messageSerial(90);
    struct Replay {
        std::function<void()> handle;
        bool cardFull;
        int cloudStatus;
        const char* answer;
        bool connectedAfter;
    };
    auto replayStart = [&] { onDelayedWeldTriggerStart(context, start); };
    auto replaySample = [&](int i) {
        return [&, i] {
            Kelvane::WeldTraceData sample;
            sample.setId("weld-full-t" + std::to_string(i));
            sample.set_sequence(i);
            sample.set_timestamp(at(1750000000100 + 100 * i));
            sample.get_data().set_amps(150 + i);
            sample.set_messageSerial(50 + i);
            onDelayedWeldTraceData(context, sample);
        };
    };
    auto replayEnd = [&] { onDelayedWeldTriggerEnd(context, end); };
    const Replay replays[] = {
        {replayStart, false, 200, "weld-full true", true},  // batched before the card filled
        {replaySample(0), true, 200, "weld-full-t0 true", true},
        {replaySample(1), true, 200, "weld-full-t1 true", true},
        {replaySample(2), true, 200, "weld-full-t2 true", true},
        {replayEnd, true, 500, "weld-full-end false", false},
        {replayEnd, true, 200, "weld-full-end true", true},
    };
    for (size_t i = 0; i < std::size(replays); ++i) {
        SCOPED_TRACE(replays[i].answer);
        // As after the next good keep-alive cycle: a failed record marks the cloud unreachable.
        gIsConnectedToInternet = true;
        Kelvane::setSyncFailure(replays[i].cardFull ? batchPath() : "", ENOSPC);
        mPeer.setReply("/json/direct", CloudReply{replays[i].cloudStatus, ""});
        confirmations.clear();
        replays[i].handle();
        EXPECT_EQ(confirmations, std::vector<std::string>{replays[i].answer});
        EXPECT_EQ(gIsConnectedToInternet.load(), replays[i].connectedAfter);
    }
    Kelvane::setSyncFailure("", 0);

    power.cut();
    EXPECT_NE(::access(batchPath().c_str(), F_OK), 0) << "a taken batch is posted again";
    std::string taken;
    for (const CloudRequest& post : mPeer.requestsTo("/json/direct")) {
        if (post.answeredStatus == 200) {
            taken += post.body + ",";
        }
    }
    expectStartTraceAndEnd(envelopesOf(taken), taken);
}

TEST_F(CloudUploaderTest, ALogFileReachesTheCloud) {
    KelvaneWebInterface web = client();
    CloudUploaderFor<KelvaneWebInterface> uploader(web);
    RecordingKeepAlive keepalive;
    Sampler sampler(&uploader, &keepalive, mRoot.file("/Kelvane/virn_accumulator.nv"));
    BusHandlerContext context{[](const std::string&, Kelvane::KelvaneDataTypeBase&) { return 0; }, uploader,
                              keepalive, sampler};
    const std::string path = mRoot.file("/Kelvane/log/Virn.1.log");
    ASSERT_TRUE(writeFile(path, "line one\n"));
    Kelvane::FileInfoType file;
    file.set_typeEnum(0);
    file.set_fileName("Virn.1.log");
    file.set_filePath("/Kelvane/log/Virn.1.log");
    onFileToCloud(context, file);

    const std::vector<CloudRequest> posts = mPeer.requestsTo("/json/direct");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_NE(posts[0].body.find(R"("DeviceLogsBody_v1")"), std::string::npos);
    EXPECT_NE(posts[0].body.find("bGluZSBvbmUK"), std::string::npos) << posts[0].body;
    EXPECT_NE(::access(path.c_str(), F_OK), 0);
}

}  // namespace
