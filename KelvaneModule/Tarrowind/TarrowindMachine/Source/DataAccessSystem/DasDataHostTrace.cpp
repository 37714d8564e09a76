// The node's trace: sending the trace settings, fetching scope-data blocks and reassembling a
// sample set from them, its average; and the one-line text of a frame for the frame log.

#include <algorithm>
#include <cstring>

#include "DataAccessSystem/Das.h"
#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasCommand.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataHost.h"
#include "DataAccessSystem/DasDataNode.h"
#include "DataAccessSystem/DasText.h"
#include "Functions/ByteOrder.h"

namespace DasApi {

namespace {

// In nanoseconds, so 50 µs a sample; it stands in when a node reports no period, a zero one or an
// error.
constexpr uint32_t kDefaultTracePeriod1ns = 50000;
constexpr uint16_t kTraceCommandSize = 16;
// Length of the stretch at either end of a sample set that gets an average of its own.
constexpr size_t kEdgeSamples = 64;

}  // namespace

// True means the command is queued, not answered; runHostChecks then drops the request bit, and on
// false keeps it for a later pass. The reply is taken up by processTraceSetResult.
bool DasDataHost::RequestTraceSet() {
    // The mask covers the 18 active bits. The host's requests share mArgBuffer, so a new one may
    // be built only when none of them is under way.
    if ((mActiveFlags & 0x3FFFF) != 0 || !IsRequested(DAS_HOST_TRACE_SET) || IsDelayed(DAS_HOST_TRACE_SET) ||
        openNode() == nullptr) {
        return false;
    }
    ResetDasActionArgument(&mArgBuffer, DAS_ACT_DATA_MESSAGE);
    uint8_t* payload = mArgBuffer.Data.Message.CommandFrame.Payload;
    // Payload layout, low byte first: samples at 0, scale at 2, four sources at 4 to 7, trigger
    // bytes at 8 to 11, level at 12 and time at 14. That fills the 16 bytes of kTraceCommandSize
    // exactly, so a new setting needs both changed.
    PutU16Le(payload, mLastTraceSamples);
    PutU16Le(payload + 2, mLastTraceScale1us);
    payload[4] = mLastTraceSource1;
    payload[5] = mLastTraceSource2;
    payload[6] = mLastTraceSource3;
    payload[7] = mLastTraceSource4;
    payload[8] = mLastTraceTriggerSource;
    payload[9] = mLastTraceTriggerMode;
    payload[10] = mLastTraceTriggerDelay;
    payload[11] = mLastTraceTriggerReserved;
    PutU16Le(payload + 12, mLastTraceTriggerLevel);
    PutU16Le(payload + 14, mLastTraceTriggerTime);
    buildOwnCommand(AN_SYS_COMMAND_TRACE, kTraceCommandSize);
    return requestOwn(DAS_ACTION_COMMAND, DAS_HOST_TRACE_SET) == DAS_RESULT_PENDING;
}

// Every outcome leaves a non-zero sample period behind, since runHostChecks computes the next
// scope-data time from it.
void DasDataHost::processTraceSetResult(DAS_RESULT_T result) {
    DAS_RESULT_T checked = result;
    if (result == DAS_RESULT_ERROR_UNKNOWN_COMMAND) {
        // A node without a trace: the defaults, quietly.
        mLastTraceSamplePeriod1ns = kDefaultTracePeriod1ns;
        mLastTraceSources = 0;
    } else if (!CheckDasDataHostResultMessage(&checked, &mArgBuffer, 0)) {
        logStepFailure("** Trace Set Error: ", checked);
        mLastTraceSamplePeriod1ns = kDefaultTracePeriod1ns;
        mLastTraceSources = 0;
        // Zero here keeps RequestScopeDataCheck from asking for blocks, and RawMessageRx from
        // taking any, until a trace is set successfully.
        mLastTraceMaxSamples = 0;
    } else {
        const DAS_SYSTEM_MESSAGE_T& message = mArgBuffer.Data.Message;
        // The reported size is cut to the payload buffer, so the length tests below cannot lead to
        // reads beyond it.
        const uint16_t size = std::min<uint16_t>(message.ResponsePaySize, kDasFramePayloadSize);
        const uint8_t* payload = message.ResponseFrame.Payload;
        // The period fills the first four bytes; a shorter reply gives 0, which the next line
        // turns into the default.
        const uint32_t period = size > 3 ? GetU32Le(payload) : 0;
        mLastTraceSamplePeriod1ns = period != 0 ? period : kDefaultTracePeriod1ns;
        if (size < 7) {
            // An older node takes two sources and no trigger.
            ResetTraceExtraSources();
            // 255 or more means no source. Source 3 with a second of 255 gives 1; with a second of
            // 4 it gives 2; a first of 255 gives 0 whatever the second is.
            mLastTraceSources = mLastTraceSource1 < 255 ? (mLastTraceSource2 < 255 ? 2 : 1) : 0;
            const DAS_DATA_CONFIG_T* config = GetDasConfig(mLinkSystemID, false);
            mLastTraceMaxSamples = config != nullptr ? config->Constant.TraceSamples : 2000;
        } else {
            // The longer reply holds the period in bytes 0 to 3, the sample limit in 4 and 5 and
            // the source count in 6, which is capped at the four sources the host can send.
            mLastTraceSources = std::min<uint8_t>(payload[6], 4);
            mLastTraceMaxSamples = GetU16Le(payload + 4);
        }
    }
    ClearRequest(DAS_HOST_TRACE_SET);
    ClearActive(DAS_HOST_TRACE_SET);
}

// Asks for one block of scope data. It is called when a set is due and again by
// processScopeDataResult for each following block, and declines without a usable trace or while a
// loader works.
bool DasDataHost::RequestScopeDataCheck() {
    if ((mActiveFlags & 0x3FFFF) != 0 || openNode() == nullptr || mLastTraceSamples == 0 ||
        mLastTraceSource1 >= 255 || mLastTraceMaxSamples == 0 || AnyLoaderIsBusy()) {
        return false;
    }
    ResetDasActionArgument(&mArgBuffer, DAS_ACT_DATA_MESSAGE);
    buildOwnCommand(AN_SYS_COMMAND_SCOPE_DATA, 0);
    return requestOwn(DAS_ACTION_COMMAND, DAS_HOST_SCOPE_DATA) == DAS_RESULT_PENDING;
}

void DasDataHost::processScopeDataResult(DAS_RESULT_T result) {
    bool followUp = false;
    // These two results mean there is nothing to fetch, so they skip the check and leave no error
    // in the log.
    const bool noData = result == DAS_RESULT_ERROR_UNKNOWN_COMMAND || result == kDasResultEndOfList;
    const DAS_SYSTEM_MESSAGE_T& message = mArgBuffer.Data.Message;
    const uint16_t size = std::min<uint16_t>(message.ResponsePaySize, kDasFramePayloadSize);
    if (!noData) {
        // The check gets a copy because it takes the result by pointer; the original is still
        // compared further down.
        DAS_RESULT_T checked = result;
        if (CheckDasDataHostResultMessage(&checked, &mArgBuffer, 0)) {
            // The size passed on is that of the payload without the frame header, which is how
            // RawMessageRx counts too.
            RawMainSystemDasFrame(GetDasLinkOf(mLinkSystemID),
                                  reinterpret_cast<const uint8_t*>(&message.ResponseFrame), size);
            followUp = true;
        } else {
            logStepFailure("** Scope Data Error: ", checked);
        }
    }
    // This has to precede the follow-up, because RequestScopeDataCheck refuses while any active
    // bit is set.
    ClearActive(DAS_HOST_SCOPE_DATA);
    // Waiting requests go before further blocks. The time stamp is left alone, so scope data stays
    // due and runHostChecks resumes it afterwards.
    if (HostRequestsAreWaiting() || (mActiveFlags & 0x3FFFF) != 0) return;
    // A clear top bit in the block's first word says that more blocks follow, so the next is asked
    // for at once instead of waiting for the set interval.
    if (followUp && result == DAS_RESULT_DATA &&
        message.ResponseFrame.Header.Command == AN_SYS_COMMAND_SCOPE_DATA && size >= 2 &&
        (GetU16Le(message.ResponseFrame.Payload) & 0x8000) == 0) {
        // This rebuilds mArgBuffer, to which message refers, so nothing may read message after the
        // call.
        RequestScopeDataCheck();
        return;
    }
    // Reached when the set is complete, there is no data or the block failed; the interval to the
    // next set counts from here.
    mLastScopeDataTime = GetDasUpCounter1ms();
    // A node without scope data is asked again a little later than usual.
    if (noData) mLastScopeDataTime += 50;
}

// Gathers blocks into mScopeData until the one marked last, then averages or announces the set.
// The blocks must arrive in order without a gap; a frame that fails the test below throws away
// what was gathered.
void DasDataHost::RawMessageRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    DasDataNode* node = openNode();
    // The null test must stand before the frame bytes are read. Bit 7 clear and bit 6 set mark a
    // direct response, and size counts payload bytes, of which the block's first word needs two.
    const bool accepted = node != nullptr && (node->GetNodeValidFlags() & DAS_VALID_CONFIG) != 0 &&
                          frame != nullptr && MakeDasLinkSystemId(link, frame[1]) == mLinkSystemID &&
                          (frame[0] & 0x80) == 0 && (frame[0] & 0x40) != 0 && size >= 2 &&
                          frame[3] == AN_SYS_COMMAND_SCOPE_DATA && mLastTraceSamples != 0 &&
                          mLastTraceMaxSamples != 0 && mLastTraceSource1 <= 254;
    if (!accepted) {
        mScopeData.clear();
        return;
    }
    const uint8_t* payload = frame + sizeof(DAS_FRAME_HEADER_T);
    // The low 15 bits give the index of the block's first sample and the top bit marks the last
    // block: 0x8028 is a last block starting at sample 40.
    const uint16_t head = GetU16Le(payload);
    const size_t offset = head & 0x7FFF;
    const size_t expected = std::min<size_t>(mScopeData.size(), 65535);
    if (offset != expected) {
        // After a lost or repeated block the set cannot be completed. The offending block is not
        // kept either, so gathering starts again with a block of offset 0.
        mScopeData.clear();
        CxString line;
        DasData::APrint(line, "Raw Data: Unexpected value offset %u (expected %u)",
                        static_cast<unsigned>(offset), static_cast<unsigned>(expected));
        LogDasText(mLinkSystemID, DAS_LOG_FRAME, reinterpret_cast<const char*>(line.c_str()));
        return;
    }
    // The first word is taken off and an odd last byte is ignored: a size of 43 gives 20 samples.
    const size_t count = (size - 2u) / 2u;
    for (size_t i = 0; i < count; ++i) mScopeData.push_back(GetU16Le(payload + 2 + 2 * i));
    if ((head & 0x8000) == 0 || mScopeData.empty()) return;

