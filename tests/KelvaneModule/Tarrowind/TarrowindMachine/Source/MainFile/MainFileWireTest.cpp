// The bytes of the file-access command: the command the node writes and the answers it reads.
#include <gtest/gtest.h>

#include <vector>

#include "MainFile/MainFileWire.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A command starts with 12 bytes, low byte first: two 16-bit fields, then two 32-bit fields. For
// CLOSE, 1809 (0x0711) becomes 11 07 and 1300 (0x0514) becomes 14 05 00 00. Data follows directly,
// so the 524-byte buffers below hold exactly one 512-byte block.
TEST(MainFileWire, CommandsAreWrittenFieldByField) {
    struct Case {
        const char* name;
        AD_SYS_FILE_REQUEST_T request;
        Bytes data;
        Bytes expected;
    };
    // The OPEN command's fixed fields, then the path.
    const char name[] = "operator_id.cfg";
    // A hex escape takes in every hex digit after it, so the path must not begin with one; the 'o'
    // ends the last \x00. sizeof(open) - 1 then drops the literal's closing zero byte.
    const char open[] = "\x12\x07\x0F\x00\x01\x07\x00\x00\x00\x00\x00\x00operator_id.cfg";
    const Case cases[] = {
        {"OPEN to read carries the path", {1810, 15, 1793, 0}, Bytes(name, name + 15),
         Bytes(open, open + sizeof(open) - 1)},
        {"READ 512 at 0 carries no data",
         {1812, 512, 0x11223344, 0},
         {},
         {0x14, 0x07, 0x00, 0x02, 0x44, 0x33, 0x22, 0x11, 0x00, 0x00, 0x00, 0x00}},
        {"CLOSE at 1300",
         {1809, 0, 0x11223344, 1300},
         {},
         {0x11, 0x07, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x14, 0x05, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[524] = {};
        const uint16_t size =
            PutMainFileCommand(out, &c.request, c.data.data(), static_cast<uint16_t>(c.data.size()));
        EXPECT_EQ(Bytes(out, out + size), c.expected);
    }
    uint8_t out[524];
    // One byte past the 512-byte block is refused with a size of 0, as is a null pointer that
    // claims 4 bytes.
    const AD_SYS_FILE_REQUEST_T write = {1813, 513, 1, 0};
    const Bytes tooLong(513, 1);
    EXPECT_EQ(PutMainFileCommand(out, &write, tooLong.data(), 513), 0) << "more than a block";
    EXPECT_EQ(PutMainFileCommand(out, &write, nullptr, 4), 0) << "data missing";
}

// Twelve bytes or more are read as a full answer, 4 to 11 as an error with its code in the third
// byte, and fewer than 4 are rejected.
TEST(MainFileWire, AnswersAreReadByTheirLength) {
    struct Case {
        const char* name;
        Bytes payload;
        bool parsed;
        bool error;
        uint8_t errorCode;
        uint32_t position;
        uint32_t fileSize;
        uint16_t dataSize;
    };
    // The header gives position 512 (00 02 00 00) and file size 1300 (14 05 00 00). With 600 data
    // bytes after it, DataSize must stop at 512.
    Bytes block = {0x14, 0x07, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x14, 0x05, 0x00, 0x00};
    block.insert(block.end(), 600, 0xAB);
    const Case cases[] = {
        {"OPEN answer: handle and size",
         {0x12, 0x07, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x14, 0x05, 0x00, 0x00},
         true,
         false,
         0,
         0x11223344,
         1300,
         0},
        {"BUSY", {0x12, 0x07, 0x06, 0x00}, true, true, 6, 0, 0, 0},
        {"11 bytes is the error form", {0x14, 0x07, 0x1F, 0, 0, 0, 0, 0, 0, 0, 0}, true, true, 31, 0, 0, 0},
        {"data beyond a block are not taken", block, true, false, 0, 512, 1300, 512},
        {"3 bytes", {0x12, 0x07, 0x06}, false, false, 0, 0, 0, 0},
        {"empty", {}, false, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MAIN_FILE_ANSWER_T answer;
        ASSERT_EQ(ParseMainFileAnswer(c.payload.data(), static_cast<uint16_t>(c.payload.size()), &answer),
                  c.parsed);
        // The answer was never initialised, so its fields may be checked only after a successful
        // parse.
        if (!c.parsed) {
            continue;
        }
        EXPECT_EQ(answer.Error, c.error);
        EXPECT_EQ(answer.ErrorCode, c.errorCode);
        EXPECT_EQ(answer.Position, c.position);
        EXPECT_EQ(answer.FileSize, c.fileSize);
        EXPECT_EQ(answer.DataSize, c.dataSize);
        EXPECT_EQ(answer.Data != nullptr, c.dataSize != 0);
    }
}

}  // namespace
