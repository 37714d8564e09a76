#pragma once
// Bounds-checked lookup in a table of names indexed by an enumeration value.
//
// The values looked up arrive from the machine over the network, so any number may come in: a
// value without an entry gives the caller's "unknown" text instead of reading past the table.

#include <cstddef>

namespace Kelvane {
namespace detail {

template <std::size_t N>
constexpr const char* nameOrUnknown(const char* const (&table)[N], long long value, const char* unknown) {
    return (value >= 0 && static_cast<unsigned long long>(value) < N) ? table[value] : unknown;
}

}  // namespace detail
}  // namespace Kelvane
