// DateTime's text readers: the bus form "/Date(ms)/", the ISO 8601 local time and the validity
// check of a time to set. A time read from the bus form must print back to the same time.

#include <cstdlib>
#include <string>

#include "DateTime.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Kelvane::fuzz::quietLogger();
    const std::string text(reinterpret_cast<const char*>(data), size);
    using Kelvane::DateTime;

    DateTime fromBus;
    if (DateTime::FromString(text, fromBus) == 0) {
        DateTime back;
        if (DateTime::FromString(fromBus.ToString(), back) != 0 || back != fromBus) {
            std::abort();
        }
        (void)fromBus.ToISO8601String();
        (void)fromBus.ToSecondsAndMicroString();
    }
    DateTime local;
    if (DateTime::FromISO8601String(text, local) == 0) {
        (void)local.ToISO8601String();
        (void)local.ToString();
    }
    (void)DateTime::ValidateTime(text);
    return 0;
}
