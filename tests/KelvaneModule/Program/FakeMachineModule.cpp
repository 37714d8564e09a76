// KelvaneModule on a scripted machine that never connects: the whole program shell (options,
// bus, product mode, loop, watchdog, shutdown) for the tests that run it as a process.

#include <memory>

#include "FakeMachine.h"
#include "KelvaneModule/ModuleProgram.h"

int main(int argc, char** argv) {
    return KelvaneApi::RunKelvaneModule(argc, argv, [] { return std::make_unique<KelvaneTest::FakeMachine>(); });
}
