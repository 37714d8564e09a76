/*
 * Checks the status page and the network, language, operator and LED state behind it, using one
 * CStatusLogic that lives inside a module object over a scripted machine. Tests feed state in
 * through calls such as HandleUIMenuStatus, through files below a temporary system root or through
 * scripted interface addresses, and then compare the generated UTF-16 page or the stored fields.
 * The module is built on first use, so a test can lay out its files beforehand. Two update flags
 * run through the tests; they stay raised until something clears them, which is why many steps
 * reset them first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "FakeMachine.h"
#include "FixedInterfaceAddresses.h"
#include "KelvaneErrorLog.h"
#include "KelvaneModule/CKelvaneModule.h"
#include "KelvaneModule/ModuleGlobals.h"
#include "KelvaneModule/ModuleVeskarUILines.h"
#include "KelvaneModule/StatusLogic.h"
#include "LogCapture.h"
#include "TempDir.h"

namespace {

using Kelvane::test::FixedInterfaceAddresses;
using Kelvane::test::LogCapture;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;

// The tail of a page when there are no device files and no serial number: three values fall back
// to n/a, while the module's own version is a fixed text. The catalogue test spells that version
// out again, so both places must change together.
const std::u16string kVersionLinesNoFiles =
    u"Kelvane Weld Monitoring Module Firmware Version: 604118D_NTP_Disabled_Patch_241105b\n"
    u"Kelvane Carrier Firmware Version: n/a\n"
    u"Kelvane Board Serial Number: n/a\n"
    u"SDK Version (Yocto Build): n/a\n";

bool contains(const std::u16string& text, const std::u16string& part) {
    return text.find(part) != std::u16string::npos;
}

class StatusLogic : public testing::Test {
  protected:
    // This global outlives a test, so an operator message in one test would otherwise make the
    // EXPECT_FALSE checks of a later one fail.
    void SetUp() override { g_UpdateAPIOperatorInformation = false; }

    // The module object with its text builder, over a scripted machine. Files that the builder
    // reads at construction must be written before the first module() or logic().
    KelvaneApi::CKelvaneModule& module() {
        // Later calls return the same object, so whatever a test sets through logic() adds up
        // until the test ends.
        if (!mModule) {
            mModule =
                std::make_unique<KelvaneApi::CKelvaneModule>(std::make_unique<KelvaneTest::FakeMachine>());
        }
        return *mModule;
    }
    // The logic is a member of the module, so this call may be the one that builds the module.
    CStatusLogic& logic() { return module().mStatusLogic; }
    // The temporary root has no device directories, so the parents are made first. A failed ASSERT
    // leaves only this helper: the test is marked as failed, but its body goes on.
    void deviceFile(const std::string& devicePath, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(root.file(devicePath)).parent_path());
        ASSERT_TRUE(writeFile(root.file(devicePath), content));
    }
    void catalogue(const std::string& language, const std::string& json) {
        deviceFile("/Kelvane/ModuleCatalog/" + language + ".json", json);
    }
    // An interface with an IPv4 address, its carrier and its hardware address.
    void interfaceUp(const char* name, const char* address, const char* carrier = "1\n") {
        // Mask and hardware address are the same for every interface, so a test tells them apart
        // by name and IP address. Passing "0\n" as carrier gives an interface that has an address
        // but no link.
        addresses.addV4(name, address, "255.255.255.0");
        deviceFile(std::string("/sys/class/net/") + name + "/carrier", carrier);
        deviceFile(std::string("/sys/class/net/") + name + "/address", "00:11:22:33:44:55\n");
    }
    // Generating the page does not look at the interfaces: tests that skip
    // CheckForIPAddressUpdates get a page without network paragraphs.
    std::u16string text() { return logic().GenerateUILines(&module()); }

    // Declared before mModule, so the root, the addresses and the log capture are in place before
    // the module is built and are destroyed after it.
    ScopedSystemRoot root;
    FixedInterfaceAddresses addresses;
    LogCapture log;
    std::unique_ptr<KelvaneApi::CKelvaneModule> mModule;
};

TEST_F(StatusLogic, CloudModeWithNothingKnownIsTheFallbackPage) {
    EXPECT_TRUE(logic().UseTarrowindLedSettings(1, 0, 0, 0, 0, 0, 0, 0, 0));
    // An interface that was down from the start is no change and leaves its paragraph empty. Both
    // are therefore brought up and taken away again, which produces the two "disconnected"
    // paragraphs expected below.
    interfaceUp("eth1", "10.0.0.5");
    interfaceUp("wlan0", "10.0.1.5");
    ASSERT_TRUE(logic().CheckForIPAddressUpdates());
    addresses.clear();
    ASSERT_TRUE(logic().CheckForIPAddressUpdates());

    // The Virn section closes with an empty line, each network paragraph brings its own leading
    // line break, and one more break stands before the version lines.
    EXPECT_EQ(text(),
              u"Language Selection Failed To Load. Using Default.\n"
              u"Kelvane Virn is enabled.\n"
              u"    Cloud is connected\n"
              u"    No Virn Operator is logged in.\n"
              u"\n"
              u"\nEthernet is disconnected\n"
              u"\nWifi is disconnected\n"
              u"\n" +
                  kVersionLinesNoFiles);
    // A null module gives an empty page, without even the language notice.
    EXPECT_EQ(logic().GenerateUILines(static_cast<const KelvaneApi::CKelvaneModule*>(nullptr)), u"");
}

TEST_F(StatusLogic, ProductSectionsFollowTheModulesFlags) {
    // Types 15 and 16 are the first two PC lines. The second is stored empty and must leave no gap
    // in the section.
    EXPECT_TRUE(logic().HandleUIMenuStatus(15, "Line A"));
    EXPECT_TRUE(logic().HandleUIMenuStatus(16, ""));
    const std::u16string notice = u"Language Selection Failed To Load. Using Default.\n";
    // Stored PC lines are followed by one blank line, hence the two line breaks after "Line A".
    const std::u16string pc = u"Kelvane Quorvantine is enabled.\nLine A\n\n";
    const std::u16string virn =
        u"Kelvane Virn is enabled.\n    Cloud is NOT CONNECTED\n"
        u"    No Virn Operator is logged in.\n\n";

    // The product mode as the program sets it.
    module().SetProductMode(true);
    EXPECT_EQ(text(), notice + pc + u"\n" + kVersionLinesNoFiles);
    module().SetProductMode(false);
    // "Line A" is still stored here; the section is missing because of the mode, not because its
    // text is gone.
    EXPECT_EQ(text(), notice + virn + u"\n" + kVersionLinesNoFiles);

    // Flag pairs that no product mode makes; the builder still orders and omits the sections.
    struct Case {
        const char* name;
        bool virn;
        bool quorvantine;
        std::u16string body;
    };
    // With both flags set both sections appear, PC first. With neither, a single line takes their
    // place and brings no blank line of its own.
    const Case cases[] = {
        {"both, PC first", true, true, pc + virn},
        {"neither", false, false, u"Kelvane functionality is NOT ENABLED.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        module().mVirnIsEnabled = c.virn;
        module().mQuorvantineIsEnabled = c.quorvantine;
        EXPECT_EQ(text(), notice + c.body + u"\n" + kVersionLinesNoFiles);
    }

    // Six empty PC lines add no blank line.
    logic().HandleUIMenuStatus(15, "");
    module().SetProductMode(true);
    EXPECT_EQ(text(), notice + u"Kelvane Quorvantine is enabled.\n\n" + kVersionLinesNoFiles);
}

TEST_F(StatusLogic, ErrorOperatorAndAdditionalLines) {
    module().mSysErrorInfo.IsErrorActive = true;
    module().mSysErrorInfo.tErrorStart = Kelvane::DateTime(Kelvane::Timespec64(1700000000, 123000000), false);
    module().mSysErrorInfo.PowerSupplySpecificErrorCode = 4021;
    module().mSysErrorInfo.PowerSupplySpecificErrorString = "Overtemperature";
    // The first 1 connects the cloud and the second, the eighth argument, makes the operator
    // active.
    logic().UseTarrowindLedSettings(1, 0, 0, 0, 0, 0, 0, 1, 0);
    logic().HandleUIMenuStatus(13, "Ann");
    logic().HandleUIMenuStatus(21, "first extra");
    // Type 22 is skipped on purpose: the page must join the first and third extra lines without a
    // gap.
    logic().HandleUIMenuStatus(23, "third extra");
    logic().HandleUIMenuStatus(12, "2");

    // The USB warning is printed while the page is being built, so the capture has to start before
    // text() and the page is kept in a variable for the later comparison.
    testing::internal::CaptureStdout();
    const std::u16string lines = text();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "USB ERROR - 2 Virn Operator ID USB sticks are inserted.\n");
    // The expected time comes from the same formatter, so this test checks where the time stands
    // on the page and not how it is formatted.
    const std::string start = module().mSysErrorInfo.tErrorStart.ToISO8601String();
    // The error block stands between the language notice and the product section, and the
    // additional lines come after the product section.
    EXPECT_EQ(lines,
              u"Language Selection Failed To Load. Using Default.\n"
              u"Power Supply ERROR started at: " +
                  std::u16string(start.begin(), start.end()) +
                  u"\n"
                  u"ERROR Type: Overtemperature code: 4021\n\n"
                  u"Kelvane Virn is enabled.\n"
                  u"    Cloud is connected\n"
                  u"    Virn Operator: Ann\n"
                  u"    USB ERROR - 2 Virn Operator ID USB sticks are inserted.\n"
                  u"    Only one Operator USB stick should be used.\n\n"
                  u"\n"
                  u"first extra\nthird extra\n\n"
                  u"\n" +
                  kVersionLinesNoFiles);

    // Only a count of exactly 2 warns.
    for (const char* count : {"1", "3"}) {
        SCOPED_TRACE(count);
        // The operator stays active from above and only the count changes, so nothing but the
        // count can silence the warning.
        logic().HandleUIMenuStatus(12, count);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(contains(text(), u"USB ERROR"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST_F(StatusLogic, VersionLinesFromTheDeviceFiles) {
    // Only "4.0-r7" of this text reaches the page; the words around it and the line break are
    // dropped.
    deviceFile("/BuildVersion/BuildVersion", "Poky Yocto 4.0-r7 build\n");
    deviceFile("/Kelvane/firmware.info", R"({"CarrierApp": "C-2.1.0"})");
    // The serial number is set as a field, not read from a file. This is also the first logic()
    // call, so it builds the module after both files are written.
    logic().mKelvaneBoardSerialNumber = "KB-000123";
    EXPECT_TRUE(contains(text(),
                         u"Kelvane Carrier Firmware Version: C-2.1.0\n"
                         u"Kelvane Board Serial Number: KB-000123\n"
                         u"SDK Version (Yocto Build): 4.0-r7\n"));

    // Without a readable file the version the carrier last reported stays.
    struct Case {
        const char* name;
        const char* file;  // null: no file
        const char* stored;
        const char16_t* shown;
    };
    // A string under CarrierApp comes first, then the stored version, then n/a. In the last row
    // "C-3" is shown although "bus-1.4" is stored; with the number 7 in the file and nothing
    // stored the result is n/a.
    const Case cases[] = {
        {"no file, nothing stored", nullptr, "", u"n/a"},
        {"no file, version from the bus", nullptr, "bus-1.4", u"bus-1.4"},
        {"no key", R"({"Other": "x"})", "bus-1.4", u"bus-1.4"},
        {"not JSON", "{", "bus-1.4", u"bus-1.4"},
        {"key not a string", R"({"CarrierApp": 7})", "", u"n/a"},
        {"file wins", R"({"CarrierApp": "C-3"})", "bus-1.4", u"C-3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the file of the row before, and on the first row the one written above, so a
        // row without a file really has none. The page must reread the file each time for these
        // rows to differ. Removing a file that does not exist is no error.
        std::filesystem::remove(root.file("/Kelvane/firmware.info"));
        if (c.file != nullptr) {
            deviceFile("/Kelvane/firmware.info", c.file);
        }
        // Set on every row, so a version left over from the row before cannot be shown.
        logic().mKelvaneBoardCarrierVersion = c.stored;
        testing::internal::CaptureStdout();  // the JSON reader reports a file it cannot parse
        const std::u16string lines = text();
        // The output itself does not matter, but the capture must be ended: Google Test allows one
        // stdout capture at a time, and the next row starts another.
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(contains(lines, u"Kelvane Carrier Firmware Version: " + std::u16string(c.shown) + u"\n"));
    }
}

TEST_F(StatusLogic, CatalogueTextsInTheDisplaysLanguage) {
    // The position in the array is the message number: 5 is the headline, 6 the cloud line, 9 the
    // line for no operator, and 12 to 15 are the version labels. The other entries carry their own
    // number, so a wrong index would be visible on the page.
    catalogue("English", R"(["E0", "E1", "E2", "E3", "E4", "Virn on", "Cloud up", "E7", "E8", "Nobody",
                             "E10", "E11", "Module FW", "Carrier FW", "Board SN", "SDK"])");
    // An ordinary literal, because a raw one would keep the escapes as text. C3 A1 is the UTF-8
    // form of á, while the byte FF cannot occur in UTF-8.
    catalogue("Spanish", "[\"S0\", \"S1\", \"S2\", \"S3\", \"S4\", \"Virn est\xC3\xA1 activado\xFF\"]");
    logic().UseTarrowindLedSettings(1, 0, 0, 0, 0, 0, 0, 0, 0);
    // The catalogue was loaded, so the notice about the failed language selection is absent.
    EXPECT_EQ(text(),
              u"Virn on\n    Cloud up\n    Nobody\n\n\nModule FW 604118D_NTP_Disabled_Patch_241105b\n"
              u"Carrier FW n/a\nBoard SN n/a\nSDK n/a\n");

    // Spanish lists fewer messages: the missing ones are empty, the broken byte is replaced.
    EXPECT_EQ(logic().UpdateLanguage(I18N::eLanguageSpanishLA), 0);
    // Spanish ends at message 5, so just the headline has text. What remains of the other lines is
    // the builder's own: the four-space indent, and the space and value after each version label.
    EXPECT_EQ(text(),
              u"Virn est\u00E1 activado\uFFFD\n    \n    \n\n\n"
              u" 604118D_NTP_Disabled_Patch_241105b\n n/a\n n/a\n n/a\n");
}

TEST_F(StatusLogic, LanguageChangesRaiseTheFlagOnce) {
    // No catalogue exists under the root, so loading English answers ENOLANG and the log line ends
    // in 1.
    const std::string logLine = "[WATCHING] Set language. error code (0 == OK): ";
    // The stored language starts as "default", so English is a change.
    EXPECT_EQ(logic().UpdateLanguage(I18N::eLanguageEnglishNA), I18N::TextTranslator::ENOLANG);
    // exchange reads and clears the flag in one step, so the next check sees only what the next
    // call raises.
    EXPECT_TRUE(logic().isUiLinesUpdateReceived.exchange(false));
    EXPECT_EQ(log.count(logLine + "1"), 1);
    // English was stored although its file failed to load, so asking again is no change: the
    // answer is 0 and nothing is loaded or logged.
    EXPECT_EQ(logic().UpdateLanguage(I18N::eLanguageEnglishNA), 0);
    EXPECT_FALSE(logic().isUiLinesUpdateReceived);
    // Counting the text without its code would also catch a second line with another result.
    EXPECT_EQ(log.count(logLine), 1);

    // A value without a language keeps the texts in use.
    EXPECT_EQ(logic().UpdateLanguage(static_cast<I18N::LanguageEnum>(5)), I18N::TextTranslator::ENOLANG);
    EXPECT_TRUE(logic().isUiLinesUpdateReceived);
    EXPECT_TRUE(logic().translator.IsFallbackActive());
    // The number is kept as the current language even though no language belongs to it.
    EXPECT_EQ(static_cast<int>(logic().currentLanguage), 5);
    EXPECT_TRUE(contains(text(), u"Kelvane Virn is enabled.\n"));
}

TEST_F(StatusLogic, UIMenuStatusLinesAreStored) {
    struct Case {
        int type;
        // A pointer to member lets one loop compare each type with the field it must fill.
        std::string CStatusLogic::*field;
    };
    // Type 12 is left out because its text is stored as a number; it is checked after the loop.
    const Case cases[] = {
        {1, &CStatusLogic::ethernetIP},
        {2, &CStatusLogic::ethernetSubMask},
        {3, &CStatusLogic::ethernetGateway},
        {4, &CStatusLogic::ethernetMAC},
        {5, &CStatusLogic::wifiSSID},
        {6, &CStatusLogic::wifiIP},
        {7, &CStatusLogic::wifiSubMask},
        {8, &CStatusLogic::wifiGateway},
        {9, &CStatusLogic::wifiMAC},
        {10, &CStatusLogic::wifiFCCID},
        {11, &CStatusLogic::wifiStrength},
        {13, &CStatusLogic::operatorName},
        {14, &CStatusLogic::operatorStatusLine},
        {15, &CStatusLogic::quorvantineLine01},
        {16, &CStatusLogic::quorvantineLine02},
        {17, &CStatusLogic::quorvantineLine03},
        {18, &CStatusLogic::quorvantineLine04},
        {19, &CStatusLogic::quorvantineLine05},
        {20, &CStatusLogic::quorvantineLine06},
        {21, &CStatusLogic::additionalLine01},
        {22, &CStatusLogic::additionalLine02},
        {23, &CStatusLogic::additionalLine03},
        {24, &CStatusLogic::additionalLine04},
        {25, &CStatusLogic::additionalLine05},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Both flags stay up once raised, so they are cleared for each row to show what this one
        // message does.
        g_UpdateAPIOperatorInformation = false;
        logic().isUiLinesUpdateReceived = false;
        // The value carries the type number, so text left by another row cannot satisfy the check.
        const std::string value = "value " + std::to_string(c.type);
        EXPECT_TRUE(logic().HandleUIMenuStatus(c.type, value));
        EXPECT_EQ(logic().*c.field, value);
        EXPECT_TRUE(logic().isUiLinesUpdateReceived);
        // Among these types only 13 and 14, the operator's name and status line, also raise the
        // operator flag.
        EXPECT_EQ(g_UpdateAPIOperatorInformation, c.type == 13 || c.type == 14);
    }

    g_UpdateAPIOperatorInformation = false;
    logic().isUiLinesUpdateReceived = false;
    EXPECT_TRUE(logic().HandleUIMenuStatus(12, "2"));
    EXPECT_EQ(logic().operatorIdCount, 2u);
    EXPECT_TRUE(g_UpdateAPIOperatorInformation);
    EXPECT_TRUE(logic().isUiLinesUpdateReceived);
    EXPECT_EQ(log.text(), "");
}

TEST_F(StatusLogic, UnknownStatusTypesAreReportedAndChangeNothing) {
    struct Case {
        int type;
        const char* printed;
    };
    // Type 0 prints an extra line on stdout, but the log gets the same single line as the other
    // types.
    const Case cases[] = {
        {26, "unrecognized UIMENU_STATUS message received with type26 and contents: x\n"},
        {-1, "unrecognized UIMENU_STATUS message received with type-1 and contents: x\n"},
        {0,
         "UIMENU_STATUS message received with [Unknown = 0] type\n"
         "unrecognized UIMENU_STATUS message received with type0 and contents: x\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        log.clear();
        testing::internal::CaptureStdout();
        EXPECT_FALSE(logic().HandleUIMenuStatus(c.type, "x"));
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(log.text(), "[error] unrecognized UIMENU_STATUS message received with type" +
                                  std::to_string(c.type) + " and contents: x\n");
    }
    // Nothing clears the flags inside the loop, so one check after it covers every row.
    EXPECT_FALSE(logic().isUiLinesUpdateReceived);
    EXPECT_FALSE(g_UpdateAPIOperatorInformation);
}

TEST_F(StatusLogic, OperatorCountThatIsNoNumberKeepsTheCount) {
    // Gives the count a known value other than 0. The message raises both flags, so they are
    // cleared before the bad values are tried.
    ASSERT_TRUE(logic().HandleUIMenuStatus(12, "1"));
    g_UpdateAPIOperatorInformation = false;
    logic().isUiLinesUpdateReceived = false;
    // No digits, no text at all, and a number too large for 32 bits, whose largest unsigned value
    // is 4294967295.
    for (const char* count : {"abc", "", "99999999999"}) {
        SCOPED_TRACE(count);
        // Starts as true so that a call which throws cannot look like the expected refusal.
        bool result = true;
        EXPECT_NO_THROW(result = logic().HandleUIMenuStatus(12, count));
        EXPECT_FALSE(result);
        EXPECT_EQ(logic().operatorIdCount, 1u);
        EXPECT_FALSE(g_UpdateAPIOperatorInformation);
        EXPECT_FALSE(logic().isUiLinesUpdateReceived);
    }
    EXPECT_EQ(log.count("[error] UIMENU_STATUS operator ID count is not a number"), 3);
}

TEST_F(StatusLogic, BrokenUtf8IsShownWithReplacementCharacters) {
    // The operator has to be active for the name to be shown on the page.
    logic().UseTarrowindLedSettings(0, 0, 0, 0, 0, 0, 0, 1, 0);
    // C3 opens a two-byte sequence, but 28 is a plain "(". The first byte becomes U+FFFD and the
    // bracket is kept.
    EXPECT_TRUE(logic().HandleUIMenuStatus(21, "\xC3\x28"));
    // F6 is ö in Latin-1 but not valid UTF-8 here, so one replacement character takes its place
    // and the letters around it stay.
    EXPECT_TRUE(logic().HandleUIMenuStatus(13, "J\xF6rg"));
    std::u16string lines;
    EXPECT_NO_THROW(lines = text());
    EXPECT_TRUE(contains(lines, u"\uFFFD(\n\n"));
    EXPECT_TRUE(contains(lines, u"Virn Operator: J\uFFFDrg\n"));
}

TEST_F(StatusLogic, LedSettings) {
    // "changed" is the return value. Wi-Fi 2 sets the cloud flag alone, and Wi-Fi 1 sets the PC
    // flag as well. Operator value 1 alone counts as active, so going from 1 to 2 is a change that
    // switches the operator off.
    struct Case {
        const char* name;
        uint32_t cloud, wifi, ethernet, opID;
        bool changed, cloudWifi, quorvantineWifi, operatorActive;
    };
    // Each row starts from the state the row before left.
    const Case cases[] = {
        {"nothing lit", 0, 0, 0, 0, false, false, false, false},
        {"Wi-Fi 2 is the cloud's", 0, 2, 0, 0, true, true, false, false},
        {"same again", 0, 2, 0, 0, false, true, false, false},
        {"Wi-Fi 1 is the PC's too", 0, 1, 0, 0, true, true, true, false},
        {"operator", 0, 1, 0, 1, true, true, true, true},
        {"operator 2 is no operator", 0, 1, 0, 2, true, true, true, false},
        {"cloud", 3, 1, 0, 0, true, true, true, false},
        {"same again, other yellow and USB values", 3, 1, 0, 0, false, true, true, false},
    };
    // The PC flags follow the LED values only in this mode, which the rows with Wi-Fi 1 depend on.
    module().SetProductMode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The row number, 0 to 7, goes into the five arguments that must not matter. The "same
        // again" rows therefore differ from their predecessors and must still report no change.
        const auto ignored = static_cast<uint32_t>(&c - cases);  // differs on every row
        EXPECT_EQ(logic().UseTarrowindLedSettings(c.cloud, ignored, c.wifi, ignored, c.ethernet, ignored,
                                                  ignored, c.opID, ignored),
                  c.changed);
        EXPECT_EQ(logic().isVirnWifiConnected, c.cloudWifi);
        EXPECT_EQ(logic().isQuorvantineWifiConnected, c.quorvantineWifi);
        EXPECT_EQ(logic().isOperatorActive, c.operatorActive);
    }
    EXPECT_TRUE(logic().isVirnCloudConnected);

    // Outside PC mode the PC flags are left as they are and count for nothing.
    module().SetProductMode(false);
    // Wi-Fi goes from 1 to 2, which in PC mode would clear the PC flag. Here that flag stays, the
    // cloud flag was already set, and so nothing changed.
    EXPECT_FALSE(logic().UseTarrowindLedSettings(3, 0, 2, 0, 0, 0, 0, 0, 0));
    EXPECT_TRUE(logic().isQuorvantineWifiConnected);
    // Ethernet 1 raises the cloud flag alone, and that is the change reported.
    EXPECT_TRUE(logic().UseTarrowindLedSettings(3, 0, 2, 0, 1, 0, 0, 0, 0));
    EXPECT_TRUE(logic().isVirnEthernetConected);
    EXPECT_FALSE(logic().isQuorvantineEthernetConected);
}

TEST_F(StatusLogic, PcOperatorsFromBothSources) {
    struct Step {
        const char* name;
        bool fromKelvaneUSB, login;
        const char* expectedName;
        unsigned count;
    };
    // Each source holds one operator, and the Kelvane USB name comes first, two spaces before the
    // other. A logout clears its source's operator whatever name it carries: the third step
    // removes Bob although it says "ignored".
    const Step steps[] = {
        {"Bob", false, true, "Bob", 1},      {"Ann", true, true, "Ann  Bob", 2},
        {"ignored", false, false, "Ann", 1}, {"Cy", false, true, "Ann  Cy", 2},
        {"ignored", true, false, "Cy", 1},   {"ignored", false, false, "", 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.expectedName);
        logic().QuorvantineOperatorEvent(s.name, "key", s.fromKelvaneUSB, s.login);
        EXPECT_EQ(logic().GetQuorvantineOperatorName(), s.expectedName);
        EXPECT_EQ(logic().GetQuorvantineOperatorIdCount(), s.count);
    }
    EXPECT_EQ(logic().kelvaneUSBOperatorName, "");
    EXPECT_EQ(logic().veskarUIUSBOperatorName, "");
}

TEST_F(StatusLogic, NetworkParagraphsFollowTheInterfaces) {
    // Nothing up at start is no change: the paragraphs stay empty.
    EXPECT_FALSE(logic().CheckForIPAddressUpdates());
    EXPECT_EQ(logic().ethernetInfo, "");

    interfaceUp("eth1", "10.0.0.5");
    ASSERT_TRUE(logic().CheckForIPAddressUpdates());
    // The gateway is empty because none was scripted, and the hardware address comes from the file
    // that interfaceUp wrote.
    EXPECT_EQ(logic().ethernetInfo,
              "\nEthernet is connected:\n"
              "   IP:            10.0.0.5\n"
              "   SubMask: 255.255.255.0\n"
              "   Gateway:  \n"
              "   MAC:        00:11:22:33:44:55\n\n"
              "\n");
    // A change on one interface writes both paragraphs, so the Wi-Fi text appears although wlan0
    // never came up.
    EXPECT_EQ(logic().wifiInfo, "\nWifi is disconnected\n");
    EXPECT_FALSE(logic().CheckForIPAddressUpdates());

    // A list that cannot be read says nothing about the interfaces.
    addresses.failList = true;
    // The last known address must survive a failed read; otherwise one failure would look like a
    // pulled cable.
    EXPECT_FALSE(logic().CheckForIPAddressUpdates());
    EXPECT_EQ(logic().lastKnownEth1Info.ipAddress, "10.0.0.5");
    addresses.failList = false;

    interfaceUp("wlan0", "10.0.1.7", "0\n");  // an address but no carrier
    ASSERT_TRUE(logic().CheckForIPAddressUpdates());
    EXPECT_EQ(logic().wifiInfo, "\nWifi is disconnected\n");
    // The address is remembered although the page says disconnected, and the new address alone
    // counts as a change.
    EXPECT_EQ(logic().lastKnownWlan0Info.ipAddress, "10.0.1.7");

    // The cable pulled: the address stays, the carrier goes.
    deviceFile("/sys/class/net/eth1/carrier", "0\n");
    ASSERT_TRUE(logic().CheckForIPAddressUpdates());
    EXPECT_EQ(logic().ethernetInfo, "\nEthernet is disconnected\n");
    deviceFile("/sys/class/net/eth1/carrier", "1\n");
    ASSERT_TRUE(logic().CheckForIPAddressUpdates());
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(logic().ethernetInfo.rfind("\nEthernet is connected:\n", 0), 0u);

    addresses.clear();
    ASSERT_TRUE(logic().CheckForIPAddressUpdates());
    EXPECT_EQ(logic().ethernetInfo, "\nEthernet is disconnected\n");
    // The remembered entry is back to its default, the same state as before eth1 first appeared.
    EXPECT_EQ(logic().lastKnownEth1Info, Common::NetworkInterface());
    EXPECT_TRUE(contains(text(), u"\nEthernet is disconnected\n\nWifi is disconnected\n\nKelvane Weld"));
}

}  // namespace
