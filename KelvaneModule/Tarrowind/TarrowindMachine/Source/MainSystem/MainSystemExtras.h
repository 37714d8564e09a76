#pragma once
// Calls of the node's system messages that nothing in the module uses yet: a frame sent as it
// is, the code of an error response, the node status and boot calls of a node that boots
// nothing, and the node time in the FAT directory form. On the UpdateMain thread only.

#include <cstdint>

// The node record of a status command: device class, boot state, main revision, main part.
typedef struct {
    uint8_t DeviceClass;
    uint8_t BootState;
    uint16_t MainRevision;
    uint32_t MainPart;
} AN_SYS_NODE_STATUS_T;

// Routes a whole frame (header + `size` payload bytes) from the own side of `link` and hands it
// to the frame log; false when the system layer refuses it (nothing is logged then).
bool MainSystemTx(uint8_t link, uint8_t* frame, uint16_t size);
// The node error code of an error response; 0 for any other frame.
uint8_t GetMainSystemErrorCode(const uint8_t* frame, uint16_t size);
// The node keeps no status of its own beyond what it sends: all zero.
AN_SYS_NODE_STATUS_T GetMainSystemNodeStatus(void);
void ResetMainSystemNodeStatus(void);
// No boot node: 255, and never a final count.
uint8_t GetMainSystemBootNodeID(void);
bool GetMainSystemBootFinalCount(void);
// The node time in the FAT directory form (as GetRtcDosFatTime).
uint32_t GetMainSystemDosFatTime(void);
// The node time follows the clock by itself: nothing to do.
void UpdateMainSystemTime(void);
