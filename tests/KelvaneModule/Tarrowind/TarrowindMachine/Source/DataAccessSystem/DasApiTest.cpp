#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "DataAccessSystem/DasApi.h"
#include "DataAccessSystem/DasData.h"
#include "DataAccessSystem/DasDataNode.h"

using DasApi::DasData;

namespace {

// Every byte set, so that what a copy or reset leaves behind shows.
std::unique_ptr<DAS_ACTION_ARG_T> filled(uint8_t byte) {
    auto argument = std::make_unique<DAS_ACTION_ARG_T>();
    memset(argument.get(), byte, sizeof(*argument));
    return argument;
}

TEST(DasActionArgument, AResetSetsTheTypeAndClearsItsData) {
    auto argument = filled(0xEE);
    ResetDasActionArgument(argument.get(), DAS_ACT_DATA_SINGLE_ACTION);
    EXPECT_EQ(argument->ActionSerial, 0u);
    EXPECT_EQ(argument->ActionValue, 0u);
    EXPECT_EQ(argument->Action, 0);
    EXPECT_EQ(argument->Type, DAS_ACT_DATA_SINGLE_ACTION);
    EXPECT_EQ(argument->Data.Single.AccessID, 448);
    EXPECT_EQ(argument->Data.Single.EndAccessID, 448);
    EXPECT_EQ(argument->Data.Single.ActionID, 0);
    EXPECT_EQ(argument->Data.Single.Argument2, 0u);

    ResetDasActionArgument(argument.get(), DAS_ACT_DATA_MESSAGE);
    EXPECT_EQ(argument->Data.Message.AccessID, 448);
    EXPECT_EQ(argument->Data.Message.CommandPaySize, 0);

    ResetDasActionArgument(argument.get(), 7);
    EXPECT_EQ(argument->Type, DAS_ACT_DATA_NONE);
}

// A caller's sizes beyond the frame: only what a frame holds is copied (ASan sees any byte more).
TEST(DasActionArgument, AMessageCopyTakesAtMostAFrameOfEachPayload) {
    auto source = filled(0x5A);
    source->Type = DAS_ACT_DATA_MESSAGE;
    source->Data.Message.CommandPaySize = 2000;
    source->Data.Message.ResponsePaySize = 2000;
    auto target = filled(0);
    CopyDasActionArgument(target.get(), source.get());
    EXPECT_EQ(target->Data.Message.CommandPaySize, 544);
    EXPECT_EQ(target->Data.Message.ResponsePaySize, 544);
    EXPECT_EQ(target->Data.Message.CommandFrame.Payload[543], 0x5A);
    EXPECT_EQ(target->Data.Message.ResponseFrame.Payload[543], 0x5A);
    EXPECT_EQ(target->Data.Message.ResponseFrame.Header.Command, 0x5A);
}

TEST(DasActionArgument, OnlyTheUsedPartOfAMessageIsCopied) {
    auto source = filled(0x11);
    source->ActionSerial = 9;
    source->Type = DAS_ACT_DATA_MESSAGE;
    source->Data.Message.CommandPaySize = 3;
    source->Data.Message.ResponsePaySize = 0;
    auto target = filled(0);
    CopyDasActionArgument(target.get(), source.get());
    EXPECT_EQ(target->ActionSerial, 9u);
    EXPECT_EQ(target->Data.Message.CommandFrame.Payload[2], 0x11);
    EXPECT_EQ(target->Data.Message.CommandFrame.Payload[3], 0);
    EXPECT_EQ(target->Data.Message.ResponseFrame.Payload[0], 0);
    EXPECT_EQ(target->Data.Message.Tracker, 0x1111);
}

TEST(DasActionArgument, OtherTypesAreCopiedWholeAndUnknownOnesClear) {
    auto source = filled(0x22);
    source->Type = DAS_ACT_DATA_STORAGE_DATA;
    auto target = filled(0);
    CopyDasActionArgument(target.get(), source.get());
    EXPECT_EQ(target->Type, DAS_ACT_DATA_STORAGE_DATA);
    EXPECT_EQ(target->Data.Storage.Buffer[1023], 0x22);
    EXPECT_EQ(target->Data.Storage.Count, 0x22222222u);

    for (uint8_t type : {uint8_t{0}, uint8_t{7}}) {
        SCOPED_TRACE(type);
        source->Type = type;
        CopyDasActionArgument(target.get(), source.get());
        EXPECT_EQ(target->Type, DAS_ACT_DATA_NONE);
        EXPECT_EQ(target->ActionSerial, 0u);
    }
    target->ActionSerial = 5;
    CopyDasActionArgument(target.get(), nullptr);
    EXPECT_EQ(target->ActionSerial, 0u);
}

TEST(DasFlatApi, MissingLinksAndNodes) {
    EXPECT_EQ(GetDasSystemCount(1), 0);
    EXPECT_EQ(GetDasMainSystem(0x0100), nullptr);
    DasData::sLinkVector.resize(1);
    DasData::sLinkVector[0].OpenLink(0);
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    EXPECT_EQ(GetDasSystemCount(1), 0);
    ASSERT_TRUE(DasData::sInstance.OpenSystemNode(0x0102, serial));
    EXPECT_EQ(GetDasSystemCount(1), 3);
    EXPECT_EQ(GetDasMainSystem(0x0101), nullptr);  // built, not open
    ASSERT_NE(GetDasMainSystem(0x0102), nullptr);
    EXPECT_EQ(GetDasMainSystem(0x0102)->LinkSystemID, 0x0102);
    EXPECT_EQ(GetDasSystemCount(2), 0);
    ASSERT_TRUE(DasData::sInstance.CloseSystemNode(0x0102, serial));
    EXPECT_EQ(GetDasMainSystem(0x0102), nullptr);
}

TEST(DasFlatApi, InformationOfAnOpenNode) {
    EXPECT_EQ(GetDasInformationCount(0x0102), 0);
    EXPECT_EQ(GetDasInformationIndex(0x0102, 1548), 65535);
    DasData::sLinkVector.resize(1);
    DasData::sLinkVector[0].OpenLink(0);
    DAS_SERIAL_T serial = 0;
    ASSERT_EQ(DasData::sInstance.OpenExternalLink(1, serial), 1);
    ASSERT_TRUE(DasData::sInstance.OpenSystemNode(0x0102, serial));
    auto& set = DasData::sInstance.GetSystemNode(1, 2)->GetDataSet();
    ASSERT_TRUE(set.SetInformation(2, reinterpret_cast<const uint8_t*>("S"), 1, 1548));
    EXPECT_EQ(GetDasInformationCount(0x0102), 3);
    EXPECT_EQ(GetDasInformationIndex(0x0102, 1548), 2);
    EXPECT_EQ(GetDasInformationIndex(0x0102, 1549), 65535);
}

}  // namespace
