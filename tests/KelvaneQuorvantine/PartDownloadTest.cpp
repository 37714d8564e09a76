// The part download through the link: part configuration, then its welds; the stored file, the
// current part and the feeder lock; a weld configuration outside a download.

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "HubFixture.h"

namespace Quorvantine::test {
namespace {

using QuorvantinePeer::BodyBuilder;

// A part configuration announcing `welds` welds, with memory controls `memoryControls` (bit 1
// locks the feeder's slot selection).
Bytes partBody(uint16_t partId, uint16_t welds, uint8_t memoryControls = 0) {
    BodyBuilder body(61);
    body.u16(0, partId).u16(2, welds).text(17, 20, "Bracket").u8(60, memoryControls);
    return body;
}

// A steady-mode weld configuration of weld number `number` of the part.
Bytes weldBody(uint16_t partId, uint16_t number) {
    BodyBuilder body(240);
    body.u8(0, 5).u16(1, partId).u16(3, number).u8(14, 0);
    return body;
}

class PartDownloadTest : public HubFixture {
  protected:
    void SetUp() override {
        HubFixture::SetUp();
        KelvaneErrorLog::gVerbosity = 0;
        ASSERT_EQ(Kelvane::makeDirectories(repository.GetFileDirectory()), 0);
        pc = connectPc();
    }
    std::string partFile(uint16_t id) const {
        std::ifstream file(repository.GetCompleteFileName(id));
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    // The memory-lock requests published since the last drain: their "Lock" flags.
    std::vector<bool> lockRequests() {
        std::vector<bool> out;
        for (const auto& request : on(drain(), "system_lock_memory_request")) {
            out.push_back(flag(request.payload, "Lock"));
        }
        return out;
    }
    std::unique_ptr<QuorvantinePeer::PcPeer> pc;
};

TEST_F(PartDownloadTest, APartIsStoredOnceItsWeldsAreInAndTheFirstBecomesCurrent) {
    EXPECT_FALSE(has(deliverPrinting(*pc, 0x10, partBody(42, 2, 0x02)), "Saving"));
    EXPECT_TRUE(flags.SmartPartDownloadInProgress);
    EXPECT_EQ(partFile(42), "");
    EXPECT_FALSE(has(deliverPrinting(*pc, 0x20, weldBody(42, 1)), "Saving"));
    EXPECT_TRUE(flags.SmartPartDownloadInProgress);
    const std::string out = deliverPrinting(*pc, 0x20, weldBody(42, 2));
    EXPECT_TRUE(has(out, "Saving Part (42) to the Settings Repository.")) << out;
    EXPECT_TRUE(has(
        out, "Initializing Current Part Settings with the first valid Part Settings received via download."));
    EXPECT_FALSE(flags.SmartPartDownloadInProgress);

    // The file as a fresh repository reads it.
    SettingsRepository fresh;
    PartSettings* stored = fresh.GetPartById(42);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetNumberOfWelds(), 2);
    EXPECT_EQ(stored->GetPartLabel(), "Bracket");
    EXPECT_FALSE(current.IsUnInitialized());
    EXPECT_EQ(current.GetPartID(), 42);
    EXPECT_EQ(current.GetNumberOfWelds(), 2);
    // Bit 1 of the part's memory controls locks the feeder's slot selection.
    EXPECT_EQ(lockRequests(), std::vector<bool>({true}));
}

TEST_F(PartDownloadTest, AZeroWeldPartIsStoredFromItsPartConfigurationAlone) {
    const std::string out = deliverPrinting(*pc, 0x10, partBody(7, 0));
    EXPECT_TRUE(has(out, "Saving 0 Weld Part (7) to the Settings Repository.")) << out;
    EXPECT_FALSE(flags.SmartPartDownloadInProgress);
    EXPECT_NE(partFile(7), "");
    EXPECT_EQ(current.GetPartID(), 7);
    // The part as the download leaves it, as the repository keeps it and as its file reads back
    // after a restart: the one default weld, id 1.
    SettingsRepository fresh;
    const PartSettings* parts[] = {&current, repository.GetPartById(7), fresh.GetPartById(7)};
    for (const PartSettings* part : parts) {
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(part->GetNumberOfWelds(), 1);
        ASSERT_NE(part->GetWeldById(1), nullptr);
        EXPECT_EQ(part->GetWeldAtIndex(0), part->GetWeldById(1));
    }
}

TEST_F(PartDownloadTest, ANewDownloadOfTheCurrentIdReplacesItAndAnotherIdIsOnlyStored) {
    deliver(*pc, 0x10, partBody(42, 0));
    ASSERT_EQ(current.GetPartID(), 42);
    ASSERT_EQ(current.GetNumberOfWelds(), 1) << "the default weld of a part without welds";

    deliver(*pc, 0x10, partBody(43, 1));
    std::string out = deliverPrinting(*pc, 0x20, weldBody(43, 1));
    EXPECT_FALSE(has(out, "Re-Loading")) << out;
    EXPECT_EQ(current.GetPartID(), 42);
    EXPECT_NE(partFile(43), "");

    deliver(*pc, 0x10, partBody(42, 1));
    out = deliverPrinting(*pc, 0x20, weldBody(42, 1));
    EXPECT_TRUE(has(out, "Re-Loading Current Part Settings with Part Settings received via download."))
        << out;
    EXPECT_FALSE(has(out, "Initializing"));
    EXPECT_EQ(current.GetPartID(), 42);
    EXPECT_EQ(current.GetNumberOfWelds(), 1);
}

TEST_F(PartDownloadTest, AWeldConfigurationOutsideADownloadChangesNothing) {
    // Before any part configuration.
    std::string out = deliverPrinting(*pc, 0x20, weldBody(0, 1));
    EXPECT_TRUE(has(out, "Weld configuration download NOT RECEIVED successfully.")) << out;
    EXPECT_EQ(partFile(0), "");
    EXPECT_TRUE(current.IsUnInitialized());

    // After a completed download.
    deliver(*pc, 0x10, partBody(42, 1));
    deliver(*pc, 0x20, weldBody(42, 1));
    const std::string before = partFile(42);
    ASSERT_NE(before, "");
    drain();
    out = deliverPrinting(*pc, 0x20, weldBody(42, 2));
    EXPECT_TRUE(has(out, "Weld configuration download NOT RECEIVED successfully.")) << out;
    EXPECT_EQ(partFile(42), before);
    EXPECT_EQ(current.GetNumberOfWelds(), 1);
    EXPECT_TRUE(lockRequests().empty());
}

}  // namespace
}  // namespace Quorvantine::test
