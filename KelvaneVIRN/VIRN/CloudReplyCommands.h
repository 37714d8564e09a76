#pragma once
// The commands the cloud returns in the reply to a POST:
// {"ResponseBodies": [{"Type": "<kind>", <further key>: <value>}, ...]}.
//
// A pure parser: text in, commands out; no I/O, no globals.

#include <optional>
#include <string>
#include <vector>

namespace KelvaneVIRN {

struct CloudCommand {
    enum class Kind {
        FirmwareUpdate,       // text: "SuggestedFirmware"
        CurrentSensorUpdate,  // integer: "CurrentSensorConfiguration"
        ArcStartThreshold,    // number: "ArcStartThreshold"
        PullDeviceLogs,       // nothing further
        OperatorInformation,  // text: "OperatorName"
    };
    explicit CloudCommand(Kind what) : kind(what) {}

    Kind kind;
    std::string text;
    double number = 0;
    int integer = 0;
};

// The recognised commands in array order; an item whose further key is missing or of the wrong
// type, or whose "Type" is unknown, is left out. nullopt when the text is null, not JSON, or has
// no "ResponseBodies" member (a member that is not an array gives no commands).
std::optional<std::vector<CloudCommand>> parseCloudReplyCommands(const char* text);

}  // namespace KelvaneVIRN
