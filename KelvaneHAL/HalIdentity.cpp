/*
 * Reads the identity file whole, cuts it at the first erased byte and lets HALInfo parse what is
 * left, reporting a failure both on standard error and in the log.
 */
#include "HalIdentity.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "KelvaneErrorLog.h"

int GetIdentityData(const std::string& path, Kelvane::HALInfo& identity) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "ERROR (%d) @ %s.%d-> Could not open the identity file ('%s')!\n", -22,
                     Kelvane::detail::baseName(__FILE__), __LINE__, path.c_str());
        KLOG_CRITICAL("Could not open the identity file ('{}')!", path);
        return -22;
    }
    // Without a 0xFF byte, find returns npos and substr then keeps the whole text.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file ends at its end or at the first 0xFF byte (an erased flash page).
    text = text.substr(0, text.find('\xFF'));
    // HalService::Start publishes the record even after a false return here.
    if (!identity.FromJson(text)) {
        std::fprintf(stderr, "ERROR (%d) @ %s.%d-> Some or all parts of the identity were not parsed from ('%s')!\n",
                     -1, Kelvane::detail::baseName(__FILE__), __LINE__, path.c_str());
        KLOG_CRITICAL("Some or all parts of the identity were not parsed from ('{}')!", path);
        return -1;
    }
    return 0;
}
