// KelvaneQuorvantine: the bridge between the event bus and the Quorvantine PC application.

#include "KelvaneQuorvantine/QuorvantineCommandLine.h"
#include "KelvaneQuorvantine/QuorvantineProgram.h"

int main(int argc, char** argv) {
    QuorvantineCommandLine commandLine = parseQuorvantineCommandLine(argc, argv);
    if (commandLine.exitStatus >= 0) {
        return commandLine.exitStatus;
    }
    QuorvantineProgram program(std::move(commandLine));
    return program.Run();
}
