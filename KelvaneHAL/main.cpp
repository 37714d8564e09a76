// KelvaneHAL: the service between the carrier board's UART and the event bus.

#include <chrono>

#include "HalService.h"
#include "ServiceMain.h"

int main(int argc, char** argv) {
    HalService hal;
    Kelvane::service::Service service;
    service.loggerName = "HAL";
    service.options.optionString = "tfVv:s:p:u:i:";
    service.options.versionPrefix = "Version ";
    service.options.printHelp = HalService::PrintHelp;
    service.options.programOption = [&hal](int option, const char* argument) {
        return hal.ProgramOption(option, argument);
    };
    service.period = std::chrono::milliseconds(5);
    service.testModeReadsInput = false;  // -t only keeps the program in the foreground
    service.start = [&hal](const Kelvane::service::ServiceOptions& options) { return hal.Start(options); };
    service.periodic = [&hal] { hal.Periodic(); };
    service.stop = [&hal] { hal.Stop(); };
    return Kelvane::service::runService(argc, argv, service);
}
