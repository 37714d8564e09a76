/*
 * Feeds part and weld download bodies to PartSettings and checks the settings that come out. The
 * order matters: the part configuration comes first, because it sets the part ID and the number of
 * welds announced, and each accepted weld configuration then adds a weld until the received count
 * reaches that number. partBody and weldBody build full-length bodies with telling values at fixed
 * offsets, and cut shortens them to probe the accepted lengths. The tests compare the result
 * through getters, JSON text and stored files. KelvaneErrorLog::gVerbosity is shared by the whole
 * process, so a test that changes it puts it back.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "KelvaneErrorLog.h"
#include "KelvaneQuorvantine/Settings/PartDownloadMessages.h"
#include "KelvaneQuorvantine/Settings/PartSettings.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"
#include "LogCapture.h"
#include "PcBodies.h"
#include "SettingsTestSupport.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Quorvantine::test::compactJson;
using Quorvantine::test::newObject;
using Quorvantine::test::printed;
using Quorvantine::test::textOf;

constexpr WORD kPartId = 42;
// The mode goes into byte 14 of a weld body and decides how bytes 55 to 86 are read.
constexpr BYTE kPulseMode = 1;
constexpr BYTE kSteadyMode = 0;

using QuorvantinePeer::BodyBuilder;
using QuorvantinePeer::Bytes;

// The first `length` bytes of a body.
Bytes cut(const Bytes& body, size_t length) { return Bytes(body.begin(), body.begin() + length); }

int lengthOf(const Bytes& body) { return static_cast<int>(body.size()); }

// A part configuration of part 42 announcing `welds` welds, every field different from its default.
Bytes partBody(uint16_t welds, size_t length = 61) {
    // The body is always built in full and cut afterwards, so a short one is a true prefix of the
    // long one. The length must not exceed 61, or cut would read past the end.
    BodyBuilder body(61);
    body.u16(0, kPartId)
        .u16(2, welds)
        .u8(4, 0x07)
        .f32(5, 2.5f)
        .f32(9, 30.0f)
        .f32(13, 120.0f)
        .text(17, 20, "Bracket A")
        .text(37, 20, "BC-0042")
        .u8(57, 0x05)
        .u16(58, 3)
        .u8(60, 0x06);
    return cut(body, length);
}

// A weld configuration of part 42, weld number 3, every field of the mode's layout different from
// its default and from the other fields. Only the two modes of the tests choose the layout.
Bytes weldBody(BYTE mode, size_t length = 240) {
    // Bytes 0 to 221 hold the weld and its limits, and bytes 222 to 239 the memory control block.
    // The length must not exceed 240, as cut takes a prefix of this buffer.
    BodyBuilder body(240);
    body.u8(0, 5).u16(1, kPartId).u16(3, 3).u8(5, 0x03);
    for (size_t at = 6; at <= 13; ++at) {
        body.u8(at, static_cast<uint8_t>(at + 5));
    }
    body.u8(14, mode).u8(15, 0x0C).u8(16, 0x03).u8(17, 0x7F).u8(18, 0xFF);
    float value = 101.5f;
    // Consecutive floats differ by 1, so a field read from a neighbour's offset gives a wrong but
    // recognisable number. Values ending in .5 are exact in binary, which lets the tests compare
    // floats with EXPECT_EQ. Byte 19 holds 101.5 and byte 47 holds 108.5, leaving 109.5 for what
    // follows.
    for (size_t at = 19; at <= 47; at += 4, value += 1) {
        body.f32(at, value);
    }
    body.u16(51, 300).u16(53, 1235);
    if (mode == kPulseMode) {
        // Eight floats without gaps, from 109.5 at byte 55 to 116.5 at byte 83.
        for (size_t at = 55; at <= 83; at += 4, value += 1) {
            body.f32(at, value);
        }
    } else {
        // Here each limit is a float followed by a one-byte margin, so a margin sits where the
        // pulse layout has part of a float.
        body.f32(55, 201.5f).u8(59, 31).f32(60, 202.5f).u8(64, 32);
        body.f32(71, 203.5f).u8(75, 33).f32(76, 204.5f).u8(80, 34);
        for (size_t at : {65, 66, 67, 68, 69, 70, 81, 82, 83, 84, 85, 86}) {
            body.u8(at, 0xEE);  // not read in this layout
        }
    }
    // The value restarts at a fixed number because the two modes leave it at different ones; from
    // byte 87 on the bodies are then the same in both modes.
    value = 301.5f;
    for (size_t at = 87; at <= 99; at += 4, value += 1) {
        body.f32(at, value);
    }
    uint8_t margin = 41;
    // Six entries of five bytes each, a float and its margin. The first margin, 41, is at byte 107
    // and the last, 46, at byte 132.
    for (size_t at = 103; at <= 128; at += 5, value += 1, ++margin) {
        body.f32(at, value).u8(at + 4, margin);
    }
    for (size_t at = 133; at <= 145; at += 4, value += 1) {
        body.f32(at, value);
    }
    for (size_t at = 149; at <= 153; ++at) {
        body.u8(at, 0xEE);  // not read
    }
    for (size_t at = 154; at <= 182; at += 4, value += 1) {
        body.f32(at, value);
    }
    // Byte 190 is the weld class, 191 the weld ID and 193 the label, which also serves as the
    // class name.
    body.u16(186, 0x1234).u16(188, 0x0F0F).u8(190, 7).u16(191, 9).text(193, 20, "Left seam");
    body.f32(213, 0.75f).f32(217, 2.5f).u8(221, 12);
    // This is the memory control block. Its last float starts at byte 236, so the block is
    // complete only when the body has all 240 bytes.
    body.u8(222, 0x01).u8(223, 0x7F).f32(224, 24.5f).f32(228, -2.25f).f32(232, 350.0f).f32(236, 3.5f);
    return cut(body, length);
}

// A weld parsed from the body by a part that expects it.
std::unique_ptr<PartSettings> receivedPart(const Bytes& weld) {
    auto part = std::make_unique<PartSettings>(0);
    printed([&] {
        // The part configuration has to go first: it sets the part ID to 42, and a weld whose part
        // ID differs is refused. The results are not checked here, so callers look at the weld
        // they expect.
        part->ReceivePartConfigMessage(partBody(1).data(), 61);
        part->ReceiveWeldConfigMessage(weld.data(), lengthOf(weld));
    });
    return part;
}

TEST(PartDownloadMessages, DownloadedPartsAreStoredAsTheGoldenFiles) {
    const struct {
        const char* golden;
        BYTE mode;
    } cases[] = {{"Part00042-pulse.json", kPulseMode}, {"Part00042-steady.json", kSteadyMode}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.golden);
        // Every case gets its own system root, because both modes store a part with the same ID.
        ScopedSystemRoot root;
        SettingsRepository repository;
        ASSERT_EQ(Kelvane::makeDirectories(repository.GetFileDirectory()), 0);
        PartSettings received(0);
        printed([&] {
            // A failing ASSERT leaves only the lambda, not the test, so the comparisons below
            // still run and report.
            ASSERT_TRUE(received.ReceivePartConfigMessage(partBody(1).data(), 61));
            const Bytes weld = weldBody(c.mode);
            ASSERT_TRUE(received.ReceiveWeldConfigMessage(weld.data(), lengthOf(weld)));
            ASSERT_TRUE(received.IsPartDownloadReadyToSave());
            repository.AddOrUpdate(&received);
        });
        // The stored file is compared as whole text, so a change in field order or number format
        // fails as well as a wrong value.
        const std::string stored = readFile(repository.GetCompleteFileName(kPartId));
        EXPECT_EQ(stored, readFile(std::string(SETTINGS_GOLDEN_DIR "/") + c.golden));

        // A second repository has to get the part from the file, since it has seen nothing of the
        // one that stored it.
        SettingsRepository fresh;
        PartSettings loaded;
        ASSERT_TRUE(fresh.LoadFromPartID(kPartId, &loaded));
        EXPECT_EQ(textOf(loaded), textOf(received));
    }
}

TEST(PartDownloadMessages, TheWeldModeChoosesBetweenPulseWindowsAndMargins) {
    const auto pulse = receivedPart(weldBody(kPulseMode));
    const WeldLimits& pulsed = *pulse->GetWeldAtIndex(0)->GetWeldLimitsPointer();
    // The value follows from the offset: the floats start with 109.5 at byte 55 and grow by 1
    // every 4 bytes, so byte 63 holds 111.5.
    EXPECT_EQ(pulsed.GetSAPPSUpperLimit(), 111.5f);
    EXPECT_EQ(pulsed.GetSAPPSLowerLimit(), 112.5f);
    EXPECT_EQ(pulsed.GetSAPWUpperLimit(), 115.5f);
    EXPECT_EQ(pulsed.GetSAPWLowerLimit(), 116.5f);
    EXPECT_EQ(pulsed.GetSACurrentLowerLimit(), 110.5f);
    for (BYTE margin : {pulsed.GetSACurrentLowerMargin(), pulsed.GetSACurrentUpperMargin(),
                        pulsed.GetSAVoltageLowerMargin(), pulsed.GetSAVoltageUpperMargin()}) {
        // The pulse layout carries no such margins, so all four stay at their default of 20.
        EXPECT_EQ(margin, 20);
    }

    // The same bytes read as a steady mode: the margins, and the PPS and PW windows untouched.
    Bytes sameBytes = weldBody(kPulseMode);
    // Only the mode byte changes, so any difference in the parsed limits comes from the choice of
    // layout.
    sameBytes[14] = kSteadyMode;
    const auto steady = receivedPart(sameBytes);
    const WeldLimits& plain = *steady->GetWeldAtIndex(0)->GetWeldLimitsPointer();
    // These offsets now fall inside floats written for the pulse layout, so the expected margins
    // are taken from the body itself.
    EXPECT_EQ(plain.GetSACurrentUpperMargin(), sameBytes[59]);
    EXPECT_EQ(plain.GetSACurrentLowerMargin(), sameBytes[64]);
    EXPECT_EQ(plain.GetSAVoltageUpperMargin(), sameBytes[75]);
    EXPECT_EQ(plain.GetSAVoltageLowerMargin(), sameBytes[80]);
    EXPECT_EQ(plain.GetSAPPSLowerLimit(), 0.0f);
    EXPECT_EQ(plain.GetSAPPSUpperLimit(), 500.0f);
    EXPECT_EQ(plain.GetSAPWLowerLimit(), 0.0f);
    EXPECT_EQ(plain.GetSAPWUpperLimit(), 100.0f);
    // The upper voltage limit is at byte 71 in both layouts, so it is read correctly here too:
    // 109.5 + 4 = 113.5.
    EXPECT_EQ(plain.GetSAVoltageUpperLimit(), 113.5f);
}

TEST(PartDownloadMessages, PartConfigurationLengthsDecideAccessLevelAndMemoryControls) {
    struct Case {
        size_t length;
        bool accepted;
        WORD access;
        bool memoryManagement;
        const char* output;
    };
    // 58 bytes are the least accepted. The access level is a word at bytes 58 and 59, so it needs
    // 60 bytes, and with 59 the half word is ignored. The memory bits are byte 60 and need 61.
    const Case cases[] = {
        {57, false, 0, false, ""},
        {58, true, 0, false, "  NoAccessLevel  NoMemoryBits\n"},
        {59, true, 0, false, "  NoAccessLevel  NoMemoryBits\n"},
        {60, true, 3, false, " Access= 3  NoMemoryBits\n"},
        {61, true, 3, false, " Access= 3 MemoryBits= 6\n"},
    };
    const int verbosity = KelvaneErrorLog::gVerbosity;
    KelvaneErrorLog::gVerbosity = -1;  // the download line is shown apart below
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        LogCapture log;
        PartSettings part(5);
        // The text taken before the call shows further down that a refused body changes nothing in
        // the part.
        const std::string before = textOf(part);
        const Bytes body = partBody(2, c.length);
        // The lambda hands the result out through this variable, because printed returns the
        // captured output.
        bool accepted = false;
        const std::string out =
            printed([&] { accepted = part.ReceivePartConfigMessage(body.data(), lengthOf(body)); });
        EXPECT_EQ(accepted, c.accepted);
        EXPECT_EQ(out, c.output);
        if (!c.accepted) {
            EXPECT_TRUE(log.contains(
                "[error] ERROR - PartSettings::ReceivePartConfigMessage. INVALID length= 57 \n"));
            EXPECT_EQ(textOf(part), before);
            continue;
        }
        EXPECT_EQ(part.GetAccessLevel(), c.access);
        // The memory bits, 0x06, disable the buttons but do not enable memory management, so the
        // two checks differ at 61 bytes.
        EXPECT_EQ(part.IsMemoryButtonsDisabled(), c.length >= 61);
        EXPECT_EQ(part.IsMemoryMgmtEnabled(), c.memoryManagement);
    }
    // The loop uses only EXPECT checks, which do not leave the test early, so this line is reached
    // after a failed check too.
    KelvaneErrorLog::gVerbosity = verbosity;
}

TEST(PartDownloadMessages, PartConfigurationFieldsAndDerivedWindows) {
    PartSettings part(0);
    part.SetPartID(0);
    const std::string out =
        printed([&] { ASSERT_TRUE(part.ReceivePartConfigMessage(partBody(2).data(), 61)); });
    EXPECT_NE(out.find("Receiving a PartSettings download for PartID:#42  expecting 2 welds.\n"),
              std::string::npos);
    EXPECT_EQ(part.GetPartID(), kPartId);
    EXPECT_TRUE(part.IsUnInitialized()) << "a download does not initialise the part";
    EXPECT_EQ(part.GetNumberOfWelds(), 0);
    // The announced number is kept apart from the welds the part has. With 2 announced and none
    // received the part is not ready to save.
    EXPECT_EQ(part.GetNumberOfWeldsToReceive(), 2);
    EXPECT_EQ(part.GetNumberOfWeldsReceivedSoFar(), 0);
    EXPECT_FALSE(part.IsPartDownloadReadyToSave());
    EXPECT_EQ(part.GetArcTimeMin(), 2.5f);
    // Both maxima are 1000 times their minimum: 2.5 gives 2500 here and 10 gives 10000 for the
    // wire. The clamp window is one-sided instead, from 0 to the 30 in the message.
    EXPECT_EQ(part.GetArcTimeMax(), 2500.0f);
    EXPECT_EQ(part.GetClampTimeMin(), 0.0f);
    EXPECT_EQ(part.GetClampTimeMax(), 30.0f);
    EXPECT_EQ(part.GetWireUsedMin(), 10.0f);
    EXPECT_EQ(part.GetWireUsedMax(), 10000.0f);
    EXPECT_EQ(part.GetPartLabel(), "Bracket A");
    EXPECT_EQ(part.GetPartBarcode(), "BC-0042");
    // Byte 4 is 0x07, with its three low bits set, and all three tests come out enabled.
    EXPECT_TRUE(part.IsClampTimeTestEnabled() && part.IsArcTimeTestEnabled() && part.IsWireUsedTestEnabled());
    // Byte 57 is 0x05, which turns on the fault on extra welds and the auto increment but leaves
    // repair mode off.
    EXPECT_TRUE(part.IsFaultOnExtraWeldsEnabled());
    EXPECT_FALSE(part.IsRepairModeEnabled());
    EXPECT_TRUE(part.IsAutoIncrementEnabled());
    EXPECT_EQ(part.GetCycleTime(), 60.0f) << "the message carries no cycle time";
}

TEST(PartDownloadMessages, WeldConfigurationLengthsDecideTheMemoryControlBlock) {
    const int verbosity = KelvaneErrorLog::gVerbosity;
    KelvaneErrorLog::gVerbosity = 0;
    PartSettings part(0);
    // Four welds are announced: three are received in the loop below and the fourth at verbosity
    // -1, which makes the part complete at the end.
    printed([&] { part.ReceivePartConfigMessage(partBody(4).data(), 61); });

    LogCapture log;
    // The false arc length at byte 221 is the last field every weld must have, so 221 bytes are
    // one too few. The refusal is logged, not printed, and adds no weld.
    const Bytes tooShort = weldBody(kPulseMode, 221);
    EXPECT_EQ(
        printed([&] { EXPECT_FALSE(part.ReceiveWeldConfigMessage(tooShort.data(), lengthOf(tooShort))); }),
        "");
    EXPECT_TRUE(
        log.contains("[error] ERROR - PartSettings::ReceiveWeldConfigMessage. INVALID length= 221 \n"));
    EXPECT_EQ(part.GetNumberOfWelds(), 0);
    EXPECT_EQ(part.GetNumberOfWeldsReceivedSoFar(), 0);

    std::vector<std::string> limits;
    // 239 bytes cut only the last byte of the memory control block, yet the whole block is then
    // skipped, just as with 222.
    for (size_t length : {222, 239, 240}) {
        SCOPED_TRACE(length);
        const Bytes body = weldBody(kPulseMode, length);
        std::string out =
            printed([&] { EXPECT_TRUE(part.ReceiveWeldConfigMessage(body.data(), lengthOf(body))); });
        // An accepted weld is appended, so the one just received is the last.
        const WeldSettings& weld = *part.GetWeldAtIndex(part.GetNumberOfWelds() - 1);
        JsonTree object = newObject();
        weld.GetWeldLimitsPointer()->WriteToJSON(object.get());
        // The JSON text covers all the limits at once, so the three lengths can be compared
        // without naming each field.
        limits.push_back(compactJson(object.get()));
        EXPECT_EQ(weld.AreThereMemoryControlSettings(), length == 240);
        EXPECT_EQ(weld.IsHighSampleRateDataEnabled(), length == 240);
        EXPECT_EQ(weld.GetArcControlCommand(), length == 240 ? 3.5f : 0.0f);
        if (length < 240) {
            // A find result of 0 means that the output starts with this text, so it comes before
            // the line about the received weld.
            EXPECT_EQ(out.find("  WeldSettings::ReceiveWeldConfigMessage - NoMemorySlotSettings\n"), 0u);
        } else {
            EXPECT_EQ(out.find(weld.GetDetailsOfMemoryControlSettings() + "\n"), 0u);
        }
        EXPECT_NE(out.find("Receiving a WeldSettings: Number " + std::to_string(part.GetNumberOfWelds()) +
                           " of 4  Received PartID, Weld# & WeldID: 42 3 9\n"),
                  std::string::npos);
    }
    EXPECT_EQ(limits[0], limits[2]) << "222 bytes fill every limit";
    EXPECT_EQ(limits[1], limits[2]);

    // At verbosity -1 only the refusals speak.
    KelvaneErrorLog::gVerbosity = -1;
    const Bytes body = weldBody(kPulseMode, 239);
    EXPECT_EQ(printed([&] { part.ReceiveWeldConfigMessage(body.data(), lengthOf(body)); }), "");
    KelvaneErrorLog::gVerbosity = verbosity;

    // A weld of another part is refused silently.
    Bytes other = weldBody(kPulseMode);
    // The part ID starts at byte 1, low byte first, so this turns 42 into 43.
    other[1] = 43;
    // The log still holds the error about 221 bytes, which would hide whether this refusal logs
    // anything.
    log.clear();
    EXPECT_EQ(printed([&] { EXPECT_FALSE(part.ReceiveWeldConfigMessage(other.data(), lengthOf(other))); }),
              "");
    EXPECT_EQ(log.text(), "");
    EXPECT_EQ(part.GetNumberOfWelds(), 4);
    // Neither the short body nor the weld of part 43 is counted, so the four accepted welds match
    // the four announced.
    EXPECT_EQ(part.GetNumberOfWeldsReceivedSoFar(), 4);
    EXPECT_TRUE(part.IsPartDownloadReadyToSave());
}

TEST(PartDownloadMessages, AWeldOrItsLimitsAloneRefuseABodyTooShortForTheirFields) {
    const Bytes body = weldBody(kPulseMode, 221);
    WeldSettings weld(4);
    // WeldSettings and WeldLimits are called without PartSettings in front of them, so each has to
    // check the length itself.
    EXPECT_FALSE(weld.ReceiveWeldConfigMessage(body.data(), lengthOf(body)));
    EXPECT_FALSE(weld.GetWeldLimitsPointer()->ReceiveWeldConfigMessage(body.data(), lengthOf(body)));
    EXPECT_FALSE(weld.ReceiveWeldConfigMessage(nullptr, 240));
    JsonTree object = newObject();
    JsonTree untouched = newObject();
    weld.WriteToJSON(object.get());
    WeldSettings(4).WriteToJSON(untouched.get());
    // After three refused calls the weld must still write the same JSON as a new one with the same
    // number.
    EXPECT_EQ(compactJson(object.get()), compactJson(untouched.get()));
}

TEST(PartDownloadMessages, WeldFieldsKeepTheirDefaultsWhereTheMessageSaysNone) {
    struct Case {
        const char* name;
        // The offset in the weld body at which the case's bytes replace the usual ones. Words are
        // given low byte first: 0x10, 0x01 is 0x110, and 0x2C, 0x01 is 300, which is read in
        // tenths as 30.0.
        size_t at;
        std::vector<uint8_t> bytes;
        // A lambda without captures converts to this plain function pointer, so the checks can
        // stand in the table.
        void (*check)(const WeldSettings&);
    };
    const Case cases[] = {
        {"no power-supply setting keeps the number",
         0,
         {0},
         [](const WeldSettings& w) {
             // A 0 in the message switches the setting off but is not stored as the number, which
             // keeps its default of 1.
             EXPECT_FALSE(w.IsUseAPowerSupplySettingEnabled());
             EXPECT_EQ(w.GetThePowerSupplySetting(), 1);
         }},
        {"power-supply setting 5",
         0,
         {5},
         [](const WeldSettings& w) {
             EXPECT_TRUE(w.IsUseAPowerSupplySettingEnabled());
             EXPECT_EQ(w.GetThePowerSupplySetting(), 5);
         }},
        {"no false arc keeps the length",
         221,
         {0},
         [](const WeldSettings& w) {
             // As with the power supply, 0 only disables the function, and the length stays at its
             // default of 7.
             EXPECT_FALSE(w.IsIndividualFalseArcEnabled());
             EXPECT_EQ(w.GetIndividualFalseArcLength(), 7);
         }},
        {"weld id 0 keeps the weld number",
         191,
         {0, 0},
         [](const WeldSettings& w) { EXPECT_EQ(w.GetWeldID(), 3); }},
        {"a weld id replaces the weld number",
         191,
         {0x10, 0x01},
         [](const WeldSettings& w) { EXPECT_EQ(w.GetWeldID(), 0x110); }},
        {"300 tenths of minimum duration",
         51,
         {0x2C, 0x01},
         [](const WeldSettings& w) { EXPECT_EQ(w.GetMinDurationLimit(), 30.0f); }},
        {"left gun and arc control only",
         223,
         {0x41},
         [](const WeldSettings& w) {
             // 0x41 has bits 0 and 6 set where the usual body has all of 0x7F, so the functions of
             // the five bits between must be off.
             EXPECT_TRUE(w.IsLeftGunSelected());
             EXPECT_TRUE(w.IsArcControlCommandEnabled());
             EXPECT_FALSE(w.IsRightGunSelected() || w.IsSynergic() || w.IsVoltageCommandEnabled() ||
                          w.IsArcLengthCommandEnabled() || w.IsWireSpeedCommandEnabled());
         }},
        {"class 7 named by the label field",
         190,
         {7},
         [](const WeldSettings& w) {
             // The label text goes to two places when a class ID is given: it names the class and
             // still labels the weld.
             EXPECT_TRUE(w.GetWeldLimitsPointer()->IsThisAWeldClass());
             EXPECT_EQ(w.GetWeldLimitsPointer()->GetWeldClassID(), 7);
             EXPECT_EQ(w.GetWeldLimitsPointer()->GetWeldClassName(), "Left seam");
             EXPECT_EQ(w.GetWeldLabel(), "Left seam");
         }},
        {"no class: no name, the label stays",
         190,
         {0},
         [](const WeldSettings& w) {
             EXPECT_FALSE(w.GetWeldLimitsPointer()->IsThisAWeldClass());
             EXPECT_EQ(w.GetWeldLimitsPointer()->GetWeldClassID(), 0);
             EXPECT_EQ(w.GetWeldLimitsPointer()->GetWeldClassName(), "");
             EXPECT_EQ(w.GetWeldLabel(), "Left seam");
         }},
        {"monitoring disabled only",
         5,
         {0x01},
         [](const WeldSettings& w) {
             // The usual body has 0x03 in byte 5, which sets both flags. This case and the next
             // keep one bit each, so swapped bits would be noticed.
             EXPECT_TRUE(w.IsMonitoringDisabled());
             EXPECT_FALSE(w.IsJointSetting());
         }},
        {"joint only",
         5,
         {0x02},
         [](const WeldSettings& w) {
             EXPECT_FALSE(w.IsMonitoringDisabled());
             EXPECT_TRUE(w.IsJointSetting());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes body = weldBody(kSteadyMode);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            body[c.at + i] = c.bytes[i];
        }
        const auto part = receivedPart(body);
        // The check below uses the first weld through its pointer, so the test stops here if the
        // weld was refused.
        ASSERT_EQ(part->GetNumberOfWelds(), 1);
        c.check(*part->GetWeldAtIndex(0));
    }
}

TEST(PartDownloadMessages, ANewPartConfigurationStartsTheDownloadOver) {
    PartSettings part(0);
    printed([&] {
        part.ReceivePartConfigMessage(partBody(3).data(), 61);
        const Bytes weld = weldBody(kSteadyMode);
        part.ReceiveWeldConfigMessage(weld.data(), lengthOf(weld));
        part.ReceiveWeldConfigMessage(weld.data(), lengthOf(weld));
    });
    // Two welds with one number both count; lookups find the first.
    ASSERT_EQ(part.GetNumberOfWelds(), 2);
    // The two welds have the same content, so only comparing the pointers shows which of them the
    // lookup returns.
    EXPECT_EQ(part.GetWeldById(9), part.GetWeldAtIndex(0));
    // Two of the three announced welds have arrived, even though they share one weld ID.
    EXPECT_FALSE(part.IsPartDownloadReadyToSave());

    // The new configuration is for part 43 and announces no welds. It must drop the two welds
    // already received, or they would end up in the wrong part.
    Bytes next = partBody(0);
    next[0] = 43;
    printed([&] { ASSERT_TRUE(part.ReceivePartConfigMessage(next.data(), lengthOf(next))); });
    EXPECT_EQ(part.GetPartID(), 43);
    EXPECT_EQ(part.GetNumberOfWelds(), 0);
    EXPECT_EQ(part.GetNumberOfWeldsReceivedSoFar(), 0);
    EXPECT_TRUE(part.IsPartDownloadReadyToSave()) << "a part announced without welds is complete at once";
}

}  // namespace
