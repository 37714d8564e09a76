#pragma once
// The link's two fixed rings of 612-byte frame buffers: 32 for receiving, 16 for sending. A ring
// of N buffers holds at most N - 1 frames (full when head + 1 == tail, empty when head == tail).
// The producer fills the buffer at the head and advances it; the consumer reads at the tail and
// advances it, writing its length 0. Stored lengths are clamped to 612.
//
// Every function takes a ring number and serves ring 0 only: for another number the tests report
// the receive ring empty and full-for-sending (and likewise for the opposite tests), getters
// return null and setters do nothing.

#include <cstdint>

constexpr uint32_t ENET_FRAME_SIZE = 612;
constexpr uint16_t ENET_BLOCK_RX_COUNT = 32;
constexpr uint16_t ENET_BLOCK_TX_COUNT = 16;

typedef uint8_t ENET_FRAME_T[ENET_FRAME_SIZE];

void InitializeENetBlock(void);

bool ENetBlockRxIsFull(uint8_t ring);
bool ENetBlockRxIsEmpty(uint8_t ring);
uint8_t* GetENetBlockRxHead(uint8_t ring);
uint16_t GetENetBlockRxHeadSize(uint8_t ring);
void SetENetBlockRxHeadSize(uint8_t ring, uint32_t size);
bool PushENetBlockRxHead(uint8_t ring);
uint8_t* GetENetBlockRx(uint8_t ring);
uint16_t GetENetBlockRxSize(uint8_t ring);
void SetENetBlockRxSize(uint8_t ring, uint32_t size);
bool PopENetBlockRx(uint8_t ring);

bool ENetBlockTxIsFull(uint8_t ring);
bool ENetBlockTxIsEmpty(uint8_t ring);
// Free transmit slots, one less while the head slot is reserved.
uint16_t GetENetBlockTxCount(uint8_t ring);
uint8_t* GetENetBlockTx(uint8_t ring);
uint16_t GetENetBlockTxSize(uint8_t ring);
void SetENetBlockTxSize(uint8_t ring, uint32_t size);
// Advances the head; refused when the ring is full or the head slot's length is 0.
bool PushENetBlockTx(uint8_t ring);
uint8_t* GetENetBlockTxTail(uint8_t ring);
uint16_t GetENetBlockTxTailSize(uint8_t ring);
void SetENetBlockTxTailSize(uint8_t ring, uint32_t size);
bool PopENetBlockTxTail(uint8_t ring);
