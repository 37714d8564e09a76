/*
 * Sends one token command at a time to the machine node and later matches the answer to it.
 * RequestCommand queues the command and stores its serial, tag and sequence number; the caller
 * then polls the matching Retrieve method with that serial. A poll first checks that the command
 * is still held here and in the client, then compares the answer's header with the stored values,
 * and for a get copies the entries out. Success or a reset flushes the command and clears the
 * serial, which ends that exchange.
 */
#include "KelvaneDas/KelvaneDasElement.h"

#include <algorithm>
#include <vector>

#include "DataAccessSystem/DasDataNode.h"
#include "Functions/ByteOrder.h"

namespace KelvaneDasApi {

using KelvaneApi::KelvaneMachineSlot;

namespace {

constexpr DAS_RESULT_T kResultErrorActSerial = 26;  // not the serial of the command held
constexpr DAS_RESULT_T kResultErrorOldSerial = 27;  // no command held
constexpr DAS_RESULT_T kResultErrorResponse = 48;   // the answer does not fit the slot
constexpr DAS_RESULT_T kResultErrorReqQueue = 51;   // the command was never handed on

constexpr uint16_t kMaxTagIndex = 255;
constexpr uint16_t kMaxAnswerTagIndex = 999;

}  // namespace

KelvaneDasElement::KelvaneDasElement(const KelvaneDasContext& context) : KelvaneDasCommon(context) {}

void KelvaneDasElement::SignalEvent(uint8_t event, uint16_t argument) {
    if (event == DAS_EVENT_ID_INIT || event == DAS_EVENT_ID_RESET) Reset(argument);
}

void KelvaneDasElement::Reset(uint16_t /*argument*/) { ResetNetworkCommandRequest(); }

// Serial and queued flag are cleared together because the Retrieve methods require both; clearing
// one alone would make a later poll report the wrong reason for the loss.
void KelvaneDasElement::ResetNetworkCommandRequest() {
    const uint32_t serial = mCountArray[eCountCommandRequestSerial];
    // Serial 0 would flush whatever the client holds; without a command of our own there is
    // nothing of ours to take back.
    if (serial != 0) mMain.FlushCommandQueue(serial);
    mFlagArray.reset(eFlagNetworkCommandQueued);
    mCountArray[eCountCommandRequestSerial] = 0;
}

// A returned serial does not prove that this call sent anything: with serial 7 held and the client
// busy, the result is 7 again. A caller that must know compares it with
// GetCount(eCountCommandRequestSerial) taken before the call.
uint32_t KelvaneDasElement::RequestCommand(ElementCommandEnum command, const KelvaneMachineSlot& slot) {
    // Without a configured node no answer can be expected, so a command still held is dropped too
    // rather than left to be polled.
    if (configuredNode() == nullptr) {
        Reset(0);
        return 0;
    }
    const uint32_t current = mCountArray[eCountCommandRequestSerial];
    if (mMain.IsCommandQueued(0)) return current;
    const uint16_t tag = static_cast<uint16_t>(kElementTag + std::min(mValueArray[eValueRequestSlotIndex], kMaxTagIndex));
    // Every attempt uses a number of its own, whether the client takes the command or not.
    const uint16_t sequence = static_cast<uint16_t>(mValueArray[eValueRequestSequenceIndex] + 1);
    mValueArray[eValueRequestSequenceIndex] = sequence;
    // Capped before narrowing: 65536 fields would otherwise become a count of 0, whereas here they
    // become 65535.
    const uint16_t count = static_cast<uint16_t>(std::min<size_t>(slot.mFieldVector.size(), 0xFFFF));
    uint32_t serial = 0;
    if (command == eSetElementCommand) {
        std::vector<KelvaneDasTokenUnitValue> sets;
        sets.reserve(count);
        for (const auto& field : slot.mFieldVector) sets.push_back({field.Token, field.Unit, field.Value, 0});
        serial = mMain.QueueTokenCommand(mData.mNetworkLink, kMachineNode, kElementFormat, 0, tag, sequence,
                                         sets.empty() ? nullptr : sets.data(), count);
    } else if (command == eGetElementCommand) {
        std::vector<KelvaneDasTokenValue> pairs;
        pairs.reserve(count);
        // A get sends DefaultValue, not Value; Value and Unit are what the answer will fill in.
        for (const auto& field : slot.mFieldVector) pairs.push_back({field.Token, field.DefaultValue});
        serial = mMain.QueueTokenCommand(mData.mNetworkLink, kMachineNode, kElementFormat, 0, tag, sequence,
                                         pairs.empty() ? nullptr : pairs.data(), count);
    } else {
        return current;
    }
    // On a refusal the stored tag and serial keep their old values, although the sequence number
    // has already moved on.
    if (serial == 0) return current;
    // From here the command counts as ours. These values are what matchResponse compares, so they
    // must describe the command just queued; the answer has to carry table entry 0.
    mValueArray[eValueTokenTableEntry] = 0;
    mValueArray[eValueRequestElementTag] = tag;
    mCountArray[eCountCommandRequestSerial] = serial;
    mFlagArray.set(eFlagNetworkCommandQueued);
    return serial;
}

// The order of the tests decides the code: with nothing held every serial gives
// kResultErrorOldSerial, even 0. With 5 held, asking for 4 gives kResultErrorActSerial, and asking
// for 5 gives the time-out while the queued flag is set.
DAS_RESULT_T KelvaneDasElement::lostCommandResult(uint32_t serial) const {
    const uint32_t held = mCountArray[eCountCommandRequestSerial];
    if (held == 0) return kResultErrorOldSerial;
    if (serial == 0 || serial != held) return kResultErrorActSerial;
    return mFlagArray.test(eFlagNetworkCommandQueued) ? DAS_RESULT_T{DAS_RESULT_ERROR_TIMEOUT} : kResultErrorReqQueue;
}

// Four little-endian 16-bit words at offsets 0, 2, 4 and 6; the bytes 0x81 0x1B, for instance,
// read as 7041, which is kElementFormat. On false, header is left untouched.
bool KelvaneDasElement::DecodeElementHeader(const uint8_t* response, size_t size, KelvaneDasElementHeader& header) {
    if (response == nullptr || size < kHeaderSize) return false;
    header.FormatID = GetU16Le(response);
    header.TableEntry = GetU16Le(response + 2);
    header.ElementTag = GetU16Le(response + 4);
    header.SequenceIndex = GetU16Le(response + 6);
    return true;
}

// A null or short answer is treated like one that has not come yet, so the caller keeps polling.
// The sequence number tells apart two attempts with the same tag: an answer numbered 4 is passed
// over while 5 is stored.
DAS_RESULT_T KelvaneDasElement::matchResponse(const uint8_t* response, uint16_t size) const {
    KelvaneDasElementHeader header{};
    if (!DecodeElementHeader(response, size, header)) return DAS_RESULT_PROCESSING;
    const uint16_t expectedTag =
        static_cast<uint16_t>(kElementTag + std::min(mValueArray[eValueRequestSlotIndex], kMaxAnswerTagIndex));
    // An answer that is not the one to our command leaves ours still to come.
    if (header.ElementTag != expectedTag || header.FormatID != kElementFormat ||
        header.TableEntry != mValueArray[eValueTokenTableEntry] ||
        header.ElementTag != mValueArray[eValueRequestElementTag] ||
        header.SequenceIndex != mValueArray[eValueRequestSequenceIndex]) {
        return DAS_RESULT_PROCESSING;
    }
    return DAS_RESULT_DONE;
}

// Wraps from 0xFFFFFFFF to 1, not 0, so a count of 0 keeps meaning that no answer was ever
// counted.
void KelvaneDasElement::countAnswer(uint8_t count) {
    mCountArray[count] = mCountArray[count] == 0xFFFFFFFF ? 1 : mCountArray[count] + 1;
}

DAS_RESULT_T KelvaneDasElement::RetrieveSetElementCommandResult(uint32_t serial) {
    const uint32_t held = mCountArray[eCountCommandRequestSerial];
    if (held == 0 || serial != held || !mFlagArray.test(eFlagNetworkCommandQueued) || !mMain.IsCommandQueued(held))
        return lostCommandResult(serial);
    uint16_t size = 0;
    const uint8_t* response = mMain.RetrieveSetElementResponse(held, &size);
    if (matchResponse(response, size) != DAS_RESULT_DONE) return DAS_RESULT_PROCESSING;
    countAnswer(eCountReceivedMessages);
    countAnswer(eCountValidCommands);
    // Success is reported once: the serial is now 0, so a second poll with the same serial gets
    // kResultErrorOldSerial.
    ResetNetworkCommandRequest();
    return DAS_RESULT_DONE;
}

DAS_RESULT_T KelvaneDasElement::DecodeGetElementValues(const uint8_t* response, size_t size,
                                                       KelvaneMachineSlot& result) {
    if (response == nullptr || size < kHeaderSize + 1) return kResultErrorResponse;
    // An answer with more entries than the slot's fields (or than an answer can hold) is no answer
    // to this request: taking its first entries would hand back values for other tokens.
    const size_t entries = (size - kHeaderSize) / 4;
    // Checked before the first write, so a mismatch leaves the fields as they were. With 16 bytes
    // there are (16 - 8) / 4 = 2 entries, which needs exactly two fields; 9 to 11 bytes give 0
    // entries and fail, as does a slot without fields.
    if (entries == 0 || entries > kMaxResponseEntries || entries != result.mFieldVector.size())
        return kResultErrorResponse;
    const uint8_t* entry = response + kHeaderSize;
    for (auto& field : result.mFieldVector) {
        // Entries carry no token and are matched by position alone, so result must list its fields
        // in the order in which they were requested.
        field.Value = GetU16Le(entry);
        field.Unit = GetU16Le(entry + 2);
        entry += 4;
    }
    return DAS_RESULT_DATA;
}

DAS_RESULT_T KelvaneDasElement::RetrieveGetElementCommandResult(uint32_t serial, KelvaneMachineSlot& result) {
    const uint32_t held = mCountArray[eCountCommandRequestSerial];
    if (held == 0 || serial != held || !mFlagArray.test(eFlagNetworkCommandQueued) || !mMain.IsCommandQueued(held))
        return lostCommandResult(serial);
    uint16_t size = 0;
    const uint8_t* response = mMain.RetrieveGetElementResponse(held, &size);
    if (matchResponse(response, size) != DAS_RESULT_DONE) return DAS_RESULT_PROCESSING;
    // Decoding comes before the reset because response was obtained for the command that the reset
    // flushes.
    const DAS_RESULT_T decoded = DecodeGetElementValues(response, size, result);
    if (decoded != DAS_RESULT_DATA) return decoded;
    countAnswer(eCountReceivedMessages);
    countAnswer(eCountValidCommands);
    ResetNetworkCommandRequest();
    return DAS_RESULT_DATA;
}

}  // namespace KelvaneDasApi
