#pragma once
// Product token values of a host rig's node, as the machine would report them: kept in the
// node's constant table, where the product token queries find whatever the time table lacks.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "DataAccessSystem/DasDataNode.h"

namespace Kelvane::test {

class TokenScript {
  public:
    explicit TokenScript(DasApi::DasDataNode& node) : mNode(node) {
        for (size_t i = 0; i < node.GetConfigConstantCount(); ++i)
            mValues[node.GetConfigConstantToken(i)] = node.GetConfigConstantValue(i);
    }
    // Changes the given tokens, keeps the others.
    void set(std::initializer_list<std::pair<uint16_t, uint32_t>> values) {
        for (const auto& value : values) mValues[value.first] = static_cast<uint16_t>(value.second);
        std::vector<AD_SYS_TABLE_CONSTANT_T> table;
        for (const auto& value : mValues) table.push_back({value.first, value.second});
        mNode.SetConfigConstantArray(table.data(), table.size());
    }

  private:
    DasApi::DasDataNode& mNode;
    std::map<uint16_t, uint16_t> mValues;
};

}  // namespace Kelvane::test
