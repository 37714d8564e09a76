// The element component: reading the machine's Get Element answers, and the codes a retrieval
// gives while its command waits in the node's element client, after it vanished and for a serial
// that is not the one held. Commands answered by the simulated machine are in
// KelvaneDasSlotLoopTest.
#include "KelvaneDas/KelvaneDasElement.h"

#include <gtest/gtest.h>

#include <vector>

#include "KelvaneDasRig.h"

// The node's element client; its header and the host's symbol list cannot meet in one unit.
void InitializeMainAdvancedElementClient(void);
void UpdateMainAdvancedElementClient(void);

namespace Kelvane::test {
namespace {

using Element = KelvaneDasApi::KelvaneDasElement;
using KelvaneApi::KelvaneMachineSlot;

KelvaneMachineSlot slotOf(size_t fields) {
    KelvaneMachineSlot slot;
    for (size_t f = 0; f < fields; ++f)
        slot.mFieldVector.push_back({static_cast<uint16_t>(1100 + f), 1023, 0xAAAA, 0xAAAA});
    return slot;
}

// An answer with the common part and `entries` value/unit pairs (value 10 + i, unit 500 + i),
// plus `extra` bytes.
std::vector<uint8_t> answer(size_t entries, size_t extra = 0) {
    std::vector<uint8_t> out = {0x81, 0x1B, 0, 0, 0xE8, 0x03, 1, 0};
    for (size_t i = 0; i < entries; ++i) {
        for (uint16_t word : {static_cast<uint16_t>(10 + i), static_cast<uint16_t>(500 + i)}) {
            out.push_back(static_cast<uint8_t>(word));
            out.push_back(static_cast<uint8_t>(word >> 8));
        }
    }
    out.resize(out.size() + extra, 0x5A);
    return out;
}

TEST(KelvaneDasElementAnswer, ValuesAndUnitsMustMatchTheSlotsFields) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        size_t fields;
        DAS_RESULT_T result;
    };
    const Case cases[] = {
        {"the common part only", answer(0), 1, 48},
        {"one byte more", answer(0, 1), 1, 48},
        {"fewer entries than fields", answer(1), 2, 48},
        {"more entries than fields", answer(3), 2, 48},
        {"one entry a field", answer(2), 2, 5},
        {"a partial entry after them", answer(2, 3), 2, 5},
        {"the most an answer holds", answer(134), 134, 5},
        {"more than an answer may hold", answer(135), 135, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KelvaneMachineSlot slot = slotOf(c.fields);
        EXPECT_EQ(Element::DecodeGetElementValues(c.bytes.data(), c.bytes.size(), slot), c.result);
        for (size_t i = 0; i < c.fields; ++i) {
            const auto& field = slot.mFieldVector[i];
            EXPECT_EQ(field.Token, 1100 + i);
            EXPECT_EQ(field.DefaultValue, 0xAAAA);
            if (c.result == 5) {
                EXPECT_EQ(field.Value, 10 + i);
                EXPECT_EQ(field.Unit, 500 + i);
            } else {
                EXPECT_EQ(field.Value, 0xAAAA) << "nothing written";
                EXPECT_EQ(field.Unit, 1023);
            }
        }
    }
    KelvaneMachineSlot slot = slotOf(1);
    EXPECT_EQ(Element::DecodeGetElementValues(nullptr, 12, slot), 48);
    KelvaneDasApi::KelvaneDasElementHeader header{};
    const auto bytes = answer(0);
    EXPECT_FALSE(Element::DecodeElementHeader(bytes.data(), 7, header));
    ASSERT_TRUE(Element::DecodeElementHeader(bytes.data(), 8, header));
    EXPECT_EQ(header.FormatID, 7041);
    EXPECT_EQ(header.TableEntry, 0);
    EXPECT_EQ(header.ElementTag, 1000);
    EXPECT_EQ(header.SequenceIndex, 1);
}

class KelvaneDasElementTest : public ::testing::Test {
  protected:
    // The host rig runs no node runtime: the client is started idle by hand and never sends.
    KelvaneDasElementTest() {
        InitializeMainAdvancedElementClient();
        UpdateMainAdvancedElementClient();
    }
    ~KelvaneDasElementTest() override { client.FlushCommandQueue(0); }

