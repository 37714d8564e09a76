/*
 * Exercises the repository that keeps parts in a cache and in one JSON file per part, with a
 * scoped system root in place of the real file system root. A part goes in through AddOrUpdate,
 * and a second repository object with an empty cache proves what really reached the file. Other
 * cases write files by hand to see how wrong ids, bad values and broken JSON are handled. The last
 * ones cover a save that fails and is retried on a hand-driven clock, and the removal of temporary
 * files left by other processes.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "DurableSync.h"
#include "KelvaneQuorvantine/Settings/SettingsRepository.h"
#include "LogCapture.h"
#include "SettingsTestSupport.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::LogCapture;
using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;
using Quorvantine::test::compactJson;
using Quorvantine::test::newObject;
using Quorvantine::test::parse;
using Quorvantine::test::printed;
using Quorvantine::test::textOf;

// The trailing slash is needed, because file names are appended to it directly.
constexpr const char* kPartDir = "/run/media/mmcblk1p1/Quorvantine/partsettings/";

// Gives each test its own root with an existing part directory and a repository with an empty
// cache.
class SettingsRepositoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(Kelvane::makeDirectories(root.file(kPartDir)), 0); }

    std::string partFile(const char* name) const { return root.file(std::string(kPartDir) + name); }

    // A part with two welds and a label, as a download leaves it.
    static void fill(PartSettings& part, const char* label) {
        // The label is pasted into the JSON text without escaping, so it must not contain quotes
        // or backslashes. There is no PartID, so the part keeps the id it was constructed with.
        JsonTree object = parse(std::string(R"({"PartLabel":")") + label +
                                R"(","CycleTime":"12.5","NumberOfWelds":"2","Welds":[{"WeldID":"3"},)"
                                R"({"WeldID":"4","CspULimit":"250.5"}]})");
        part.ReadFromJSON(object.get());
    }

    // Declared before the repository, so the root is set up first and removed last.
    ScopedSystemRoot root;
    SettingsRepository repository;
};

// The id is padded to five digits, enough for 65535, the largest WORD, so names have the same
// length for every id.
TEST_F(SettingsRepositoryTest, PartFilesAreNamedByTheZeroPaddedIdUnderTheRoot) {
    EXPECT_EQ(repository.GetFileDirectory(), root.file(kPartDir));
    EXPECT_EQ(repository.GetCompleteFileName(42), partFile("Part00042.json"));
    EXPECT_EQ(repository.GetCompleteFileName(0), partFile("Part00000.json"));
    EXPECT_EQ(repository.GetCompleteFileName(65535), partFile("Part65535.json"));
}

TEST_F(SettingsRepositoryTest, AStoredPartIsWrittenAndAFreshRepositoryReadsItBack) {
    PartSettings part(42);
    fill(part, "door");
    const std::string out = printed([&] { EXPECT_TRUE(repository.AddOrUpdate(&part)); });
    EXPECT_NE(out.find("SettingsRepository::SaveAPartToFile() - Saving a part to:" +
                       partFile("Part00042.json") + "\n"),
              std::string::npos);
    EXPECT_EQ(repository.GetNumberOfCachedParts(), 1u);

    // This repository has nothing cached and must read the file. The target starts as part 7, so
    // equal texts also show that the stored id replaced its own.
    SettingsRepository fresh;
    PartSettings loaded(7);
    ASSERT_TRUE(fresh.LoadFromPartID(42, &loaded));
    EXPECT_FALSE(loaded.IsUnInitialized());
    EXPECT_EQ(textOf(loaded), textOf(part));
    EXPECT_EQ(loaded.GetWeldById(4)->GetWeldLimitsPointer()->GetSPCurrentUpperLimit(), 250.5f);

    // An update replaces the cached entry and the file.
    fill(part, "lid");
    printed([&] { repository.AddOrUpdate(&part); });
    EXPECT_EQ(repository.GetNumberOfCachedParts(), 1u);
    EXPECT_EQ(repository.GetPartById(42)->GetPartLabel(), "lid");
    // The label seen above came from the cache; a third repository shows that the file was
    // replaced too.
    SettingsRepository third;
    ASSERT_NE(third.GetPartById(42), nullptr);
    EXPECT_EQ(third.GetPartById(42)->GetPartLabel(), "lid");
}

TEST_F(SettingsRepositoryTest, AFoundPartIsNotReadFromItsFileAgain) {
    PartSettings part(5);
    fill(part, "first");
    // Stored through a temporary repository, so the file exists while the fixture's cache is still
    // empty.
    printed([&] { SettingsRepository().AddOrUpdate(&part); });

    ASSERT_NE(repository.GetPartById(5), nullptr);
    // Changes the file behind the cached part. A second read would return the label "changed".
    ASSERT_TRUE(writeFile(partFile("Part00005.json"), R"({"PartID":"5","PartLabel":"changed"})"));
    ASSERT_NE(repository.GetPartById(5), nullptr);
    EXPECT_EQ(repository.GetPartById(5)->GetPartLabel(), "first");
    EXPECT_EQ(repository.GetNumberOfCachedParts(), 1u);
}

// A part without a file is an ordinary answer: nothing is printed, nothing is cached, and the
// target is not reset before the load is known to have worked.
TEST_F(SettingsRepositoryTest, AMissingPartIsNullAndLeavesTheTargetAlone) {
    PartSettings target(9);
    fill(target, "kept");
    const std::string before = textOf(target);
    const std::string out = printed([&] {
        EXPECT_EQ(repository.GetPartById(77), nullptr);
        EXPECT_FALSE(repository.LoadFromPartID(77, &target));
    });
    EXPECT_EQ(out, "");
    EXPECT_EQ(textOf(target), before);
    EXPECT_EQ(repository.GetNumberOfCachedParts(), 0u);
}

// The id inside the file must match the id asked for. Otherwise the part is refused, and it is
// cached under neither id.
TEST_F(SettingsRepositoryTest, AFileHoldingAnotherPartIdIsNotCachedHoweverOftenAskedFor) {
    ASSERT_TRUE(writeFile(partFile("Part00003.json"), R"({"PartID":"4","PartLabel":"other"})"));
    LogCapture log;
    // Many rounds show that refused parts do not pile up in the cache. The log count of 1000 shows
    // that the file is looked at again on each request.
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(repository.GetPartById(3), nullptr);
    }
    EXPECT_EQ(repository.GetNumberOfCachedParts(), 0u);
    EXPECT_EQ(log.count("Part00003.json holds PartID 4, not 3"), 1000);
    EXPECT_EQ(repository.GetPartById(4), nullptr) << "part 4 has no file of its own";
}

TEST_F(SettingsRepositoryTest, APartWithoutWeldsIsStoredAndReadBackWithTheDefaultWeld) {
    // As a download announcing no welds leaves the receiving part.
    PartSettings part(12);
    // Removes the constructor's weld, so the stored count is 0.
    part.DeleteWeldSettings();
    printed([&] { repository.AddOrUpdate(&part); });
    const std::string file = readFile(partFile("Part00012.json"));
    // The tab after the colon is how cJSON's formatted printing separates key and value.
    EXPECT_NE(file.find("\"NumberOfWelds\":\t\"0\""), std::string::npos) << file;
    EXPECT_EQ(file.find("\"Welds\""), std::string::npos);

    SettingsRepository fresh;
    PartSettings loaded;
    ASSERT_TRUE(fresh.LoadFromPartID(12, &loaded));
    EXPECT_EQ(loaded.GetNumberOfWelds(), 1);
    EXPECT_NE(loaded.GetWeldById(1), nullptr);

    // A file whose count is 0 beside welds holds the default weld only.
    ASSERT_TRUE(writeFile(partFile("Part00013.json"),
                          R"({"PartID":"13","NumberOfWelds":"0","Welds":[{"WeldID":"4"},{"WeldID":"5"}]})"));
    // The same target is loaded again, so its earlier content must give way to part 13.
    ASSERT_TRUE(fresh.LoadFromPartID(13, &loaded));
    EXPECT_EQ(loaded.GetNumberOfWelds(), 1);
    EXPECT_NE(loaded.GetWeldById(1), nullptr);
    EXPECT_EQ(loaded.GetWeldById(4), nullptr);
}

// A bad value costs only its own key, which keeps its default, while a file that does not parse
// gives no part at all. AccessLevel "70000" does not fit a WORD and is cut to 70000 - 65536 =
// 4464. A JSON array does parse, but has none of the keys, so it loads as a part with defaults.
TEST_F(SettingsRepositoryTest, BadFilesLoadTheirGoodKeysOrNothingAndNeverThrow) {
    struct Case {
        const char* name;
        const char* content;  // null: a directory in place of the file
        bool found;
        const char* label;
        float cycleTime;
        WORD accessLevel;
    };
    const Case cases[] = {
        {"letters in numbers", R"({"PartID":"1","CycleTime":"abc","AccessLevel":"x","PartLabel":"L"})", true,
         "L", 60.0f, 0},
        {"a part id of letters keeps the id asked for", R"({"PartID":"abc","PartLabel":"L"})", true, "L",
         60.0f, 0},
        {"JSON numbers", R"({"PartID":1,"CycleTime":12.5,"AccessLevel":3,"PartLabel":"L"})", true, "L", 60.0f,
         0},
        {"a float beyond the range", R"({"CycleTime":"1e40","AccessLevel":"3","PartLabel":"L"})", true, "L",
         60.0f, 3},
        {"a word cut to 16 bits", R"({"AccessLevel":"70000","PartLabel":"L"})", true, "L", 60.0f, 4464},
        {"truncated JSON", R"({"PartID":"1","PartLabel":"L")", false, "", 0, 0},
        {"an empty file", "", false, "", 0, 0},
        {"not an object", R"(["PartID","1"])", true, "", 60.0f, 0},
        {"a directory", nullptr, false, "", 0, 0},
    };
    // Each case gets its own id, from 1001 on, so a part cached by one case cannot answer for the
    // next.
    int id = 1000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++id;
        const std::string path = repository.GetCompleteFileName(static_cast<WORD>(id));
        // A directory with the part's file name exists but cannot be read as a file.
        if (c.content == nullptr) {
            ASSERT_EQ(::mkdir(path.c_str(), 0755), 0);
        } else {
            // The case's own id, so that only the values under test differ.
            std::string content = c.content;
            // Only this exact text is replaced. Left at "1", the id would not match the file name
            // and the part would be refused for that reason. Rows without it keep their PartID as
            // written.
            const std::string one = R"("PartID":"1")";
            if (content.find(one) != std::string::npos) {
                content.replace(content.find(one), one.size(), "\"PartID\":\"" + std::to_string(id) + "\"");
            }
            ASSERT_TRUE(writeFile(path, content));
        }
        LogCapture log;
        PartSettings* part = nullptr;
        const std::string out = printed([&] { part = repository.GetPartById(static_cast<WORD>(id)); });
        if (!c.found) {
            EXPECT_EQ(part, nullptr);
            // Unlike a missing file, one that exists but cannot be loaded is reported on standard
            // output.
            EXPECT_NE(out.find("SettingsRepository::GetPartById() - Unable to LoadFromAJSONFile"),
                      std::string::npos);
            continue;
        }
        ASSERT_NE(part, nullptr);
        // Holds for rows with a missing or unreadable PartID too, because the part then keeps the
        // id asked for.
        EXPECT_EQ(part->GetPartID(), id);
        EXPECT_EQ(part->GetPartLabel(), c.label);
        EXPECT_EQ(part->GetCycleTime(), c.cycleTime);
        EXPECT_EQ(part->GetAccessLevel(), c.accessLevel);
        // No row has a weld count, so each loaded part has the default weld.
        EXPECT_EQ(part->GetNumberOfWelds(), 1);
    }
}

// A part the full card refuses is in force from the cache, reported to the caller, and written
// once the card takes it, tried again with a growing pause; a part saved meanwhile leaves it
// pending.
TEST_F(SettingsRepositoryTest, APartTheCardRefusedIsCachedAndSavedOnceThereIsRoom) {
    // Time moves only where the test adds to it. The clock below holds a reference to this
    // variable, so it is declared before the repository and outlives it.
    std::chrono::steady_clock::time_point now{};
    // Hides the fixture's repository, and gets its clock before the first save.
    SettingsRepository repository;
    repository.pendingSave().setClock([&now] { return now; });
    PartSettings refused(6);
    fill(refused, "cached");
    LogCapture log;
    // Only the file of part 6 fails, with the error of a full disk, so part 7 can still be saved.
    Kelvane::setSyncFailure(partFile("Part00006.json"), ENOSPC);
    printed([&] { EXPECT_FALSE(repository.AddOrUpdate(&refused)); });
    EXPECT_TRUE(log.contains("Part files could not be saved")) << log.text();
    // The failed save does not undo the update: the part is served from the cache.
    ASSERT_NE(repository.GetPartById(6), nullptr);
    EXPECT_EQ(repository.GetPartById(6)->GetPartLabel(), "cached");

    PartSettings other(7);
    fill(other, "other");
    printed([&] { EXPECT_TRUE(repository.AddOrUpdate(&other)); });
    EXPECT_TRUE(repository.pendingSave().pending()) << "part 6 still waits";
    // The save failed at 0 s. The retry at 1 s fails as well, at 2 s nothing is due, and at 3 s
    // the retry succeeds, which makes the two failed tries named in the log.
    now += std::chrono::seconds(1);
    printed([&] { repository.RetryPendingSaves(); });  // still full: the pause doubles
    now += std::chrono::seconds(1);
    EXPECT_FALSE(repository.pendingSave().due());
    Kelvane::setSyncFailure("", 0);
    now += std::chrono::seconds(1);
    printed([&] { repository.RetryPendingSaves(); });
    EXPECT_FALSE(repository.pendingSave().pending());
    EXPECT_TRUE(log.contains("Part files saved after 2 failed tries")) << log.text();

    // Reads the file with an empty cache, so the label shows what was written and not what was
    // remembered.
    SettingsRepository afterRestart;
    const PartSettings* stored = nullptr;
    printed([&] { stored = afterRestart.GetPartById(6); });
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->GetPartLabel(), "cached");
    EXPECT_FALSE(repository.AddOrUpdate(nullptr));
}

// A suite name of its own is needed, since GoogleTest does not allow TEST and TEST_F in one suite.
TEST(SettingsRepositoryStart, RemovesOnlyTheTemporariesOfPartFilesLeftByOtherRuns) {
    ScopedSystemRoot root;
    const std::string dir = root.file(kPartDir);
    ASSERT_EQ(Kelvane::makeDirectories(dir), 0);
    ASSERT_EQ(Kelvane::makeDirectories(dir + "sub/"), 0);
    // The number after "tmp" is taken as a process id, and files with this process's id must stay.
    const std::string own = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    // To be removed, a name needs "Part", five digits, ".json.tmp", a number, a dot and another
    // number, with nothing after it. The rows that stay each break one part of this, or carry the
    // id of the running process.
    const Case cases[] = {
        {"Part00042.json.tmp123.0", true},
        {"Part65535.json.tmp9.17", true},
        {"Part00042.json.tmp" + own + ".3", false},  // a save of this process may be in flight
        {"Part00042.json", false},
        {"Part42.json.tmp123.0", false},
        {"Part00042.json.tmp.0", false},
        {"Part00042.json.tmp123.", false},
        {"Part00042.json.tmp123.0x", false},
        {"Part0004x.json.tmp123.0", false},
        {"Device.json.tmp123.0", false},
        {"notes.txt", false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeFile(dir + c.name, "{}"));
    }
    ASSERT_TRUE(writeFile(dir + "sub/Part00001.json.tmp5.0", "{}"));
    // The name fits the pattern, but it belongs to a directory.
    ASSERT_EQ(::mkdir((dir + "Part00007.json.tmp5.0").c_str(), 0755), 0);

    LogCapture log;
    // Two, for the two rows marked as removed; neither the subdirectory's file nor the directory
    // counts.
    EXPECT_EQ(SettingsRepository().RemoveStaleTemporaryFiles(), 2);
    struct stat info {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // stat fails once the file is gone, so a non-zero result means removed.
        EXPECT_EQ(::stat((dir + c.name).c_str(), &info) != 0, c.removed);
    }
    EXPECT_EQ(::stat((dir + "sub/Part00001.json.tmp5.0").c_str(), &info), 0) << "only its own directory";
    EXPECT_EQ(::stat((dir + "Part00007.json.tmp5.0").c_str(), &info), 0) << "a directory is not a file";
    EXPECT_TRUE(log.contains("Part00042.json.tmp123.0"));
    EXPECT_EQ(SettingsRepository().RemoveStaleTemporaryFiles(), 0) << "nothing left to remove";
}

TEST(SettingsRepositoryStart, AMissingDirectoryRemovesNothingAndSaysSo) {
    ScopedSystemRoot root;  // no part settings directory under it
    LogCapture log;
    // Returns 0 just as when there is nothing to remove; only the log tells the two apart.
    EXPECT_EQ(SettingsRepository().RemoveStaleTemporaryFiles(), 0);
    EXPECT_TRUE(log.contains("Unable to read"));
}

}  // namespace