    // Signed, so that taking 4 off a tiny count below goes negative instead of wrapping to a huge
    // limit.
    const int64_t wanted = std::min(mLastTraceSamples, mLastTraceMaxSamples);
    // Up to four missing samples are tolerated: with 1000 wanted, 996 pass and 995 are dropped.
    // The counter rises either way, so only the first set is judged by its length.
    if (mTraceSampleSetCounter == 0 && static_cast<int64_t>(mScopeData.size()) < wanted - 4) {
        // The first set after the trace was set may have begun before it: dropped.
    } else if (mScopeAverage.Result == DAS_RESULT_PENDING || mScopeAverage.Result == DAS_RESULT_PROCESSING) {
        // A set used for a requested average is not broadcast as well.
        ComputeScopeAverage(mScopeData, mScopeAverage);
    } else {
        // The event carries only the sample count; mScopeData itself is emptied as soon as
        // Broadcast returns.
        Broadcast(DAS_EVENT_ID_SCOPE_DATA, static_cast<uint16_t>(std::min<size_t>(mScopeData.size(), 65535)));
    }
    mTraceSampleSetCounter++;
    mScopeData.clear();
}

// An empty set returns without touching the average, which therefore stays in progress and takes
// the next set.
void DasDataHost::ComputeScopeAverage(const std::vector<uint16_t>& samples, DAS_VALUE16_AVERAGE_T& average) {
    // Samples is stored in 16 bits, so samples beyond 65535 are left out of every figure.
    const size_t n = std::min<size_t>(samples.size(), 65535);
    if (n == 0) return;
    uint64_t sum = 0;
    uint16_t minimum = 0xFFFF, maximum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += samples[i];
        minimum = std::min(minimum, samples[i]);
        maximum = std::max(maximum, samples[i]);
    }
    average.Minimum = minimum;
    average.Maximum = maximum;
    // Adding half the divisor rounds to nearest. For samples 1 and 2 the average is (3 + 1) / 2 =
    // 2, while the next line gives (48 + 1) / 2 = 24, which is 1.5 in sixteenths.
    average.Average = static_cast<uint16_t>((sum + n / 2) / n);
    average.AverageX16 = static_cast<uint32_t>((16 * sum + n / 2) / n);
    average.Samples = static_cast<uint16_t>(n);
    // With 65 to 127 samples the two stretches overlap; with 64 or fewer both simply repeat the
    // overall average.
    if (n > kEdgeSamples) {
        uint64_t start = 0, end = 0;
        for (size_t i = 0; i < kEdgeSamples; ++i) {
            start += samples[i];
            // Counts from the end of the set: with 100 samples it covers indices 36 to 99.
            end += samples[n - kEdgeSamples + i];
        }
        average.StartAverage = static_cast<uint16_t>((start + kEdgeSamples / 2) / kEdgeSamples);
        average.EndAverage = static_cast<uint16_t>((end + kEdgeSamples / 2) / kEdgeSamples);
    } else {
        average.StartAverage = average.Average;
        average.EndAverage = average.Average;
    }
    // Marks the average as ready for GetScopeAverage; from now on complete sets are broadcast
    // again.
    average.Result = DAS_RESULT_DATA;
}

