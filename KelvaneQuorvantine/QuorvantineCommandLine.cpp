/*
 * Turns argv into one structure that tells the caller either how to run or with which status to
 * end. The shared option parser fills the service part and hands program options to a lambda,
 * which writes the product id, serial number and exit status into the same structure. An exit
 * status still below 0 at the end means that the program goes on.
 */
#include "KelvaneQuorvantine/QuorvantineCommandLine.h"

#include <cstdio>
#include <cstring>

#include "SystemPaths.h"

// Whole names are compared, case included, so "tarrowindsp" and "tarrowind" cannot be mistaken for
// each other whatever their order in the table, and "OSVA" falls through to the default.
int parseProductID(const char* name) {
    static constexpr struct {
        const char* name;
        int id;
    } kProducts[] = {{"kiv615", 69},    {"brendalo", 70},  {"brendalosp", 71}, {"merivalon", 66},
                     {"tarrowindsp", 73}, {"tarrowind", 72}, {"osvasp", 81},     {"osva", 80}};
    for (const auto& product : kProducts) {
        if (std::strcmp(name, product.name) == 0) {
            return product.id;
        }
    }
    return QuorvantineCommandLine::kDefaultProductId;
}

// The build identifier and the default socket path are filled in from the shared service code, so
// the text follows them without an edit here.
void printHelp() {
    std::fprintf(stderr, "KelvaneQuorvantine\n");
    std::fprintf(stderr, "Version: undefined\n");
    std::fprintf(stderr, "Change: xx%s\n", Kelvane::service::buildIdentifier());
    std::fprintf(stderr, "Usage: KelvaneQuorvantine -ft <-s socket_name> <-v level> <-p PID file>\n");
    std::fprintf(stderr, "Where:\n");
    std::fprintf(stderr,
                 "-s <socket_name>  = Provide a non-default Unix socket name to run the server with. The default "
                 "socket filename is %s\n",
                 Kelvane::kDefaultBusSocketPath);
    std::fprintf(stderr,
                 "-p <PID file>     = Indicate that a PID file should be written for this process. If this argument "
                 "is not specified, no PID file is written, even for background operation.\n");
    std::fprintf(stderr, "-v <level>        = Run in a verbose mode. Defaults to 0 (no logging).\n");
    std::fprintf(stderr,
                 "-t                = Run the application in test mode. This functionality is intended for debug use "
                 "and is not necessary for normal operation.\n");
    std::fprintf(stderr, "-f              \t= Run application in the foreground (no daemon). Disabled by default.\n");
    std::fprintf(stderr,
                 "-i\t\t\t\t= Machine identity. Pass in an identity string ('osvasp') to translate or a raw "
                 "Quorvantine Product ID in Hex (0x45). If a hex number is specified, it must be prefixed by '0x'.\n");
    std::fprintf(stderr,
                 "-m\t\t\t\t= Set the machine serial number and override the HAL reported S/N. If this argument is "
                 "not specified, the serial number will be acquired from the HAL.\n");
    std::fprintf(stderr, "-V\t\t\t\t= Show version information.\n");
}

QuorvantineCommandLine parseQuorvantineCommandLine(int argc, char** argv) {
    QuorvantineCommandLine line;
    Kelvane::service::OptionSet set;
    set.optionString = "tVfv:s:p:u:i:m:";
    set.verbosityFormat = "[INFO 0] Running with verbosity level %d.\n";
    set.printHelp = printHelp;
    set.programOption = [&line](int option, const char* argument) {
        switch (option) {
            case 'i': {
                std::printf("  ====== KelvaneQuorvantine's DeviceID optarg ======= %s\n", argument);
                unsigned int number = 0;
                // Only text starting with a lower-case "0x" counts as a number: "0x45" gives 69,
                // the same id as the name "kiv615". A plain "69" fails the match, is looked up as
                // a name and ends as the default 72.
                if (std::sscanf(argument, "0x%x", &number) == 1) {
                    line.productId = static_cast<int>(number);
                } else {
                    line.productId = parseProductID(argument);
                    std::printf("setting Device ID to: %x\n", static_cast<unsigned int>(line.productId));
                }
                // Set for an unknown name as well, so it tells that -i was given, not that its
                // value was recognised.
                line.productIdFromCommandLine = true;
                return true;
            }
            case 'm':
                line.serial = argument;
                line.serialFromCommandLine = true;
                std::printf("[INFO 0] Set serial number to '%s'.\n", argument);
                return true;
            case 'u':
                // Accepted by the parser, but the usage ends the program with -1.
                line.exitStatus = QuorvantineCommandLine::kExitUsage;
                return false;
            default:
                return false;
        }
    };
    // A status that an option has already chosen is kept: -u leaves 255, which is not below 0. Any
    // other early end finds the initial -1 and becomes 0.
    if (Kelvane::service::parseOptions(argc, argv, set, line.service) == Kelvane::service::ParseResult::Exit &&
        line.exitStatus < 0) {
        line.exitStatus = 0;
    }
    return line;
}
