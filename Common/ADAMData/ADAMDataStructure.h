#pragma once
// The ADAM digital I/O module's state: six outputs (coils), twelve inputs and the link status.
// AdamGateway keeps it and publishes it as a bus AdamData; the PC bridge turns that back into
// this record. Plain value types, not thread-safe by themselves.

#include <cstdint>
#include <string>

struct ADAMOutput {
    uint8_t output0 : 1;
    uint8_t output1 : 1;
    uint8_t output2 : 1;
    uint8_t output3 : 1;
    uint8_t output4 : 1;
    uint8_t output5 : 1;
    uint8_t unused : 2;

    ADAMOutput() : output0(0), output1(0), output2(0), output3(0), output4(0), output5(0), unused(0) {}

    // Bits 0-5 of `value`; the rest is ignored.
    void FromUint(unsigned value);
    // The six output bits as 0..63.
    unsigned ToUint() const;
    // "output5..0=" and the six bits, output5 first.
    std::string ToString() const;
    bool operator==(const ADAMOutput& other) const { return ToUint() == other.ToUint(); }
    bool operator!=(const ADAMOutput& other) const { return !(*this == other); }
};

struct ADAMInput {
    uint16_t input0 : 1;
    uint16_t input1 : 1;
    uint16_t input2 : 1;
    uint16_t input3 : 1;
    uint16_t input4 : 1;
    uint16_t input5 : 1;
    uint16_t input6 : 1;
    uint16_t input7 : 1;
    uint16_t input8 : 1;
    uint16_t input9 : 1;
    uint16_t input10 : 1;
    uint16_t input11 : 1;
    uint16_t unused : 4;

    ADAMInput()
        : input0(0),
          input1(0),
          input2(0),
          input3(0),
          input4(0),
          input5(0),
          input6(0),
          input7(0),
          input8(0),
          input9(0),
          input10(0),
          input11(0),
          unused(0) {}

    // Bits 0-11 of `value`; the rest is ignored.
    void FromUint(unsigned value);
    // Inputs 0-7 from `low`, inputs 8-11 from bits 0-3 of `high` (the order of a Modbus reply).
    void From2Uint8s(uint8_t low, uint8_t high);
    // The twelve input bits as 0..4095.
    unsigned ToUint() const;
    // "input11..0=" and the twelve bits, input11 first.
    std::string ToString() const;
    // The id a controller sets on the twelve inputs as one binary number (input 0 the lowest
    // bit): 0..4095.
    uint16_t GetPartOrWeldID() const { return static_cast<uint16_t>(ToUint()); }
    bool operator==(const ADAMInput& other) const { return ToUint() == other.ToUint(); }
    bool operator!=(const ADAMInput& other) const { return !(*this == other); }
};

enum class ADAMDataStatus : uint8_t {
    NO_ERROR = 0,
    SOMETHING_WENT_WRONG_SENDING_REQUEST_FOR_DIGITAL_OUTPUT = 1,
    SOMETHING_WENT_WRONG_SENDING_REQUEST_FOR_DIGITAL_INPUT = 2,
    SOMETHING_WENT_WRONG_RECEIVING_DIGITAL_OUTPUT = 3,
    SOMETHING_WENT_WRONG_RECEIVING_DIGITAL_INPUT = 4,
    SOMETHING_WENT_WRONG_SENDING_DIGITAL_OUTPUT_TO_ADAM_MODULE = 5,
    SOMETHING_WENT_WRONG_WHILE_CONVERTING_THE_RAW_ADAM_DATA = 6,
    ADAM_MODULE_DISCONNECTED = 7,
    NO_CONNECTION_YET_ESTABLISHED_WITH_ADAM_MODULE = 8,
    ADAMGATEWAY_CLIENT_DOWN = 9,
    NO_DATA_RECEIVED_YET_FROM_ADAM_MODULE = 10,
    UINT_NOT_A_VALID_STATUS = 11,
};

// "ADAMDataStatus::" and the enumerator's name; 11 and above give UINT_NOT_A_VALID_STATUS.
std::string ADAMDataStatusName(unsigned value);

struct ADAMData {
    ADAMOutput outputByte;
    ADAMInput inputWord;
    ADAMDataStatus status = ADAMDataStatus::NO_ERROR;

    // From the three numbers of a bus AdamData: output bits 0-5, input bits 0-11, and the status
    // when below 11 (UINT_NOT_A_VALID_STATUS otherwise).
    void FromUints(unsigned output, unsigned input, unsigned statusValue);

    bool operator==(const ADAMData& other) const {
        return outputByte == other.outputByte && inputWord == other.inputWord && status == other.status;
    }
    bool operator!=(const ADAMData& other) const { return !(*this == other); }

    // The record on standard output, one line per bit, whatever the verbosity.
    void Print() const;
};
