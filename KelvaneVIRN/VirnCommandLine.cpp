/*
 * Connects this program's own options to the shared option parser. The parser receives the option
 * string, the help printer and a callback; the callback stores what it is given in the caller's
 * credentials and echoes it to standard output, while the parser works on the service part of the
 * command line. An option is therefore spread over three places that must agree: its letter in
 * kVirnOptionString, its case in the callback and its line in the help text.
 */
#include "VirnCommandLine.h"

#include <cstdio>
#include <string>

#include "KelvaneErrorLog.h"
#include "KelvaneVIRNConfiguration.h"
#include "MachineCredentials.h"

namespace KelvaneVIRN {

void printHelp() {
    // A negative verbosity silences the help altogether.
    if (KelvaneErrorLog::gVerbosity < 0) {
        return;
    }
    std::printf("Usage: KelvaneVIRN -ft <-c server address> <-s socket name> <-v level> <-p PID file>\n");
    std::printf("Version: undefined\n");
    std::printf("Change: xx%s\n", Kelvane::service::buildIdentifier());
    std::printf("Where:\n");
    std::printf("-c <server name>  = The non-default server to connect with. The default server is %s\n",
                kDefaultCollectorAddress);
    // The default socket name is typed into this text, unlike the server default above, which
    // comes from a constant, so it has to be edited by hand if the default changes.
    std::printf("-s <socket name>  = Provide a non-default Unix socket name to run the server with. The default "
                "socket filename is /var/kelvane.unix\n");
    std::printf("-p <PID file>     = Indicate that a PID file should be written for this process. If this "
                "argument is not specified, no PID file is written, even for background operation.\n");
    std::printf("-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).\n");
    std::printf("-t                = Run the application in test mode. This functionality is intended for debug "
                "use and is not necessary for normal operation.\n");
    std::printf("-f              \t= Run application in the foreground (no daemon). Disabled by default.\n");
    std::printf("-u\t\t\t\t= Set the username to connect to the KelvaneVIRN server with.\n");
    std::printf("-w\t\t\t\t= Set the password to connect to the KelvaneVIRN server with. The password text will "
                "not be printed to the screen.\n");
    std::printf("-m\t\t\t\t= Set the machine serial number and override the HAL reported S/N. If this argument "
                "is not specified, the serial number will be acquired from the HAL.\n");
    std::printf("-i <key file>     = Set the identity key file to use when authenticating the machine to the "
                "KelvaneVIRN service.\n");
    std::printf("-V\t\t\t\t= Show version information.\n");
}

Kelvane::service::ParseResult parseVirnCommandLine(int argc, char** argv, MachineCredentials& credentials,
                                                   VirnCommandLine& commandLine) {
    Kelvane::service::OptionSet set;
    set.optionString = kVirnOptionString;
    // The text holds one %d, so it must be formatted with exactly one int.
    set.verbosityFormat = "Running with KelvaneErrorLog::gVerbosity level %d.\n";
    set.printHelp = printHelp;
    // The callback captures by reference, so credentials and commandLine must outlive every use of
    // it. Each case treats the argument as a string, which requires its letter to be declared as
    // taking a value.
    set.programOption = [&](int option, const char* argument) {
        switch (option) {
            case 'c':
                credentials.setServerAddress(argument);
                std::printf("Set server to %s\n", argument);
                return true;
            case 'u':
                credentials.setUsername(argument);
                std::printf("Set server username to '%s'\n", argument);
                return true;
            case 'w':
                credentials.setPassword(argument);
                // Prints one asterisk per byte, so "abc" shows as "***". The temporary string
                // lives until printf returns, which keeps the c_str() pointer valid.
                std::printf("Set server password to %s\n", std::string(std::string(argument).size(), '*').c_str());
                return true;
            case 'm':
                credentials.setMachineSerial(argument);
                // Records that the serial came from the option, which according to the help text
                // overrides the one reported by the HAL.
                commandLine.serialFromCommandLine = true;
                std::printf("Set machine serial number to %s\n", argument);
                return true;
            case 'i':
                credentials.setIdKeyFile(argument);
                std::printf("Set identity key file to %s\n", argument);
                return true;
            default:
                // False reports that the letter is not one of this program's own options.
                return false;
        }
    };
    return Kelvane::service::parseOptions(argc, argv, set, commandLine.service);
}

}  // namespace KelvaneVIRN
