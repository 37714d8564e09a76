/*
 * Converts the module's bit-fields to and from plain unsigned numbers and renders them as text.
 * FromUints fills a whole record from three numbers: two go to the FromUint methods and the third
 * is range-checked into a status. ToUint is the way back, and the text, the printout and the
 * header's comparisons read the bits through it.
 */
#include "Common/ADAMData/ADAMDataStructure.h"

#include <array>
#include <cstdio>

namespace {

// Walks from bit count - 1 down to bit 0, so the highest bit is written first: value 5 with count
// 6 gives "000101".
std::string bitsText(unsigned value, int count) {
    std::string text;
    for (int bit = count - 1; bit >= 0; --bit) {
        text += ((value >> bit) & 1u) ? '1' : '0';
    }
    return text;
}

}  // namespace

// Each shift brings one bit to position 0 and the mask isolates it: 0x2A (binary 101010) sets
// outputs 1, 3 and 5 and clears the others.
void ADAMOutput::FromUint(unsigned value) {
    output0 = value & 1u;
    output1 = (value >> 1) & 1u;
    output2 = (value >> 2) & 1u;
    output3 = (value >> 3) & 1u;
    output4 = (value >> 4) & 1u;
    output5 = (value >> 5) & 1u;
}

unsigned ADAMOutput::ToUint() const {
    // The unused bits take no part, so they cannot make two equal outputs compare as different.
    return output0 | output1 << 1 | output2 << 2 | output3 << 3 | output4 << 4 | output5 << 5;
}

std::string ADAMOutput::ToString() const { return "output5..0=" + bitsText(ToUint(), 6); }

void ADAMInput::FromUint(unsigned value) {
    input0 = value & 1u;
    input1 = (value >> 1) & 1u;
    input2 = (value >> 2) & 1u;
    input3 = (value >> 3) & 1u;
    input4 = (value >> 4) & 1u;
    input5 = (value >> 5) & 1u;
    input6 = (value >> 6) & 1u;
    input7 = (value >> 7) & 1u;
    input8 = (value >> 8) & 1u;
    input9 = (value >> 9) & 1u;
    input10 = (value >> 10) & 1u;
    input11 = (value >> 11) & 1u;
}

// The mask drops the upper half of high before the shift: low 0x34 with high 0xF2 gives 0x234.
void ADAMInput::From2Uint8s(uint8_t low, uint8_t high) { FromUint(low | (high & 0x0Fu) << 8); }

unsigned ADAMInput::ToUint() const {
    return input0 | input1 << 1 | input2 << 2 | input3 << 3 | input4 << 4 | input5 << 5 | input6 << 6 |
           input7 << 7 | input8 << 8 | input9 << 9 | input10 << 10 | input11 << 11;
}

std::string ADAMInput::ToString() const { return "input11..0=" + bitsText(ToUint(), 12); }

std::string ADAMDataStatusName(unsigned value) {
    // A name's index is its enumerator's number, so a new status needs its name at the same
    // position. The last entry also serves as the fallback and must stay last.
    static const std::array<const char*, 12> kNames = {
        "NO_ERROR",
        "SOMETHING_WENT_WRONG_SENDING_REQUEST_FOR_DIGITAL_OUTPUT",
        "SOMETHING_WENT_WRONG_SENDING_REQUEST_FOR_DIGITAL_INPUT",
        "SOMETHING_WENT_WRONG_RECEIVING_DIGITAL_OUTPUT",
        "SOMETHING_WENT_WRONG_RECEIVING_DIGITAL_INPUT",
        "SOMETHING_WENT_WRONG_SENDING_DIGITAL_OUTPUT_TO_ADAM_MODULE",
        "SOMETHING_WENT_WRONG_WHILE_CONVERTING_THE_RAW_ADAM_DATA",
        "ADAM_MODULE_DISCONNECTED",
        "NO_CONNECTION_YET_ESTABLISHED_WITH_ADAM_MODULE",
        "ADAMGATEWAY_CLIENT_DOWN",
        "NO_DATA_RECEIVED_YET_FROM_ADAM_MODULE",
        "UINT_NOT_A_VALID_STATUS",
    };
    return std::string("ADAMDataStatus::") + (value < kNames.size() ? kNames[value] : kNames.back());
}

void ADAMData::FromUints(unsigned output, unsigned input, unsigned statusValue) {
    outputByte.FromUint(output);
    inputWord.FromUint(input);
    // Compared before the cast because the enum holds only eight bits: 256 cast directly would
    // become 0, which is NO_ERROR.
    status = statusValue < static_cast<unsigned>(ADAMDataStatus::UINT_NOT_A_VALID_STATUS)
                 ? static_cast<ADAMDataStatus>(statusValue)
                 : ADAMDataStatus::UINT_NOT_A_VALID_STATUS;
}

void ADAMData::Print() const {
    const unsigned outputs = outputByte.ToUint();
    const unsigned inputs = inputWord.ToUint();
    std::printf("ADAMData digital output byte===============\n");
    for (unsigned bit = 0; bit < 6; ++bit) {
        std::printf("bit %u=%u\n", bit, (outputs >> bit) & 1u);
    }
    std::printf("ADAMData digital input word===============\n");
    for (unsigned bit = 0; bit < 12; ++bit) {
        std::printf("bit %2u=%u\n", bit, (inputs >> bit) & 1u);
    }
    const unsigned statusValue = static_cast<unsigned>(status);
    std::printf("ADAMData ADAM data Status=================\n");
    std::printf("status=%u - %s\n", statusValue, ADAMDataStatusName(statusValue).c_str());
    std::printf("===============================================\n");
    std::fflush(stdout);
}
