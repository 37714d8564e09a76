#pragma once
// The loop client (route 2): attaches the local data-access host to the node as link 1, with
// link 0's node ID, and carries frames between the two links. On the UpdateMain thread only.

#include <cstdint>

enum : uint8_t {
    NC_LOOP_STATE_RESET = 0,
    NC_LOOP_STATE_LINKING = 1,
    NC_LOOP_STATE_ACTIVE = 2,
};

void InitializeNetClientLoop(void);
void ResetNetClientLoop(uint8_t link);
void UpdateNetClientLoop(void);
uint8_t GetNetClientLoopStatus(uint8_t link);
// Always true: frames the loop does not carry are dropped.
bool TxNetClientLoopMessage(uint8_t link, uint8_t* frame, uint16_t size);
