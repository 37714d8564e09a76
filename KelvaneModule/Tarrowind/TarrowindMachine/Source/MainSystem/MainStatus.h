#pragma once
// The node's status record: serial number, modes, flags and accounting.

// Forgets the node's serial number (the link calls it when the interface's MAC changes).
void ResetMainSerialNumber(void);
