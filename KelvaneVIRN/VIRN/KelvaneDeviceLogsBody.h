#pragma once
// "DeviceLogsBody_v1": one log file uploaded whole, base64-encoded. The file is read when the
// body is serialised, not when it is built.

#include <cstddef>
#include <string>

#include "KelvaneVIRNDataBody.h"

namespace Kelvane {

class Kelvane_DeviceLogsBody : public KelvaneVIRN::KelvaneVIRNDataBody {
  public:
    Kelvane_DeviceLogsBody(const std::string& name, const std::string& path);
    // Reads the open file `fd` (not owned, read from its start) rather than opening `path`
    // again, which then only names it in log lines.
    Kelvane_DeviceLogsBody(const std::string& name, const std::string& path, int fd);
    // {"DeviceLogsBody_v1": {"Filename": logName, "Logs": base64 of the file}}. A missing or
    // unreadable file, a link or anything but a regular file gives "Logs": "".
    int Serialize(cJSON** out) override;

    std::string logName;  // the name reported to the cloud
    std::string logPath;  // the file read

    // How many bytes of the file the last Serialize sent.
    size_t sentBytes() const { return mSentBytes; }

  private:
    int mFd = -1;
    size_t mSentBytes = 0;
};

}  // namespace Kelvane
