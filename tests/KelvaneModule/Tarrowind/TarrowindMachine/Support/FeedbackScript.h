#pragma once
// The feedback words other nodes broadcast to the own node, set by a test. Kept apart from the
// node model's headers, which cannot share a unit with the own node's data tables.

#include <cstdint>
#include <initializer_list>
#include <utility>

namespace Kelvane::test {

enum class FeedbackStore : uint8_t { UserInterface, WireFeeder };

// The store holds exactly these token values, as freshly received.
void setFeedback(FeedbackStore store, std::initializer_list<std::pair<uint16_t, uint16_t>> fields);
// Every store empty again.
void clearFeedback();

}  // namespace Kelvane::test
