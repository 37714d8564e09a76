/*
 * Checks the six status lines and the icon flags that DeviceStatus publishes for the machine's
 * display. A test brings the status into some state, has it publish, then drains the bus and
 * compares the texts or flags. Draining empties what was collected, so a test drains before the
 * step it wants to observe. Changing the language publishes lines too, from a catalogue file if
 * one loads and from the built-in fallback texts if not. The configuration and the PC connection
 * flag are globals shared by the cases, which is why the table tests reset what they use for each
 * one.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "DeviceStatusFixture.h"
#include "EventEnums.h"

namespace Quorvantine::test {
namespace {

const std::string kNotice = "Quorvantine: Language Selection Failed To Load. Using Default.\n";

// Adds to the fixture a reader for the published lines and a writer for catalogue files.
class DeviceStatusDisplayTest : public DeviceStatusFixture {
  protected:
    // The lines published since the last drain, by status type (the last of each).
    std::map<int, std::string> lines() {
        std::map<int, std::string> out;
        for (const auto& line : on(drain(), "uimenu_status")) {
            // A later line of the same type overwrites the earlier one, so the size of the map
            // counts distinct lines, not messages.
            out[static_cast<int>(number(line.payload, "statusType"))] = textOf(line.payload, "statusInfo");
        }
        return out;
    }
    // Each text is the prefix and its own id, "E0" to "E43", so a published line shows which id it
    // was built from. The file has to exist before the language is set, since that is when it is
    // loaded.
    void writeCatalogue(const std::string& name, const std::string& prefix) {
        std::string json = "[";
        for (int id = 0; id < 44; ++id) {
            json += (id ? ",\"" : "\"") + prefix + std::to_string(id) + "\"";
        }
        ASSERT_EQ(Kelvane::makeDirectories(Kelvane::systemPath("/Kelvane/QuorvantineCatalog")), 0);
        ASSERT_TRUE(Kelvane::test::writeFile(
            Kelvane::systemPath("/Kelvane/QuorvantineCatalog/" + name + ".json"), json + "]"));
    }
};

// Texts are found by their position in the table, so adding or removing one in the middle would
// shift each text after it. The ids with an empty text hold their places for the same reason.
TEST_F(DeviceStatusDisplayTest, FallbackTextsKeepTheirIds) {
    ASSERT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE.size(), 44u);
    EXPECT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE[1], "CONNECTED");
    EXPECT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE[8], "Part-Tracking:");
    EXPECT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE[24], "Invalid-Operator");
    EXPECT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE[31], "Quorvantine-Not-Connected");
    EXPECT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE[39], "no memory slot control");
    EXPECT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE[43], "Operators:");
    for (size_t id : {2, 3, 4, 5, 6, 7, 14, 15, 37, 38}) {
        EXPECT_EQ(I18N_QUORVANTINE_FALLBACK_LANGUAGE[id], "") << id;
    }
}

// setUp may be null, in which case the line is checked on a fresh status.
struct LineCase {
    const char* name;
    std::function<void(DeviceStatus&)> setUp;
    int line;  // 1-6
    std::string expected;
};

TEST_F(DeviceStatusDisplayTest, Lines) {
    const std::vector<LineCase> cases = {
        {"no catalogue, no PC", nullptr, 1, kNotice + "    not connected."},
        {"PC connected", [](DeviceStatus&) { Globals::isQuorvantineConnected = true; }, 1,
         kNotice + "    CONNECTED"},
        {"part tracking, part 7 selected", [](DeviceStatus& s) { s.SetlastSelectedPartId(7, 0); }, 2,
         "    Part-Tracking:     Selected Part ID: 7"},
        {"auditing, part 9 in progress, memory locked",
         [](DeviceStatus& s) {
             // Sets the global configuration, so it has to come before the line is built; mode 4
             // gives the auditing text and mode 1 the one for no part tracking.
             configure({{"operationalMode", "4"}});
             s.StartPart(9);
             s.ReceiveEnableOrDisableMemorySlotSelectionsOnVeskarUI(true);
         },
         2, "    Auditing Mode:     Part in-progress, ID: 9    Memory locked"},
        {"not part tracking",
         [](DeviceStatus&) {
             configure({{"operationalMode", "1"}});
         },
         2, "    non Part-Tracking mode."},
        {"no faults", nullptr, 3, "    no active faults    ignore welds off"},
        {"both faults",
         [](DeviceStatus& s) {
             s.HandleWeldErrors(false, true, false, false, false, false, false, false, false, false);
             s.HandlePartErrors(0x80, 0);
         },
         3, "    Active Faults: WELD  PART     ignore welds off"},
        {"weld fault, ignoring welds",
         [](DeviceStatus& s) {
             s.HandleWeldErrors(false, true, false, false, false, false, false, false, false, false);
             s.ReceiveIgnoreWeldsOn();
         },
         3, "    Active Faults: WELD     IGNORE WELDS ON"},
        {"both disabled for reasons 2 and 64, disable outstanding",
         [](DeviceStatus& s) {
             // No operator is logged in, so with this setting the operator check adds the
             // No-Operator reason. The workflow call adds the second reason, and as no reply
             // follows it the line ends in (Disabled-requested).
             configure({{"advancedSettings", "128"}});
             s.HandleTorchDisableReponse(true, true);
             s.CheckOperatorEventsForDisable();
             s.DisableTorchByWorkflow();
         },
         4, "    Torch DISABLED No-Operator Workflow (Disabled-requested) "},
        {"dual, right only disabled",
         [](DeviceStatus& s) {
             // Must come before the reply: on a single feeder one side disabled counts as both,
             // and the line could not name a side.
             s.SetIsFeederDual(1);
             s.HandleTorchDisableReponse(false, true);
         },
         4, "    Torch: Right Disabled"},
        {"dual, left only disabled, enable outstanding",
         [](DeviceStatus& s) {
             s.SetIsFeederDual(1);
             s.HandleTorchDisableReponse(true, false);
             // No reply to the enable request arrives, so the left side is still shown as disabled
             // with the request beside it.
             s.SendTorchesEnableRequest();
         },
         4, "    Torch: Left Disabled (Enable-requested) "},
        {"enabled", nullptr, 4, "    Torch: enabled"},
        {"PC controls the slots", [](DeviceStatus& s) { s.SetQuorvantineInControl(0); }, 5,
         "    Quorvantine Controlling memory slot."},
        {"no slot control", nullptr, 5, "    no memory slot control"},
        {"no operators", nullptr, 6, "    No Quorvantine Operators."},
        {"one operator", [](DeviceStatus& s) { s.OperatorLoginEvent(1, "B", "Ann", 8); }, 6,
         "    The Operator is: Ann"},
        {"two operators",
         [](DeviceStatus& s) {
             // The two logins differ in their second argument, so both are kept; with more than
             // one name the label changes to "Operators:".
             s.OperatorLoginEvent(1, "B", "Ann", 8);
             s.OperatorLoginEvent(1, "C", "Bo", 8);
         },
         6, "    Operators: Ann, Bo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration and the connection flag would otherwise carry over from one case to
        // the next. They are reset before the new status is made.
        g_DeviceConfiguration = DeviceConfiguration();
        Globals::isQuorvantineConnected = false;
        status = makeStatus();
        status->InitializeLanguage(I18N::eLanguageEnglishNA);  // no catalogue: the fallback texts
        if (c.setUp) {
            c.setUp(*status);
        }
        // Setting the language has already published the lines once, in the state before setUp;
        // this drops them.
        drain();
        // Forced, because lines that did not change since the language was set would not be sent
        // and the map would hold fewer than six.
        status->UpdateTarrowindUI(true);
        const auto published = lines();
        ASSERT_EQ(published.size(), 6u);
        EXPECT_EQ(published.at(Kelvane::UIMenuStatusString_QuorvantineLine01 + c.line - 1), c.expected);
    }
}

// Each lines() call drains the bus, so every count covers only what was sent since the check
// before it.
TEST_F(DeviceStatusDisplayTest, OnlyChangedLinesTravelUnlessForced) {
    status->UpdateTarrowindUI();
    EXPECT_EQ(lines().size(), 6u) << "the cache starts empty";
    status->InitializeLanguage(I18N::eLanguageEnglishNA);
    EXPECT_EQ(lines().size(), 6u) << "forced";
    status->UpdateTarrowindUI();
    EXPECT_TRUE(lines().empty());
    status->UpdateTarrowindUI(true);
    EXPECT_EQ(lines().size(), 6u);
    status->ReceiveIgnoreWeldsOn();
    status->UpdateTarrowindUI();
    const auto changed = lines();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed.begin()->first, Kelvane::UIMenuStatusString_QuorvantineLine03);
}

// An update without a client must not mark its lines as sent. If it did, the unforced update after
// the client is back would find nothing changed and the display would stay empty.
TEST_F(DeviceStatusDisplayTest, WithoutABusClientNothingIsPublishedNorCached) {
    status->SetEventClient(nullptr);
    status->UpdateTarrowindUI(true);
    status->UpdateTarrowindQVIcons();
    status->SetEventClient(&client);
    EXPECT_TRUE(drain().empty());
    status->UpdateTarrowindUI();
    EXPECT_EQ(lines().size(), 6u);
}

TEST_F(DeviceStatusDisplayTest, IconFlags) {
    struct Case {
        const char* name;
        std::function<void(DeviceStatus&)> setUp;
        // Holds only the flags a case cares about; those left out are not checked for it.
        std::map<std::string, bool> expected;
    };
    const std::vector<Case> cases = {
        {"nothing going on",
         nullptr,
         {{"NetworkAmber", true},
          {"PartAmber", true},
          {"Trigger", true},
          {"Gear", false},
          {"TriggerGearAmber", false},
          {"UserAmber", true}}},
        {"PC in control, torches not both disabled",
         [](DeviceStatus& s) {
             Globals::isQuorvantineConnected = true;
             // On a dual feeder the reply below disables one side only, so the gear is shown; the
             // next case sends the same reply to a single feeder and gets the trigger with the
             // amber sign.
             s.SetIsFeederDual(1);
             s.HandleTorchDisableReponse(true, false);
             s.SetQuorvantineInControl(0);
             s.StartPart(1);
             s.OperatorLoginEvent(1, "B", "Ann", 8);
         },
         {{"NetworkAmber", false},
          {"PartAmber", false},
          {"Trigger", false},
          {"Gear", true},
          {"TriggerGearAmber", false},
          {"UserAmber", false}}},
        {"PC in control, both disabled",
         [](DeviceStatus& s) {
             s.SetQuorvantineInControl(0);
             s.HandleTorchDisableReponse(true, false);  // a single feeder: both
         },
         {{"Trigger", true}, {"Gear", false}, {"TriggerGearAmber", true}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Globals::isQuorvantineConnected = false;
        status = makeStatus();
        if (c.setUp) {
            c.setUp(*status);
        }
        drain();
        status->UpdateTarrowindQVIcons();
        // Called twice with no change between, since the icons, unlike the lines, are sent again
        // each time. The checks read the second message.
        status->UpdateTarrowindQVIcons();
        const auto flags = on(drain(), "quorvantine_led_flags");
        ASSERT_EQ(flags.size(), 2u) << "published every time";
        // These four values are the same in every case: what changes for network, part and user is
        // the amber flag beside them.
        EXPECT_EQ(number(flags[1].payload, "LedFlags"), 0);
        EXPECT_EQ(number(flags[1].payload, "Network"), 1);
        EXPECT_TRUE(flag(flags[1].payload, "PartArrowCircle"));
        EXPECT_TRUE(flag(flags[1].payload, "User"));
        for (const auto& [key, value] : c.expected) {
            EXPECT_EQ(flag(flags[1].payload, key.c_str()), value) << key;
        }
    }
}

TEST_F(DeviceStatusDisplayTest, CatalogueTexts) {
    writeCatalogue("English", "E");
    status->InitializeLanguage(I18N::eLanguageEnglishNA);
    auto published = lines();
    EXPECT_EQ(published.at(Kelvane::UIMenuStatusString_QuorvantineLine01), "    E0");
    // Id 39 is also the "no memory slot control" text of the fallback table, so both sources use
    // the same ids.
    EXPECT_EQ(published.at(Kelvane::UIMenuStatusString_QuorvantineLine05), "    E39");

    // A language without a catalogue falls back, with the notice and its code logged.
    status->UpdateLangauge(I18N::eLanguageGermanEU);
    EXPECT_TRUE(log.contains("[info] [WATCHING] Set language. error code (0 == OK): 1\n"));
    published = lines();
    EXPECT_EQ(published.at(Kelvane::UIMenuStatusString_QuorvantineLine01), kNotice + "    not connected.");
    // The EU variant reads the same English catalogue, and loading it ends the fallback: the
    // notice is gone again.
    status->UpdateLangauge(I18N::eLanguageEnglishEU);
    EXPECT_EQ(lines().at(Kelvane::UIMenuStatusString_QuorvantineLine01), "    E0");
}

// A language value outside the language table keeps the language in force, with or without a
// catalogue loaded, and is logged.
TEST_F(DeviceStatusDisplayTest, AnUnknownLanguageKeepsTheCurrentOne) {
    // No catalogue exists yet, so the language in force is the fallback, and the lines are still
    // published with its notice.
    status->InitializeLanguage(99);
    EXPECT_TRUE(log.contains("unknown language value 99"));
    EXPECT_EQ(lines().at(Kelvane::UIMenuStatusString_QuorvantineLine01), kNotice + "    not connected.");

    writeCatalogue("English", "E");
    status->UpdateLangauge(I18N::eLanguageEnglishNA);
    // Drops the lines of the valid change, so that the check below can only see lines published by
    // the refused one.
    drain();
    status->UpdateLangauge(99);
    // The log is not cleared in between, so the count includes the message from the start of the
    // test.
    EXPECT_EQ(log.count("unknown language value 99"), 2);
    EXPECT_EQ(lines().at(Kelvane::UIMenuStatusString_QuorvantineLine01), "    E0");
}

}  // namespace
}  // namespace Quorvantine::test
