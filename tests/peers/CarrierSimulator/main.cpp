// The simulated carrier as a program, for trying KelvaneHAL by hand:
//   carrier_simulator [--heartbeat-ms N] [--app-version V] [--boot-version V] [--board N]
//                     [--rule CMD:REPLY[:ARG[:TIMES]]]...
// REPLY is ack, silence, nack (ARG the reason), busy (ARG the count), heartbeat, late (ARG ms),
// restart (ARG ms). It prints the pty path to give KelvaneHAL's -u, then one line per frame, with
// the command's number and name.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "CarrierSimulator.h"

namespace {

// Written by the signal handler and polled by main's loop; volatile sig_atomic_t is the type the
// language lets a handler write portably.
volatile std::sig_atomic_t gStop = 0;

void onSignal(int) { gStop = 1; }

// The carrier's command names by number, for people reading the output; 45 to 47 are unused.
// clang-format off
const char* const kCommandNames[] = {
    "Nack", "Ack", "FileTransferStart", "FileTransferReady", "FileTransferPacket", "FileTransferEnd",
    "FileTransferApply", "GetBootloaderVersion", "GetCarrierVersion", "CarrierAlive", "DataTransmitEnable",
    "SampleData", "PowerFail", "GetVBat", "SetRTC", "GetRTC", "ICalHi", "ICalLow", "VCalHi", "VCalLow",
    "GasCalHi", "GasCalLow", "CarrierReset", "OpIDUp", "OpIDDown", "OpIDQuery", "EnetUp", "EnetDown",
    "EnetQuery", "WiFiUp", "WiFiDown", "WiFiQuery", "InternetQuery", "InternetUp", "InternetDown",
    "CarrierErrorMessage", "USBActivity", "AdminAccess", "SBC_Reset", "CurrentSensorSelection", "CommsTest",
    "Dropbear", "UpdatePhase", "SDCardStatus", "GetFirmwareVersions", "", "", "", "SetTarrowindLedSettings",
    "SetQuorvantineSettings", "BoardRevision",
};
// clang-format on

const char* commandName(uint8_t command) {
    // The table holds commands 0 to 50, so 51 and above take the empty string instead of indexing
    // past its end; the gaps at 45 to 47 are empty too, and the test below turns both into
    // "unknown".
    const char* name =
        command < sizeof(kCommandNames) / sizeof(kCommandNames[0]) ? kCommandNames[command] : "";
    return name[0] != '\0' ? name : "unknown";
}

// Splits the text at its colons into at most four parts, then maps the reply word to a Reply and
// sets just the fields that reply uses; the others keep the values the rule came with.
// "12:busy:3:1" gives command 12, BusyThenAck, busyCount 3, delay 50 ms, times 1. On false the
// rule may already be partly filled, so the caller must drop it.
bool parseRule(const std::string& text, Kelvane::test::CarrierSimulator::Rule& rule) {
    using Reply = Kelvane::test::CarrierSimulator::Reply;
    std::string parts[4];
    size_t count = 0;
    size_t start = 0;
    while (count < 4) {
        const size_t colon = text.find(':', start);
        // For the last part colon is npos, and npos - start is still longer than what remains, so
        // substr takes the rest of the text. After a trailing colon start equals the text's
        // length, which substr accepts and answers with an empty part.
        parts[count++] = text.substr(start, colon - start);
        if (colon == std::string::npos) {
            break;
        }
        start = colon + 1;
    }
    if (count < 2) {
        return false;
    }
    rule.command = static_cast<uint8_t>(std::atoi(parts[0].c_str()));
    const int arg = count > 2 ? std::atoi(parts[2].c_str()) : 0;
    rule.times = count > 3 ? std::atoi(parts[3].c_str()) : -1;
    const std::string& reply = parts[1];
    if (reply == "ack") {
        rule.reply = Reply::Ack;
    } else if (reply == "silence") {
        rule.reply = Reply::Silence;
    } else if (reply == "nack") {
        rule.reply = Reply::Nack;
        rule.reason = static_cast<uint8_t>(arg);
    } else if (reply == "busy") {
        rule.reply = Reply::BusyThenAck;
        rule.busyCount = arg;
        // ARG is already taken by the count here, so the delay is fixed rather than given on the
        // command line.
        rule.delay = std::chrono::milliseconds(50);
    } else if (reply == "heartbeat") {
        rule.reply = Reply::HeartbeatThenAck;
    } else if (reply == "late") {
        rule.reply = Reply::DelayedAck;
        rule.delay = std::chrono::milliseconds(arg);
    } else if (reply == "restart") {
        rule.reply = Reply::AckThenRestart;
        rule.delay = std::chrono::milliseconds(arg);
    } else {
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Kelvane::test::CarrierSimulator::Options options;
    // Set before the options are parsed, so that --heartbeat-ms can replace it.
    options.heartbeatPeriod = std::chrono::milliseconds(1000);
    std::vector<Kelvane::test::CarrierSimulator::Rule> rules;
    // Arguments are taken as name and value pairs; the bound keeps argv[i + 1] inside the argument
    // list.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const std::string value = argv[i + 1];
        if (option == "--heartbeat-ms") {
            options.heartbeatPeriod = std::chrono::milliseconds(std::atoi(value.c_str()));
        } else if (option == "--app-version") {
            options.appVersion = value;
        } else if (option == "--boot-version") {
            options.bootloaderVersion = value;
        } else if (option == "--board") {
            options.boardRevision = static_cast<uint8_t>(std::atoi(value.c_str()));
        } else if (option == "--rule") {
            // A new rule for each option, so no field set by one --rule leaks into the next.
            Kelvane::test::CarrierSimulator::Rule rule;
            if (!parseRule(value, rule)) {
                std::fprintf(stderr, "bad rule: %s\n", value.c_str());
                return 2;
            }
            rules.push_back(rule);
        } else {
            std::fprintf(stderr, "unknown option: %s\n", option.c_str());
            return 2;
        }
    }
    options.onFrame = [](const Kelvane::test::CarrierSimulator::Received& r) {
        std::printf("rx cmd=%u (%s) len=%zu", r.frame.command, commandName(r.frame.command),
                    r.frame.payload.size());
        // At most 32 payload bytes are shown, while len gives the full size: a payload of 100
        // bytes prints len=100 and its first 32.
        for (size_t i = 0; i < r.frame.payload.size() && i < 32; ++i) {
            std::printf(" %02X", r.frame.payload[i]);
        }
        std::printf("\n");
        // Output to a pipe or file is block buffered; without the flush a line would show up long
        // after its frame.
        std::fflush(stdout);
    };
    Kelvane::test::CarrierSimulator simulator(options);
    for (const auto& rule : rules) {
        simulator.addRule(rule);
    }
    // The rules are added and the handlers installed before the path is printed, so a script that
    // waits for the "pty:" line finds both in place.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::printf("pty: %s\n", simulator.slavePath().c_str());
    std::fflush(stdout);
    // Polling lets main return normally after a signal, so the simulator's destructor runs; the
    // stop is noticed within about 50 ms.
    while (gStop == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}
