/*
 * Carries one element request at a time to another node and holds its answer until the caller
 * picks it up. A queue call fills the shared client record through begin and commit and returns a
 * serial. The update step then sends the payload, repeats it on a timeout and finally releases the
 * record. A matching response overwrites the request in the same payload buffer and is fetched
 * with that serial. Timeouts and expiry run only on the periodic task's countdown, and after a
 * reset one update must pass before a request is accepted.
 */
#include "MainInterface/MainAdvancedElementClient.h"

#include <cstring>

#include "Functions/ByteOrder.h"
#include "MainNetwork/MainNetwork.h"
#include "MainSystem/MainSystem.h"

MA_ELEMENT_CLIENT_DATA_T MainAdvancedElementClientData;

namespace {

constexpr uint8_t kNoLink = 2;
constexpr uint8_t kMaxRetries = 3;

MA_ELEMENT_CLIENT_DATA_T& d = MainAdvancedElementClientData;

// Steps from 0xFFFFFFFF to 1, because 0 means a refused request in the queue calls and any request
// in the query and flush calls.
uint32_t nextSerial(uint32_t serial) { return serial + 1 == 0 ? 1 : serial + 1; }

// Writes the common part and returns where the items go, or null when the client is taken.
uint8_t* begin(uint8_t link, uint8_t node, uint8_t command, uint16_t format, uint16_t tableEntry,
               uint16_t elementTag, uint16_t sequenceIndex) {
    // A held answer no longer has the VALID_COMMAND flag, so the state test is what keeps a new
    // request from overwriting it. The same test refuses requests between a reset and the next
    // update.
    if (link >= MAIN_NETWORK_LINK_COUNT || (d.Flags & MAEC_FLAG_VALID_COMMAND) != 0 ||
        d.State != MAEC_STATE_IDLE) {
        return nullptr;
    }
    d.NetworkLink = link;
    d.CommandNode = node;
    d.SystemCommand = command;
    d.RetryCount = 0;
    PutU16Le(d.Payload, format);
    PutU16Le(d.Payload + 2, tableEntry);
    PutU16Le(d.Payload + 4, elementTag);
    PutU16Le(d.Payload + 6, sequenceIndex);
    return d.Payload + AD_SYS_ELEMENT_COMMON_SIZE;
}

// Until the flag is set here, the update step ignores what begin wrote. The size covers the common
// part plus the items, so three token/value pairs add 12 bytes.
uint32_t commit(uint16_t itemBytes) {
    d.PayloadSize = static_cast<uint16_t>(AD_SYS_ELEMENT_COMMON_SIZE + itemBytes);
    d.Flags = MAEC_FLAG_VALID_COMMAND;
    d.RequestSerial = nextSerial(d.RequestSerial);
    return d.RequestSerial;
}

void flush(void) {
    // Releasing a live request or answer also retires its serial, so its caller can no longer
    // match. If request 2 is flushed, the serial becomes 3 and the next request gets 4. An empty
    // client keeps its serial.
    if ((d.Flags & (MAEC_FLAG_VALID_COMMAND | MAEC_FLAG_VALID_RESPONSE)) != 0) {
        d.RequestSerial = nextSerial(d.RequestSerial);
    }
    d.Flags = 0;
    d.State = MAEC_STATE_IDLE;
    d.Timer1ms = 0;
    d.RetryCount = 0;
    d.PayloadSize = 0;
    d.SystemCommand = 0;
    d.CommandNode = AN_NODE_NONE;
    d.NetworkLink = kNoLink;
}

void send(void) {
    const uint8_t own = GetMainSystemLinkNodeID(d.NetworkLink);
    // A request that cannot go out, for example because no other node is on the link, is dropped
    // at once instead of using up its retries.
    if (d.NetworkLink >= MAIN_NETWORK_LINK_COUNT || d.CommandNode >= AN_NODE_NONE || d.PayloadSize == 0 ||
        d.SystemCommand == 0 || MainNetworkData[d.NetworkLink].SystemNodeCount <= 1 || own == AN_NODE_NONE) {
        flush();
        return;
    }
    const uint8_t tag = GetMainSystemLinkTag(d.NetworkLink, false);
    AN_SYS_TX_T* record = nullptr;
    uint8_t* frame =
        QueueMainSystemTx(d.NetworkLink, tag, d.CommandNode, d.SystemCommand, d.PayloadSize, &record);
    // Without a transmit frame the state stays IDLE and the command flag stays set, so the next
    // update tries again without counting a retry.
    if (frame == nullptr) {
        return;
    }
    GetMainSystemLinkTag(d.NetworkLink, true);
    std::memcpy(frame + AN_SYS_FRAME_HEADER, d.Payload, d.PayloadSize);
    // Kept for the receive side, which accepts only a response whose type byte carries the tag of
    // the latest send.
    d.CommandType = tag;
    d.State = MAEC_STATE_RESPONSE_WAIT;
    d.Timer1ms = MAEC_RESPONSE_1MS;
    FlushMainSystemTx(record, frame, d.PayloadSize);
}

// Returns a pointer into the shared payload buffer, not a copy. The caller must finish with it
// before the next update, which releases the client and lets a new request overwrite the buffer.
// Until that update the same serial can fetch the answer again.
const uint8_t* response(uint32_t serial, uint8_t command, uint16_t limit, uint16_t* size) {
    *size = 0;
    if (serial == 0 || serial != d.RequestSerial || d.State != MAEC_STATE_RESPONSE_READY ||
        (d.Flags & MAEC_FLAG_VALID_RESPONSE) == 0 || d.SystemCommand != command) {
        return nullptr;
    }
    d.Flags |= MAEC_FLAG_RESPONSE_READ;
    *size = d.PayloadSize < limit ? d.PayloadSize : limit;
    return d.Payload;
}

}  // namespace

