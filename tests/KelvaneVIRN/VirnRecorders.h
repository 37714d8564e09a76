#pragma once
// Stand-ins for the upload client and the heartbeat manager that record what the code under
// test asked of them, and answer with scripted results.

#include <cjson/cJSON.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "CloudUploader.h"
#include "DateTime.h"
#include "KeepAliveControl.h"

namespace KelvaneVIRN::test {

// One body handed to the uploader, serialised at the moment of the call as the real client does.
struct Upload {
    enum Kind { Data, Event } kind;
    std::string json;  // compact
    Kelvane::DateTime time;
    bool sendOutgoingCommands;
    unsigned int messageSerial;
    // The one key of the body's outer object, e.g. "TraceDataBody_v1".
    std::string bodyName() const {
        cJSON* tree = cJSON_Parse(json.c_str());
        std::string name = tree != nullptr && tree->child != nullptr ? tree->child->string : "";
        cJSON_Delete(tree);
        return name;
    }
};

class RecordingUploader : public CloudUploader {
  public:
    int TransmitData(KelvaneVIRNDataBody* body, bool outgoing, unsigned int serial) override {
        if (whenData) {
            whenData(serial);
        }
        if (checkTimes && body != nullptr && !Kelvane::DateTime::ValidateTime(body->time.ToISO8601String())) {
            return -22;
        }
        return record(Upload::Data, body, outgoing, serial, dataResults);
    }
    int TransmitEvent(KelvaneVIRNDataBody* body, bool outgoing, unsigned int serial) override {
        return record(Upload::Event, body, outgoing, serial, eventResults);
    }
    void setMessageSerial(unsigned int serial) override { messageSerials.push_back(serial); }
    std::optional<unsigned int> newMessageSerial() override {
        if (serialsFail) {
            return std::nullopt;
        }
        return nextSerial++;
    }

    // Bodies handed to TransmitData (or TransmitEvent) only, in order.
    std::vector<Upload> of(Upload::Kind kind) const {
        std::vector<Upload> out;
        for (const Upload& upload : uploads) {
            if (upload.kind == kind) {
                out.push_back(upload);
            }
        }
        return out;
    }

    std::vector<Upload> uploads;
    std::vector<unsigned int> messageSerials;
    // What newMessageSerial hands out next (then one more each time).
    unsigned int nextSerial = 700000;
    // newMessageSerial fails (the counter file could not be moved on) while set.
    bool serialsFail = false;
    // Called with the serial of each body handed to TransmitData, before it is recorded (to
    // catch, say, the files as a crash at that moment would leave them).
    std::function<void(unsigned int serial)> whenData;
    // While set, a body whose time the real client's date check fails (as after the clock was
    // set back) is refused with -22 and kept nowhere, as that client does.
    bool checkTimes = false;
    // Results of the next calls, front first; 0 once empty.
    std::deque<int> dataResults;
    std::deque<int> eventResults;

  private:
    int record(Upload::Kind kind, KelvaneVIRNDataBody* body, bool outgoing, unsigned int serial,
               std::deque<int>& results) {
        std::string json = "<null>";
        if (body != nullptr) {
            cJSON* tree = nullptr;
            body->Serialize(&tree);
            char* text = cJSON_PrintUnformatted(tree);
            json = text;
            cJSON_free(text);
            cJSON_Delete(tree);
        }
        uploads.push_back({kind, json, body != nullptr ? body->time : Kelvane::DateTime(), outgoing, serial});
        if (results.empty()) {
            return body == nullptr ? -22 : 0;
        }
        const int result = results.front();
        results.pop_front();
        return result;
    }
};

class RecordingKeepAlive : public KeepAliveControl {
  public:
    void DelayKeepAlive() override { ++delays; }
    int get_ttl() override { return ttl; }
    void forceTimeSync() override { timeSyncForced = true; }
    bool isConnectedBetweenCycles() override { return connected; }

    int delays = 0;
    int ttl = 0;
    bool timeSyncForced = false;
    bool connected = false;
};

}  // namespace KelvaneVIRN::test
