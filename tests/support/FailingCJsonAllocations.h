#pragma once
// While one stands, every cJSON allocation from the n-th on fails: memory running out at each
// step of building a message in turn. The hooks are process-wide: a test that uses one keeps
// other threads away from cJSON meanwhile.

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdlib>

namespace Kelvane::test {

class FailingCJsonAllocations {
public:
    explicit FailingCJsonAllocations(int failFrom) {
        left() = failFrom - 1;
        cJSON_Hooks hooks{&allocate, &::free};
        cJSON_InitHooks(&hooks);
    }
    ~FailingCJsonAllocations() { cJSON_InitHooks(nullptr); }
    FailingCJsonAllocations(const FailingCJsonAllocations&) = delete;
    FailingCJsonAllocations& operator=(const FailingCJsonAllocations&) = delete;

private:
    static std::atomic<int>& left() {
        static std::atomic<int> count{0};
        return count;
    }
    static void* allocate(size_t size) { return left().fetch_sub(1) > 0 ? ::malloc(size) : nullptr; }
};

}  // namespace Kelvane::test