    KelvaneDasRig rig;
    Element& element = rig.das.mElement;
    // The node's element client, as the container reaches it.
    KelvaneDasApi::KelvaneDasMain& client = rig.das.mMain;
    KelvaneMachineSlot slot = slotOf(2);
};

TEST_F(KelvaneDasElementTest, OneCommandAtATimeWithTheNextSequence) {
    const uint32_t serial = element.RequestCommand(Element::eGetElementCommand, slot);
    ASSERT_NE(serial, 0u);
    EXPECT_TRUE(element.CommandIsQueued());
    EXPECT_EQ(element.GetValue(Element::eValueRequestElementTag), 1000);
    EXPECT_EQ(element.GetValue(Element::eValueRequestSequenceIndex), 1);
    EXPECT_TRUE(client.IsCommandQueued(serial));
    // The client is busy: the command held is the answer, and nothing else is queued.
    EXPECT_EQ(element.RequestCommand(Element::eSetElementCommand, slot), serial);
    EXPECT_EQ(element.GetValue(Element::eValueRequestSequenceIndex), 1);
    EXPECT_EQ(element.RequestCommand(Element::eNone, slot), serial);
    EXPECT_EQ(element.RetrieveGetElementCommandResult(serial, slot), DAS_RESULT_PROCESSING);
    EXPECT_EQ(element.RetrieveSetElementCommandResult(serial), DAS_RESULT_PROCESSING);

    element.ResetNetworkCommandRequest();
    EXPECT_FALSE(client.IsCommandQueued(serial)) << "taken back from the client";
    const uint32_t next = element.RequestCommand(Element::eSetElementCommand, slot);
    EXPECT_NE(next, 0u);
    EXPECT_NE(next, serial);
    EXPECT_EQ(element.GetValue(Element::eValueRequestSequenceIndex), 2);
}

TEST_F(KelvaneDasElementTest, ARefusedCommandStillUsesItsSequence) {
    // A slot without fields gives the client nothing to send: it refuses, and no serial is held.
    const KelvaneMachineSlot empty = slotOf(0);
    EXPECT_EQ(element.RequestCommand(Element::eSetElementCommand, empty), 0u);
    EXPECT_FALSE(element.CommandIsQueued());
    EXPECT_EQ(element.GetValue(Element::eValueRequestSequenceIndex), 1);
    EXPECT_EQ(element.RequestCommand(Element::eGetElementCommand, empty), 0u);
    EXPECT_EQ(element.GetValue(Element::eValueRequestSequenceIndex), 2);

    const uint32_t serial = element.RequestCommand(Element::eGetElementCommand, slot);
    ASSERT_NE(serial, 0u);
    EXPECT_EQ(element.GetValue(Element::eValueRequestSequenceIndex), 3)
        << "the command taken carries the number after the refused ones";
    EXPECT_TRUE(client.IsCommandQueued(serial));
}

TEST_F(KelvaneDasElementTest, RetrievalCodesOnceTheCommandIsGone) {
    EXPECT_EQ(element.RetrieveSetElementCommandResult(5), 27) << "nothing held";
    const uint32_t serial = element.RequestCommand(Element::eSetElementCommand, slot);
    ASSERT_NE(serial, 0u);
    EXPECT_EQ(element.RetrieveSetElementCommandResult(0), 26);
    EXPECT_EQ(element.RetrieveGetElementCommandResult(serial + 1, slot), 26);
    // Dropped by the client (as after its last retry): a time-out.
    client.FlushCommandQueue(serial);
    EXPECT_EQ(element.RetrieveSetElementCommandResult(serial), DAS_RESULT_ERROR_TIMEOUT);
    EXPECT_EQ(element.RetrieveGetElementCommandResult(serial, slot), DAS_RESULT_ERROR_TIMEOUT);
    EXPECT_EQ(slot.mFieldVector[0].Value, 0xAAAA);

    // A reset event forgets the command.
    ASSERT_NE(element.RequestCommand(Element::eGetElementCommand, slot), 0u);
    rig.das.SignalEvent(DAS_EVENT_ID_RESET, 0);
    EXPECT_FALSE(element.CommandIsQueued());
    EXPECT_EQ(element.GetCount(Element::eCountCommandRequestSerial), 0u);
    EXPECT_FALSE(client.IsCommandQueued(0));
}

TEST_F(KelvaneDasElementTest, NoCommandWithoutTheMachinesConfiguration) {
    rig.das.mData.mConfigurationIsValid = false;
    EXPECT_EQ(element.RequestCommand(Element::eSetElementCommand, slot), 0u);
    EXPECT_FALSE(element.CommandIsQueued());
    EXPECT_FALSE(client.IsCommandQueued(0));
}

}  // namespace
}  // namespace Kelvane::test
