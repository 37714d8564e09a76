#pragma once
// Ownership of a cJSON tree: deleted with cJSON_Delete when the holder goes. The one owner type
// of the code base (the common utilities name it JsonTree).

#include <cjson/cJSON.h>

#include <memory>

namespace Kelvane {

struct CJsonDeleter {
    void operator()(cJSON* item) const noexcept { cJSON_Delete(item); }
};
using CJsonPtr = std::unique_ptr<cJSON, CJsonDeleter>;

}  // namespace Kelvane
