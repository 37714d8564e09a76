// KelvaneModule: the service that owns the link to the welding power source and serves the bus.

#include <memory>

#include "KelvaneModule/ModuleProgram.h"
#include "KelvaneModule/Tarrowind/TarrowindMachinePort.h"

int main(int argc, char** argv) {
    return KelvaneApi::RunKelvaneModule(argc, argv, [] { return std::make_unique<KelvaneApi::TarrowindMachinePort>(); });
}
