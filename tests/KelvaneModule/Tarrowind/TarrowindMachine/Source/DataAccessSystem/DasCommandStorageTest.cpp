// STORAGE_READ and STORAGE_WRITE against a described node: the chunks they move, the node's frame
// size limiting them, and answers that do not fit.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "DasNodeRig.h"
#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"

namespace {

using namespace Kelvane::test;

// One command 35 as it went over the line. A read has no bytes after the head, while a write has
// as many as its count.
struct Chunk {
    uint16_t actionId;
    uint32_t offset;
    uint32_t count;
    size_t data;  // bytes after the head
};

std::vector<Chunk> chunksOf(const DasNodeRig& rig) {
    std::vector<Chunk> out;
    for (const auto& f : rig.commands) {
        // The head is 16 bytes long, so shorter frames are skipped before bytes up to 15 are read.
        // Bytes 6 and 7, the source, are not kept. Skipped frames do not show in the result, so
        // callers check the number of chunks.
        if (f[3] != 35 || f.size() < 16) continue;
        out.push_back({static_cast<uint16_t>(f[4] | f[5] << 8),
                       static_cast<uint32_t>(f[8] | f[9] << 8 | f[10] << 16 | f[11] << 24),
                       static_cast<uint32_t>(f[12] | f[13] << 8 | f[14] << 16 | f[15] << 24), f.size() - 16});
    }
    return out;
}

// Leaves Buffer unfilled; a test that writes has to put its data there itself.
DAS_ACTION_ARG_T storage(uint32_t count, uint32_t offset, uint16_t source = 2) {
    DAS_ACTION_ARG_T argument;
    ResetDasActionArgument(&argument, DAS_ACT_DATA_STORAGE_DATA);
    argument.Data.Storage.Count = count;
    argument.Data.Storage.Offset = offset;
    argument.Data.Storage.SourceID = source;
    return argument;
}

// Returns null if joining or CONFIG fails, because ASSERT macros cannot be used in a function that
// returns a value. Callers must check before using the rig.
std::unique_ptr<DasNodeRig> configured(DasNodeDescription node) {
    auto rig = std::make_unique<DasNodeRig>(std::move(node));
    if (!rig->joined() || rig->run(DAS_ACTION_CONFIG) != DAS_RESULT_DONE) return nullptr;
    rig->commands.clear();
    return rig;
}

// Constant 262 limits the frame to 256 bytes, which leaves 244 for data. 1000 bytes therefore go
// as four chunks of 244 and one of 24, the last at offset 1076. The constant must be set before
// configured(), because CONFIG is what reads it.
TEST(DasCommandStorage, AReadMovesChunksThatFitTheNodesFrames) {
    DasNodeDescription node = smallDasNode();
    setDasNodeConstant(node, 262, 256);
    auto rig = configured(node);
    ASSERT_NE(rig, nullptr);
    DAS_ACTION_ARG_T argument = storage(1000, 100), response;
    // A finished transfer ends with DAS_RESULT_DATA, not DAS_RESULT_DONE, and so does a write.
    ASSERT_EQ(rig->run(DAS_ACTION_STORAGE_READ, &argument, &response), DAS_RESULT_DATA);
    const std::vector<Chunk> chunks = chunksOf(*rig);
    ASSERT_EQ(chunks.size(), 5u);
    const uint32_t sizes[] = {244, 244, 244, 244, 24};
    for (size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].actionId, 5409);
        EXPECT_EQ(chunks[i].offset, 100 + 244 * i);
        EXPECT_EQ(chunks[i].count, sizes[i]);
        EXPECT_EQ(chunks[i].data, 0u);
    }
    // Low byte first: action 5409 (0x1521), source 2, offset 100 (0x64), count 244 (0xF4).
    EXPECT_EQ(std::vector<uint8_t>(rig->commands[0].begin() + 4, rig->commands[0].end()),
              (std::vector<uint8_t>{0x21, 0x15, 0x02, 0x00, 0x64, 0x00, 0x00, 0x00, 0xF4, 0x00, 0x00, 0x00}));
    ASSERT_EQ(response.Type, DAS_ACT_DATA_STORAGE_DATA);
    ASSERT_EQ(response.Data.Storage.Count, 1000u);
    EXPECT_EQ(std::vector<uint8_t>(response.Data.Storage.Buffer, response.Data.Storage.Buffer + 1000),
              std::vector<uint8_t>(rig->node().storage.begin() + 100, rig->node().storage.begin() + 1100));
}

