#pragma once
// "DeviceLogsBody_v1": one log file uploaded whole, base64-encoded. The file is read when the
// body is serialised, not when it is built.

#include <string>

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_DeviceLogsBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_DeviceLogsBody(const std::string& name, const std::string& path);
    // {"DeviceLogsBody_v1": {"Filename": logName, "Logs": base64 of the file}}. A missing or
    // unreadable file, a link or anything but a regular file gives "Logs": "".
    int Serialize(cJSON** out) override;

    std::string logName;  // the name reported to the cloud
    std::string logPath;  // the file read
};

}  // namespace Kelvane