void InitializeMainAdvancedElementClient(void) {
    std::memset(&d, 0, sizeof(d));
    d.RequestSerial = 1;
    ResetMainAdvancedElementClient();
}

void ResetMainAdvancedElementClient(void) {
    flush();
    // Set after flush, which leaves the state IDLE; in RESET, begin refuses requests until the
    // next update.
    d.State = MAEC_STATE_RESET;
}

void UpdateMainAdvancedElementClient(void) {
    switch (d.State) {
        case MAEC_STATE_RESET:
            flush();
            break;
        case MAEC_STATE_IDLE:
            if ((d.Flags & MAEC_FLAG_VALID_COMMAND) != 0) {
                send();
            }
            break;
        case MAEC_STATE_RESPONSE_WAIT:
            if (d.Timer1ms == 0) {
                // Three resends after the first send make four tries, so a silent node costs at
                // least 400 ms before the request is dropped.
                if (d.RetryCount < kMaxRetries) {
                    d.RetryCount++;
                    // Back to IDLE before sending, so that a resend that gets no transmit frame is
                    // picked up by the IDLE case at the next update.
                    d.State = MAEC_STATE_IDLE;
                    send();
                } else {
                    flush();
                }
            }
            break;
        case MAEC_STATE_RESPONSE_READY:
            // The answer goes once it has been read or its 3000 ms are over, so a caller that
            // never fetches it cannot block the client.
            if ((d.Flags & MAEC_FLAG_RESPONSE_READ) != 0 || d.Timer1ms == 0) {
                flush();
            }
            break;
        default:
            flush();
            break;
    }
}

void PeriodicMainAdvancedElementClientTask(uint16_t elapsed1ms) {
    // Stops at 0 instead of wrapping: with 5 ms left and 8 ms elapsed, the result is 0.
    d.Timer1ms = d.Timer1ms > elapsed1ms ? static_cast<uint16_t>(d.Timer1ms - elapsed1ms) : 0;
}

void MainAdvancedElementClientRx(uint8_t link, const uint8_t* frame, uint16_t size) {
    // The response must carry the tag, node and command of the pending request and be addressed to
    // this node; other frames leave the wait and its timer untouched.
    if (d.State != MAEC_STATE_RESPONSE_WAIT || link >= MAIN_NETWORK_LINK_COUNT ||
        frame[AN_SYS_FRAME_TYPE] != (d.CommandType | AN_SYS_TYPE_RESPONSE) ||
        frame[AN_SYS_FRAME_SOURCE] != d.CommandNode ||
        frame[AN_SYS_FRAME_TARGET] != GetMainSystemLinkNodeID(link) ||
        frame[AN_SYS_FRAME_COMMAND] != d.SystemCommand) {
        return;
    }
    const uint16_t taken = GetMainElementResponseSize(d.SystemCommand, frame + AN_SYS_FRAME_HEADER, size);
    // An answer with no usable size is ignored, so the timeout and the resends still apply.
    if (taken == 0) {
        return;
    }
    std::memcpy(d.Payload, frame + AN_SYS_FRAME_HEADER, taken);
    d.PayloadSize = taken;
    // Replaces the command flag as well: the request bytes have just been overwritten and must not
    // be sent again. The serial stays, so the caller can still claim the answer.
    d.Flags = MAEC_FLAG_VALID_RESPONSE;
    d.State = MAEC_STATE_RESPONSE_READY;
    d.Timer1ms = MAEC_READY_1MS;
}