// Starts an average of one trace field by setting a new trace for it, replacing the current trace
// settings. The caller then polls GetScopeAverage, while the next full set is averaged by
// RawMessageRx.
DAS_RESULT_T DasDataHost::RequestScopeAverage(uint8_t field) {
    DasDataNode* node = openNode();
    if (node == nullptr || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return DAS_RESULT_ERROR_NODE;
    const DAS_DATA_CONFIG_T& config = node->GetNodeConfig();
    if (config.Index.TraceTable >= config.Constant.TableCount || config.Index.TraceCount == 0)
        return DAS_RESULT_ERROR_NODE;
    const uint16_t ready = DAS_FLAG_ONLINE | DAS_FLAG_PRESENT;
    if ((node->GetMainSystemDas()->Flags & ready) != ready) return DAS_RESULT_ERROR_OFFLINE;
    // A trace setting still waiting or under way would be mixed up with the one made here.
    if (IsRequested(DAS_HOST_TRACE_SET) || IsActive(DAS_HOST_TRACE_SET)) return DAS_RESULT_ERROR_BUSY;
    if (field >= config.Index.TraceCount) return DAS_RESULT_ERROR_ACTION_DATA;
    // At least 1000 samples are taken even if the node's configuration names fewer; the field is
    // the only source, 255 standing for an unused one.
    SetTrace(std::max<uint16_t>(config.Constant.TraceSamples, 1000), 1, field, 255, 255, 255, 255, 0, 0, 0,
             0);
    // Provisional: processTraceSetResult puts the node's reported period, or the default, in its
    // place.
    mLastTraceSamplePeriod1ns = 1000;
    // Makes RawMessageRx treat the next set as the first, so a short remainder of the previous
    // trace is not averaged.
    mTraceSampleSetCounter = 0;
    SetRequest(DAS_HOST_TRACE_SET);
    // Must come before Source and Result are filled in, as it wipes both.
    memset(&mScopeAverage, 0, sizeof(mScopeAverage));
    const DasDataTableField* traced = node->GetConfigTableField(config.Index.TraceTable, field);
    mScopeAverage.Source = traced != nullptr ? traced->mSet.Token : 0;
    mScopeAverage.Result = DAS_RESULT_PROCESSING;
    return DAS_RESULT_PROCESSING;
}

// A finished result, good or bad, is handed out once and then cleared; one still in progress is
// left as it is.
DAS_RESULT_T DasDataHost::GetScopeAverage(DAS_VALUE16_AVERAGE_T* out) {
    const DAS_RESULT_T result = mScopeAverage.Result;
    switch (result) {
        case DAS_RESULT_NONE:
            // No average was asked for, or its result has already been collected.
            return DAS_RESULT_ERROR_ABORT;
        case DAS_RESULT_PENDING:
        case DAS_RESULT_PROCESSING:
            return result;
        case DAS_RESULT_DATA:
            // Without a destination the result is kept, so a later call can still fetch it.
            if (out == nullptr) return kDasResultMemoryMissing;
            *out = mScopeAverage;
            memset(&mScopeAverage, 0, sizeof(mScopeAverage));
            return DAS_RESULT_DATA;
        default:
            memset(&mScopeAverage, 0, sizeof(mScopeAverage));
            return result;
    }
}

// ---- The frame log ----------------------------------------------------------------------------------

namespace {

// The last direct command, for the response time of its answer. Process-wide, like the log.
struct LastCommand {
    bool valid = false;
    uint8_t link = 0;
    uint8_t source = 0;
    uint8_t target = 0;
    uint8_t tag = 0;
    uint32_t time1ms = 0;
};
// Holds one command only, so an answer to an earlier one is logged without a time.
LastCommand gLastCommand;

// The table and field named by a field or group command, when its node knows them.
void appendFieldDetail(CxString& detail, uint8_t link, uint8_t target, uint8_t command,
                       const uint8_t* payload, uint16_t size) {
    // Table and field take a byte each and the entry two; anything shorter cannot be read.
    if (size < 4) return;
    const DasDataNode* node = DasData::sInstance.GetSystemNode(link, target);
    if (node == nullptr || !node->NodeIsOpen() || (node->GetNodeValidFlags() & DAS_VALID_CONFIG) == 0) return;
    const uint8_t table = payload[0];
    const uint8_t field = payload[1];
    const uint16_t entry = GetU16Le(payload + 2);
    CxString name;
    node->GetListEntryText(name, node->GetNodeConfig().Index.TableList, table);
    if (name.empty()) return;
    // Copied into a std::string so that %s gets a plain char pointer.
    const std::string tableName(name.begin(), name.end());
    // Single-field commands also name the field, as in "A":3[7]."B":2, whereas group commands stop
    // at the entry, as in "A":3[7].
    if (command == AN_SYS_COMMAND_GET_FIELD16 || command == AN_SYS_COMMAND_SET_FIELD16) {
        CxString fieldText;
        node->GetConfigTableFieldText(fieldText, table, field);
        const std::string fieldName(fieldText.begin(), fieldText.end());
        DasData::APrint(detail, "\"%s\":%u[%u].\"%s\":%u", tableName.c_str(), unsigned{table},
                        unsigned{entry}, fieldName.c_str(), unsigned{field});
    } else {
        DasData::APrint(detail, "\"%s\":%u[%u]", tableName.c_str(), unsigned{table}, unsigned{entry});
    }
}

}  // namespace

// Leaves text empty for a broadcast while broadcast logging is off. A null frame stands for a
// timeout, and size counts the payload, not the header.
void DasDataHost::PrintMessage(CxString& text, uint8_t link, const uint8_t* frame, uint16_t size) {
    text.clear();
    if (frame == nullptr) {
        DasData::APrint(text, "[%u.*>*]  Message timeout", unsigned{link});
        return;
    }
    const uint8_t type = frame[0], source = frame[1], target = frame[2], command = frame[3];
    const uint8_t* payload = frame + sizeof(DAS_FRAME_HEADER_T);
    // The type byte carries a 6-bit tag below the response bit 0x40 and the bit 0x80: 0x45 is
    // logged as sRSP Tx05, and 0xC3 as iRSP Tx03.
    const unsigned tag = type & 63u;
    const bool response = (type & 0x40) != 0;
    if ((type & 0x80) != 0 && type != 0x80) {
        DasData::APrint(text, "[%u.%u>%u]  %s Tx%.02X %u $%u", unsigned{link}, unsigned{source},
                        unsigned{target}, response ? "iRSP" : "iCMD", tag, unsigned{command}, unsigned{size});
    } else if (type == 0x80) {
        if (!DasBroadcastLogIsEnabled()) return;
        DasData::APrint(text, "[%u.%u>*]  iBRD %u Tx%.02X %u $%u", unsigned{link}, unsigned{source},
                        unsigned{target}, tag, unsigned{command}, unsigned{size});
    } else if (type == 0) {
        if (!DasBroadcastLogIsEnabled()) return;
        DasData::APrint(text, "[%u.%u>*]  sBRD (\"%s\":%u) Tx%.02X \"%s\":%u $%u", unsigned{link},
                        unsigned{source}, GetDasClassText(target), unsigned{target}, tag,
                        GetDasMessageCommandText(command), unsigned{command}, unsigned{size});
    } else if (type == 0x40) {
        if (!DasBroadcastLogIsEnabled()) return;
        DasData::APrint(text, "[%u.*>*]  sSLT (%u) Tx%.02X $%u", unsigned{link}, unsigned{source}, tag,
                        unsigned{size});
    } else {
        CxString detail;
        // Only commands are explained, since these payload positions describe a request and not
        // its answer.
        if (!response) {
            if (command == AN_SYS_COMMAND_ACTION && size >= 2) {
                const uint16_t symbol = GetU16Le(payload);
                DasData::APrint(detail, "\"%s\":%u", GetDasMessageActionText(symbol), unsigned{symbol});
            } else if (command >= AN_SYS_COMMAND_GET_FIELD16 && command <= AN_SYS_COMMAND_SET_GROUP16) {
                // The range test on the command relies on the field and group commands having
                // adjoining numbers.
                appendFieldDetail(detail, link, target, command, payload, size);
            }
        }
        const std::string detailText(detail.begin(), detail.end());
        DasData::APrint(text, "[%u.%u>%u]  %s Tx%.02X \"%s\":%u %s%s$%u", unsigned{link}, unsigned{source},
                        unsigned{target}, response ? "sRSP" : "sCMD", tag, GetDasMessageCommandText(command),
                        unsigned{command}, detailText.c_str(), detail.empty() ? "" : " ", unsigned{size});
        const uint32_t now = GetDasUpCounter1ms();
        if (!response) {
            gLastCommand = LastCommand{true, link, source, target, static_cast<uint8_t>(tag), now};
        } else if (gLastCommand.valid && gLastCommand.link == link && gLastCommand.source == target &&
                   gLastCommand.target == source && gLastCommand.tag == tag) {
            // An answer travels the other way, so its source and target were compared crosswise.
            // The unsigned difference stays right when the millisecond counter wraps.
            DasData::APrint(text, " %ums", static_cast<unsigned>(now - gLastCommand.time1ms));
        }
    }
    // A suppressed broadcast must stay empty and not pick up the error mark or the bytes below.
    if (text.empty()) return;
    // The end-of-list code arrives as an error response too but is a normal outcome, so it gets no
    // mark.
    if (command == AN_SYS_COMMAND_ERROR && response && size >= 2 && payload[1] != AD_SYS_ERROR_END) {
        DasData::APrint(text, " *ERROR*");
    }
    if (size > 0) {
        DasData::APrint(text, " [ ");
        // At most 32 bytes are shown; the $ figure earlier in the line still gives the full size.
        for (size_t i = 0; i < size && i < 32; ++i) DasData::APrint(text, "%.02X ", unsigned{payload[i]});
        DasData::APrint(text, "]");
    }
}

}  // namespace DasApi

// Finds the host by link and by the frame's source address, which for a response is the answering
// node. Frames of unknown or closed nodes are ignored.
void DasDataHostRawMessageRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    if (frame == nullptr) return;
    DasApi::DasDataNode* node = DasApi::DasData::sInstance.GetSystemNode(link, frame[1]);
    if (node != nullptr && node->NodeIsOpen()) node->GetHost().RawMessageRx(link, frame, size);
}
