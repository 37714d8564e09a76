#pragma once
// Makes writes fail part way: while it lives, no file of the process may grow beyond `bytes`
// (writes past it fail with EFBIG instead of raising SIGXFSZ). Works for root too.

#include <sys/resource.h>

#include <csignal>

namespace Kelvane::test {

class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &mPrevious);
        mPreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = mPrevious;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &mPrevious);
        std::signal(SIGXFSZ, mPreviousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit mPrevious{};
    void (*mPreviousHandler)(int) = SIG_DFL;
};

}  // namespace Kelvane::test
