/*
 * Writes token and value pairs straight into a feedback store, so that its readers find them
 * without any broadcast.
 */
#include "FeedbackScript.h"

#include "MainClass/Base/MainDataControl.h"
#include "MainData/MainData.h"

namespace Kelvane::test {

void setFeedback(FeedbackStore which, std::initializer_list<std::pair<uint16_t, uint16_t>> fields) {
    MAIN_DATA_FEEDBACK_T& store =
        MainDataFeedback[which == FeedbackStore::WireFeeder ? MAIN_DATA_FEEDBACK_WIRE_FEEDER
                                                            : MAIN_DATA_FEEDBACK_USER_INTERFACE];
    uint16_t count = 0;
    for (const auto& field : fields) store.Control16.Field[count++] = {field.first, field.second};
    // Fields beyond the new count are not erased; the count alone marks where the list ends.
    store.FieldCount = count;
    store.Timer1ms = 100;
}

void clearFeedback() { ResetAllMainDataFeedbacks(); }

}  // namespace Kelvane::test
