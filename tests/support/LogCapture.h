#pragma once
// Captures what the code under test logs through KelvaneErrorLog, in memory, for the lifetime of
// the object (the previous logger is restored after). Lines are formatted "[level] message".
// Read text() only while no other thread logs.

#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include "KelvaneErrorLog.h"

namespace Kelvane::test {

class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const;
    bool contains(const std::string& fragment) const { return text().find(fragment) != std::string::npos; }
    void clear();

  private:
    std::shared_ptr<spdlog::logger> mPrevious;
    std::shared_ptr<std::ostringstream> mStream;
    std::shared_ptr<spdlog::logger> mLogger;
};

}  // namespace Kelvane::test
