#pragma once
// How KelvaneHAL opens the carrier UART: both directions non-blocking, 115200 baud 8N1, no flow
// control, raw, VTIME 1, VMIN 32.

#include "LinuxSerial.h"

inline LinuxSerial::TYPEDEF_Struct_uartConfig halUartConfig() {
    return {LinuxSerial::NonBlockRdWr, B115200, LinuxSerial::Format_8N1, LinuxSerial::NoFlowControl,
            LinuxSerial::RawMode, 1, 32};
}
