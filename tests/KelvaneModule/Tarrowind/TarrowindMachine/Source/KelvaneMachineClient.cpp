// Uses the machine API as a program outside the library would: through the header alone.
#include <cstdio>
#include <memory>

#include "KelvaneMachine.h"

namespace {

class ValidMachine : public KelvaneApi::KelvaneMachine {
  public:
    bool ItemDataIsValid(ItemEnum) const override { return true; }
};

int failures = 0;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "FAILED: %s\n", what);
        ++failures;
    }
}

}  // namespace

int main() {
    // Deleting through the second and third base must destroy the whole object.
    std::unique_ptr<KelvaneApi::KelvaneMachineData> data = std::make_unique<ValidMachine>();
    data.reset();
    std::unique_ptr<KelvaneApi::KelvaneMachineFunctions> functions = std::make_unique<ValidMachine>();
    functions.reset();

    ValidMachine machine;
    KelvaneApi::KelvaneMachine& api = machine;
    api.mChangeCounter[KelvaneApi::KelvaneMachine::eItemStatus] = 0xFFFFFFFFu;
    api.IncrementItemChangeCounter(KelvaneApi::KelvaneMachine::eItemStatus);
    check(api.mChangeCounter[KelvaneApi::KelvaneMachine::eItemStatus] == 1, "counter wraps to 1");
    check(api.GetActiveSystemMode() == 4096, "no system mode");
    check(KelvaneApi::KelvaneMachine::GetLanguageSymbolID(KelvaneApi::eLanguageGermanEU) == 0x3F15,
          "language symbol");
    KelvaneApi::KelvaneMachineProgramList programs;
    programs.mFieldEntryCount = 3;
    check(!api.GetProgramList(programs) && programs.mFieldEntryCount == 0, "program list cleared");
    return failures == 0 ? 0 : 1;
}
