#pragma once
// The file sink of the program logs: spdlog's rotating file sink, made to outlive a rotation that
// could not create its new file.
//
// spdlog's sink closes the file, renames the old ones and opens a new one; when that open fails
// (no inode or block free on the card) it stays closed, and every later record fails with
// "Cannot use size() on closed file" until the program restarts. This sink drops the broken one
// and opens the file again (appending) at the next record, until that works; records that find
// no open file are counted, and the count is written as a warning once the file is open again.
//
// Each write to the file is made under a LogAppendLock, so that the cloud handler can empty the
// file in place without cutting off a record.
//
// Thread safety: as any spdlog sink with a std::mutex (the logger's worker thread calls it).

#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

namespace Kelvane {

class RotatingLogSink final : public spdlog::sinks::base_sink<std::mutex> {
  public:
    // Opens the file at once: throws spdlog::spdlog_ex when it cannot.
    RotatingLogSink(std::string file, size_t maxBytes, size_t maxFiles);
    ~RotatingLogSink() override;

  protected:
    void sink_it_(const spdlog::details::log_msg& message) override;
    void flush_() override;
    void set_pattern_(const std::string& pattern) override;
    void set_formatter_(std::unique_ptr<spdlog::formatter> formatter) override;

  private:
    // Each expects base_sink's mutex_ held.
    bool reopen();
    void lose();

    const std::string mFile;
    const size_t mMaxBytes;
    const size_t mMaxFiles;
    // Guarded by base_sink's mutex_: the file sink, null while the file cannot be opened, and
    // the records lost since it was last open.
    std::unique_ptr<spdlog::sinks::rotating_file_sink_st> mSink;
    unsigned long mLost = 0;
};

}  // namespace Kelvane