// With no limit from the node a chunk holds 532 bytes, so 1024 split into 532 and 492. The second
// starts at 512 + 532 = 1044 and ends at 1536.
TEST(DasCommandStorage, AWriteWithoutAFrameSizeMovesFullChunks) {
    auto rig = configured(smallDasNode());
    ASSERT_NE(rig, nullptr);
    DAS_ACTION_ARG_T argument = storage(1024, 512);
    // The pattern repeats every 251 bytes, which does not divide 532, so a second chunk taken from
    // the wrong place shows: byte 532 is 225 while byte 0 is 255.
    for (size_t i = 0; i < 1024; ++i) argument.Data.Storage.Buffer[i] = static_cast<uint8_t>(255 - i % 251);
    ASSERT_EQ(rig->run(DAS_ACTION_STORAGE_WRITE, &argument), DAS_RESULT_DATA);
    const std::vector<Chunk> chunks = chunksOf(*rig);
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].actionId, 5410);
    EXPECT_EQ(chunks[0].count, 532u);
    EXPECT_EQ(chunks[0].data, 532u);
    EXPECT_EQ(chunks[1].offset, 512u + 532);
    EXPECT_EQ(chunks[1].count, 492u);
    EXPECT_EQ(chunks[1].data, 492u);
    EXPECT_EQ(std::vector<uint8_t>(rig->node().storage.begin() + 512, rig->node().storage.begin() + 1536),
              std::vector<uint8_t>(argument.Data.Storage.Buffer, argument.Data.Storage.Buffer + 1024));
}

// An empty answer would bring the read no further, so it ends with 67. A longer answer is cut to
// what was asked for: 300 of the 500 bytes are kept.
TEST(DasCommandStorage, ReadAnswersThatDoNotFit) {
    struct Case {
        const char* name;
        size_t answer;  // bytes each read answer holds
        DAS_RESULT_T result;
        uint32_t kept;
    } cases[] = {
        {"an empty answer", 0, 67, 0},
        {"more than was asked for", 500, DAS_RESULT_DATA, 300},
    };
    auto rig = configured(smallDasNode());
    ASSERT_NE(rig, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t size = c.answer;
        rig->node().script = [size](const std::vector<uint8_t>& frame) -> std::optional<DasNodeAnswer> {
            // Answers with the same number of bytes whatever the request says; 300 fits one chunk,
            // so a single answer decides the case.
            if (frame[3] == 35) return DasNodeAnswer{35, std::vector<uint8_t>(size, 0x5A)};
            return std::nullopt;
        };
        // A failed read hands nothing back: the caller's record stays as it was (zero here).
        DAS_ACTION_ARG_T argument = storage(300, 0), response{};
        EXPECT_EQ(rig->run(DAS_ACTION_STORAGE_READ, &argument, &response), c.result);
        EXPECT_EQ(response.Data.Storage.Count, c.kept);
    }
    // Counts outside 1 to 1024 are refused at once.
    for (uint32_t count : {0u, 1025u}) {
        DAS_ACTION_ARG_T argument = storage(count, 0);
        // 0 and 1025 lie just outside the range, and 1024 itself is accepted in the write test.
        // The 19 is returned by the request, before the action runs.
        EXPECT_EQ(RequestMainSystemDasAction(rig->record(), DAS_ACTION_STORAGE_READ, &argument), 19);
    }
}

}  // namespace
