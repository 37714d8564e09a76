#pragma once
// KelvaneModule's process-wide flags that its parts share. Main thread only.

// Raised when new operator information arrived from the display; the main loop hands the
// operator's name and count to the machine and clears it.
extern bool g_UpdateAPIOperatorInformation;
