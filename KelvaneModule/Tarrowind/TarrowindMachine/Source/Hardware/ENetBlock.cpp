/*
 * Keeps the link's received and outgoing frames in two statically allocated rings, so no frame
 * needs heap memory. A producer asks for the head buffer, fills it, stores its length and pushes;
 * a consumer reads the tail buffer and its length, then pops. On the transmit side the stored
 * length also acts as the reservation: a non-zero length at the head marks a slot as claimed but
 * not yet pushed. Getters hand out pointers into the rings, so a frame must be used before its
 * slot is popped and filled again.
 */
#include "Hardware/ENetBlock.h"

#include <cstring>

namespace {

// Producer and consumer both run on the thread that drives the node; the indexes are volatile
// only as the interrupt-driven original had them.
typedef struct {
    volatile uint16_t RxHead;
    volatile uint16_t RxTail;
    ENET_FRAME_T RxData[ENET_BLOCK_RX_COUNT];
    uint16_t RxSize[ENET_BLOCK_RX_COUNT];
    volatile uint16_t TxHead;
    volatile uint16_t TxTail;
    ENET_FRAME_T TxData[ENET_BLOCK_TX_COUNT];
    uint16_t TxSize[ENET_BLOCK_TX_COUNT];
} ENET_BLOCK_DATA_T;

ENET_BLOCK_DATA_T ENetBlockData;

// Clamping comes before the narrowing cast: 65537 becomes 612, whereas a bare cast would wrap it
// to 1.
uint16_t clampSize(uint32_t size) {
    return static_cast<uint16_t>(size > ENET_FRAME_SIZE ? ENET_FRAME_SIZE : size);
}
uint16_t nextRx(uint16_t index) { return static_cast<uint16_t>((index + 1) % ENET_BLOCK_RX_COUNT); }
uint16_t nextTx(uint16_t index) { return static_cast<uint16_t>((index + 1) % ENET_BLOCK_TX_COUNT); }

}  // namespace

// Drops every queued frame and any transmit reservation, since zeroed indexes and lengths mean two
// empty rings.
void InitializeENetBlock(void) { std::memset(&ENetBlockData, 0, sizeof(ENetBlockData)); }

bool ENetBlockRxIsFull(uint8_t ring) {
    return ring != 0 || nextRx(ENetBlockData.RxHead) == ENetBlockData.RxTail;
}

bool ENetBlockRxIsEmpty(uint8_t ring) { return ring != 0 || ENetBlockData.RxHead == ENetBlockData.RxTail; }

// Works on a full ring too: the head slot is the one that is kept free, so writing there
// overwrites no queued frame. Only the push is refused.
uint8_t* GetENetBlockRxHead(uint8_t ring) {
    return ring != 0 ? nullptr : ENetBlockData.RxData[ENetBlockData.RxHead];
}

uint16_t GetENetBlockRxHeadSize(uint8_t ring) {
    return ring != 0 ? 0 : ENetBlockData.RxSize[ENetBlockData.RxHead];
}

void SetENetBlockRxHeadSize(uint8_t ring, uint32_t size) {
    if (ring == 0) {
        ENetBlockData.RxSize[ENetBlockData.RxHead] = clampSize(size);
    }
}

bool PushENetBlockRxHead(uint8_t ring) {
    if (ENetBlockRxIsFull(ring)) {
        return false;
    }
    ENetBlockData.RxHead = nextRx(ENetBlockData.RxHead);
    return true;
}

uint8_t* GetENetBlockRx(uint8_t ring) {
    return ENetBlockRxIsEmpty(ring) ? nullptr : ENetBlockData.RxData[ENetBlockData.RxTail];
}

uint16_t GetENetBlockRxSize(uint8_t ring) {
    return ENetBlockRxIsEmpty(ring) ? 0 : ENetBlockData.RxSize[ENetBlockData.RxTail];
}

