/*
 * Both constructors end in Start, which sets up the line and the device through Init and starts
 * the receive thread only when that succeeded; a failure is reported and leaves Initialized false.
 */
#include "RawDataSource.h"

#include <cstdio>

#include "KelvaneErrorLog.h"
#include "StartupError.h"

RawDataSource::RawDataSource() : SPIDataFrame(makeSpiGpioPort(), realSleep) { Start(); }

RawDataSource::RawDataSource(SpiGpioPort& port, Sleeper sleep) : SPIDataFrame(port, std::move(sleep)) {
    Start();
}

void RawDataSource::Start() {
    KeepRunningRxThread = true;
    RxThreadIsRunning = true;
    if (Init() != 0) {
        Initialized = false;
        SERVICE_STARTUP_ERROR(3, "Failed to initialize SPI for data transfer");
        std::puts("Failed to initialize SPI for data transfer");
        return;
    }
    StartRxThread();
    Initialized = true;
}
