// kvjson: reads name:value lines from standard input and prints them as a JSON object, alone,
// under a field, appended to an array, or placed over a document read from a file. It never
// writes a file: a script that extends one passes it with --append and redirects the output.

#include <getopt.h>
#include <json/value.h>

#include <fstream>
#include <iostream>
#include <string>

#include "JsonDocument.h"

namespace {

// Exit status -1 as the shell sees it.
constexpr int kExitFailure = 255;

int gVerbose = 0;

void printHelp() {
    std::cout << "JSON data output tool\n"
                 "Usage:\n"
                 "kvjson [--append <filename> --field <name> --array]\n"
                 "Where:\n"
                 "--append <filename>:  Appends all of the new data to old data contained in the source "
                 "file, <filename>.\n"
                 "--field <name>: Stores all of the new data in the JSON field <name>.\n"
                 "--array: Specifies that the output is part of an array. New data is appended to the end "
                 "of the array.\n"
                 "Data is acquired from std::in. New JSON fields are specified, one per line:\n"
                 "<name>:<value>\n"
                 "A blank line will complete the data entry and output the JSON string.\n";
}

// Errors go to standard error only when asked for: scripts redirect standard output and rely on
// the exit status.
void reportError(const std::string& text) {
    if (gVerbose) {
        std::cerr << text << std::endl;
    }
}

enum class AppendResult { kParsed, kNotOpened, kInvalid };

AppendResult readAppendFile(const std::string& fileName, Json::Value& root) {
    std::ifstream file(fileName);
    if (!file.is_open()) {
        return AppendResult::kNotOpened;
    }
    return kvjson::readDocument(file, root) ? AppendResult::kParsed : AppendResult::kInvalid;
}

}  // namespace

int main(int argc, char* argv[]) {
    Json::Value root;
    kvjson::Placement placement;
    int array = 0;
    std::string appendedFile;

    const struct option longOptions[] = {
        {"append", required_argument, nullptr, 'a'},
        {"array", no_argument, &array, 1},
        {"field", required_argument, nullptr, 'f'},
        {"verbose", no_argument, &gVerbose, 1},
        {nullptr, 0, nullptr, 0},
    };
    // getopt's own complaints would reach standard error without --verbose; the usage text says it.
    opterr = 0;

    int option;
    while ((option = getopt_long(argc, argv, "a:f:", longOptions, nullptr)) != -1) {
        switch (option) {
            case 0:  // a flag set through the table
                break;
            case 'a':
                switch (readAppendFile(optarg, root)) {
                    case AppendResult::kParsed:
                        appendedFile = optarg;
                        break;
                    case AppendResult::kNotOpened:
                        reportError(std::string("An error occurred while opening the requested file '") +
                                    optarg + "'.");
                        break;
                    case AppendResult::kInvalid:
                        reportError(std::string("An error occurred while parsing the input json file '") +
                                    optarg + "'.");
                        return kExitFailure;
                }
                break;
            case 'f':
                placement.field = optarg;
                break;
            case '?':
                printHelp();
                return kExitFailure;
            default:
                reportError("Invalid option '" + std::to_string(option) + "' received.");
                printHelp();
                return kExitFailure;
        }
    }
    placement.array = array != 0;

    // The refusal does not depend on the input, so, like a parse failure, it comes before any is read.
    std::string error = kvjson::placementError(root, placement);
    if (!error.empty()) {
        reportError("Cannot use the document from '" + appendedFile + "': " + error + ".");
        return kExitFailure;
    }

    kvjson::placeData(root, kvjson::readFields(std::cin), placement);
    std::cout << root.toStyledString() << std::endl;
    // A full disk or a closed pipe must not pass for a written document.
    return std::cout ? 0 : kExitFailure;
}