void SetENetBlockRxSize(uint8_t ring, uint32_t size) {
    if (!ENetBlockRxIsEmpty(ring)) {
        ENetBlockData.RxSize[ENetBlockData.RxTail] = clampSize(size);
    }
}

bool PopENetBlockRx(uint8_t ring) {
    if (ENetBlockRxIsEmpty(ring)) {
        return false;
    }
    // The length is cleared while the tail still names this slot; after the advance it would wipe
    // the next frame's length.
    ENetBlockData.RxSize[ENetBlockData.RxTail] = 0;
    ENetBlockData.RxTail = nextRx(ENetBlockData.RxTail);
    return true;
}

bool ENetBlockTxIsFull(uint8_t ring) {
    return ring != 0 || nextTx(ENetBlockData.TxHead) == ENetBlockData.TxTail;
}

bool ENetBlockTxIsEmpty(uint8_t ring) { return ring != 0 || ENetBlockData.TxHead == ENetBlockData.TxTail; }

uint16_t GetENetBlockTxCount(uint8_t ring) {
    if (ring != 0) {
        return 0;
    }
    // Adding the ring size first keeps the difference from going negative after a wrap: head 2 and
    // tail 14 give (2 + 16 - 14) % 16 = 4 used, so 15 - 4 = 11 are free, or 10 while the head is
    // reserved.
    const uint16_t used = static_cast<uint16_t>(
        (ENetBlockData.TxHead + ENET_BLOCK_TX_COUNT - ENetBlockData.TxTail) % ENET_BLOCK_TX_COUNT);
    uint16_t free = static_cast<uint16_t>(ENET_BLOCK_TX_COUNT - 1 - used);
    if (free > 0 && ENetBlockData.TxSize[ENetBlockData.TxHead] != 0) {
        free--;
    }
    return free;
}

uint8_t* GetENetBlockTx(uint8_t ring) {
    return ring != 0 ? nullptr : ENetBlockData.TxData[ENetBlockData.TxHead];
}

uint16_t GetENetBlockTxSize(uint8_t ring) {
    return ring != 0 ? 0 : ENetBlockData.TxSize[ENetBlockData.TxHead];
}

void SetENetBlockTxSize(uint8_t ring, uint32_t size) {
    if (ring == 0) {
        ENetBlockData.TxSize[ENetBlockData.TxHead] = clampSize(size);
    }
}

// A refused push leaves the head and its length as they were, so a reservation made on a full ring
// can be pushed once a slot is popped.
bool PushENetBlockTx(uint8_t ring) {
    if (ENetBlockTxIsFull(ring) || ENetBlockData.TxSize[ENetBlockData.TxHead] == 0) {
        return false;
    }
    ENetBlockData.TxHead = nextTx(ENetBlockData.TxHead);
    return true;
}

uint8_t* GetENetBlockTxTail(uint8_t ring) {
    return ENetBlockTxIsEmpty(ring) ? nullptr : ENetBlockData.TxData[ENetBlockData.TxTail];
}

uint16_t GetENetBlockTxTailSize(uint8_t ring) {
    return ENetBlockTxIsEmpty(ring) ? 0 : ENetBlockData.TxSize[ENetBlockData.TxTail];
}

void SetENetBlockTxTailSize(uint8_t ring, uint32_t size) {
    if (!ENetBlockTxIsEmpty(ring)) {
        ENetBlockData.TxSize[ENetBlockData.TxTail] = clampSize(size);
    }
}

bool PopENetBlockTxTail(uint8_t ring) {
    if (ENetBlockTxIsEmpty(ring)) {
        return false;
    }
    // Needed for the reservation rule: when the head comes round to this slot again, a leftover
    // length would make it look already reserved.
    ENetBlockData.TxSize[ENetBlockData.TxTail] = 0;
    ENetBlockData.TxTail = nextTx(ENetBlockData.TxTail);
    return true;
}