uint32_t QueueMainAdvancedElementToken(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                       uint16_t elementTag, uint16_t sequenceIndex,
                                       const AD_SYS_FIELD16_T* pairs, uint16_t count) {
    // The array is tested before begin runs, so a null array leaves the client record unchanged.
    uint8_t* items = pairs != nullptr ? begin(link, node, AN_SYS_COMMAND_GET_ELEMENT, format, tableEntry,
                                              elementTag, sequenceIndex)
                                      : nullptr;
    if (items == nullptr) {
        return 0;
    }
    count = count < AD_SYS_ELEMENT_PAIR_MAX ? count : AD_SYS_ELEMENT_PAIR_MAX;
    // Each pair takes 4 bytes, token first, so pair 2 fills item bytes 8 to 11. A count of 0 sends
    // the common part alone.
    for (uint16_t i = 0; i < count; i++) {
        PutU16Le(items + 4 * i, pairs[i].Token);
        PutU16Le(items + 4 * i + 2, pairs[i].Value);
    }
    return commit(static_cast<uint16_t>(4 * count));
}

uint32_t QueueMainAdvancedElementTuvSet(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                        uint16_t elementTag, uint16_t sequenceIndex,
                                        const AD_TUV_SET16_T* sets, uint16_t count) {
    uint8_t* items = sets != nullptr ? begin(link, node, AN_SYS_COMMAND_SET_ELEMENT, format, tableEntry,
                                             elementTag, sequenceIndex)
                                     : nullptr;
    if (items == nullptr) {
        return 0;
    }
    count = count < AD_SYS_ELEMENT_TUV_MAX ? count : AD_SYS_ELEMENT_TUV_MAX;
    for (uint16_t i = 0; i < count; i++) {
        PutU16Le(items + 8 * i, sets[i].Token);
        PutU16Le(items + 8 * i + 2, sets[i].Unit);
        PutU16Le(items + 8 * i + 4, sets[i].Value);
        PutU16Le(items + 8 * i + 6, sets[i].Reserved);
    }
    return commit(static_cast<uint16_t>(8 * count));
}

uint32_t QueueMainAdvancedElementSymbol(uint8_t link, uint8_t node, uint16_t format, uint16_t tableEntry,
                                        uint16_t elementTag, uint16_t sequenceIndex, const uint16_t* symbols,
                                        uint16_t count) {
    // Symbols also travel as a Get Element request, so their answer is fetched through the same GR
    // call as for tokens.
    uint8_t* items = symbols != nullptr ? begin(link, node, AN_SYS_COMMAND_GET_ELEMENT, format, tableEntry,
                                                elementTag, sequenceIndex)
                                        : nullptr;
    if (items == nullptr) {
        return 0;
    }
    count = count < AD_SYS_ELEMENT_SYMBOL_MAX ? count : AD_SYS_ELEMENT_SYMBOL_MAX;
    for (uint16_t i = 0; i < count; i++) {
        PutU16Le(items + 2 * i, symbols[i]);
    }
    return commit(static_cast<uint16_t>(2 * count));
}

// With serial 0 it tells whether the client is occupied at all, including the time after a reset.
// With a serial it stays true from queueing until the answer is released, so true does not mean
// that an answer has arrived.
bool MainAdvancedElementIsQueued(uint32_t serial) {
    const bool busy = (d.Flags & MAEC_FLAG_VALID_COMMAND) != 0 || d.State != MAEC_STATE_IDLE;
    if (serial == 0) {
        return busy;
    }
    return serial == d.RequestSerial &&
           ((d.Flags & MAEC_FLAG_VALID_COMMAND) != 0 || d.State == MAEC_STATE_RESPONSE_WAIT ||
            d.State == MAEC_STATE_RESPONSE_READY);
}

const uint8_t* GetMainAdvancedElementClientGR(uint32_t serial, uint16_t* size) {
    return response(serial, AN_SYS_COMMAND_GET_ELEMENT, AN_ENET_PAYLOAD_MAX, size);
}

const uint8_t* GetMainAdvancedElementClientSR(uint32_t serial, uint16_t* size) {
    // The limit cuts the reported size of a Set answer to the common part.
    return response(serial, AN_SYS_COMMAND_SET_ELEMENT, AD_SYS_ELEMENT_COMMON_SIZE, size);
}

void FlushMainAdvancedElementClient(uint32_t serial) {
    // A stale serial does nothing, so a caller that gives up late cannot cancel a newer request.
    if (serial == 0 || serial == d.RequestSerial) {
        flush();
    }
}
