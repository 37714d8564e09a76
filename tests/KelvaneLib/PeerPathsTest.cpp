// A device path another program sends reaches only the files of its channel, under the root, and
// through no symbolic link: the library's folder, the log folder's logs, firmware files by name.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "PeerPaths.h"
#include "SystemPaths.h"
#include "TempDir.h"

namespace {

using Kelvane::test::readFile;
using Kelvane::test::ScopedSystemRoot;
using Kelvane::test::writeFile;

// One row for `expectCases`: a device path and whether the channel under test takes it. The path
// is a `std::string` and not a literal because some rows are built at run time with `root.file()`.
struct Case {
    const char* name;
    std::string path;
    // True expects a path back and an empty refusal; false expects no path and a non-empty reason.
    // `expectCases` holds both sides, so a refusal without a reason fails too.
    bool taken;
};

// A device tree under the root with the system's files, firmware dropped where updaters put it,
// and what a peer could plant: links as files, a directory, a FIFO.
class PeerPaths : public ::testing::Test {
  protected:
    // Runs before every test of the fixture, so each starts from its own untouched tree. A failed
    // ASSERT here, or inside `link`, is a fatal failure, and gtest then skips the test body.
    void SetUp() override {
        // The folders come first because the files below are written straight into them.
        // `/Kelvane/Folder.json` is a directory on purpose: its name has the form of a library, so
        // only its type can get it refused.
        for (const char* dir : {"/Kelvane/log/test", "/Kelvane/keys", "/run/media/mmcblk1p1/Quorvantine",
                                "/dev/Downloads", "/data/update", "/Kelvane/Folder.json"}) {
            ASSERT_EQ(Kelvane::makeDirectories(root.file(dir)), 0);
        }
        // Many of these exist only to be refused. `HAL.6.log` and `CurlEasy.log.11` are really on
        // disk, so their refusal comes from the name and not from a missing file. Each holds the
        // seven bytes "content", a length the `openPeerFile` test counts on.
        for (const char* file : {"/Kelvane/TarrowindWeldLib.json",
                                 "/Kelvane/config.json",
                                 "/Kelvane/virn.json",
                                 "/Kelvane/keys/id.key",
                                 "/Kelvane/virn_accumulator.nv",
                                 "/Kelvane/log/repo.db",
                                 "/Kelvane/log/Virn.log",
                                 "/Kelvane/log/Virn.1.log",
                                 "/Kelvane/log/HAL.5.log",
                                 "/Kelvane/log/HAL.6.log",
                                 "/Kelvane/log/Carrier.log",
                                 "/Kelvane/log/Carrier.log.1",
                                 "/Kelvane/log/CurlEasy.log.0",
                                 "/Kelvane/log/CurlEasy.log.10",
                                 "/Kelvane/log/CurlEasy.log.11",
                                 "/Kelvane/log/userpass.log",
                                 "/Kelvane/log/Other.log",
                                 "/Kelvane/log/test/ModuleTest.log",
                                 "/Kelvane/log/test/ModuleTest.3.log",
                                 "/run/media/mmcblk1p1/repo.db",
                                 "/run/media/mmcblk1p1/Quorvantine/DeviceConfiguration.json",
                                 "/dev/Downloads/KelvaneApp.hex",
                                 "/data/update/KelvaneBoot_CRC.bin"}) {
            ASSERT_TRUE(writeFile(root.file(file), "content"));
        }
        // Each link stands where a file of its channel could stand and leads to one that the
        // channel must not hand out. `PreBoot.hex`, for instance, is a firmware name the carrier
        // takes, but behind it lies `repo.db`.
        link("/Kelvane/config.json", "/Kelvane/Link.json");
        link("/Kelvane/log/repo.db", "/Kelvane/log/QV.log");
        link("/run/media/mmcblk1p1/repo.db", "/dev/Downloads/PreBoot.hex");
        // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would
        // hang the test instead of failing it.
        ASSERT_EQ(::mkfifo(root.file("/Kelvane/log/Repo.log").c_str(), 0600), 0);
    }

    // A link at `from` to the file at `to`, both device paths under the root.
    void link(const std::string& to, const std::string& from) {
        // The target is put under the root as well. A bare device path such as
        // `/Kelvane/config.json` would make an absolute link out of the test tree into the file
        // system of the machine running the test.
        ASSERT_EQ(::symlink(root.file(to).c_str(), root.file(from).c_str()), 0);
    }

    // `N` is deduced from the array, so a test can add or drop rows without keeping a count.
    // `check` takes a device path and fills in the refusal, which is the shape of
    // `weldLibraryPath` itself; other channels are adapted with a lambda.
    template <size_t N>
    void expectCases(
        const Case (&cases)[N],
        const std::function<std::optional<std::string>(const std::string&, std::string&)>& check) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Declared inside the loop so that a reason left by one row cannot make the next row's
            // check for an empty or non-empty refusal pass or fail wrongly.
            std::string refusal;
            const std::optional<std::string> path = check(c.path, refusal);
            // A mismatch leaves `expectCases` at once, so later rows go unchecked, but the calling
            // test carries on after the call. Past this line `path` and `c.taken` agree, so the
            // branch below can test either.
            ASSERT_EQ(path.has_value(), c.taken) << c.path << ": " << refusal;
            if (path) {
                // What comes back is the path under the root, ready to be opened, and not the
                // device path that was sent.
                EXPECT_EQ(*path, root.file(c.path));
                EXPECT_EQ(refusal, "");
            } else {
                EXPECT_NE(refusal, "");
            }
        }
    }

    // Built with the fixture object, before `SetUp`, so `root.file()` can already be used there
    // and in the tables of the test bodies.
    ScopedSystemRoot root;
};

// The cases every channel refuses for the form of the path alone.
const char* const kMalformedPaths[] = {"",
                                       "KelvaneApp.hex",
                                       "Kelvane/TarrowindWeldLib.json",
                                       "//Kelvane/TarrowindWeldLib.json",
                                       "/Kelvane/./TarrowindWeldLib.json",
                                       "/Kelvane/log/../TarrowindWeldLib.json",
                                       "/Kelvane/log/Virn.log/",
                                       "/dev/Downloads//KelvaneApp.hex",
                                       "/dev/Downloads/../Downloads/KelvaneApp.hex"};

// A library need not exist yet: `Other.json` is on no disk and is still taken, because the path
// may name a file about to be written. The system's own settings must therefore be refused by
// name, whether or not the file is there.
TEST_F(PeerPaths, TheWeldLibraryIsAJsonFileOfTheDataFolderThatIsNoneOfTheSystems) {
    // The near misses each break one rule. `/Kelvane/.json` has the folder and the extension but
    // nothing before it, `/KelvaneOther/` shares only a prefix with the folder, and the root's own
    // path is one already resolved, which must not be accepted as a device path.
    const Case cases[] = {
        {"the bridge's library", "/Kelvane/TarrowindWeldLib.json", true},
        {"another library, not there yet", "/Kelvane/Other.json", true},
        {"cloud configuration", "/Kelvane/config.json", false},
        {"cloud credentials", "/Kelvane/virn.json", false},
        {"device settings", "/Kelvane/DeviceSettings.json", false},
        {"HAL settings", "/Kelvane/settings.json", false},
        {"memory-slot settings", "/Kelvane/memorySlotModifiabilitySettings.json", false},
        {"identity key", "/Kelvane/keys/id.key", false},
        {"sampler state", "/Kelvane/virn_accumulator.nv", false},
        {"the fallback store", "/Kelvane/log/repo.db", false},
        {"a library in the log folder", "/Kelvane/log/Library.json", false},
        {"no .json", "/Kelvane/messageSerial.txt", false},
        {"only the extension", "/Kelvane/.json", false},
        {"a link as the file", "/Kelvane/Link.json", false},
        {"a directory", "/Kelvane/Folder.json", false},
        {"the SD card", "/run/media/mmcblk1p1/Quorvantine/DeviceConfiguration.json", false},
        {"the root's own path", root.file("/Kelvane/TarrowindWeldLib.json"), false},
        {"a sibling folder", "/KelvaneOther/TarrowindWeldLib.json", false},
    };
    expectCases(cases, Kelvane::weldLibraryPath);
}

// Unlike a library, a log must already exist, since it is opened for reading: `KelvaneModule.log`
// is refused as missing.
TEST_F(PeerPaths, ALogUploadTakesOnlyTheLogsTheSystemWrites) {
    // The rotation limits are tested from both sides: `HAL.5.log` is taken and `HAL.6.log`
    // refused, `CurlEasy.log.0` and `CurlEasy.log.10` are taken and `CurlEasy.log.11` refused. The
    // number stands before the extension for some logs and after it for others.
    const Case cases[] = {
        {"a program's log", "/Kelvane/log/Virn.log", true},
        {"its first rotation", "/Kelvane/log/Virn.1.log", true},
        {"the last rotation kept", "/Kelvane/log/HAL.5.log", true},
        {"the carrier's error log", "/Kelvane/log/Carrier.log", true},
        {"and its older half", "/Kelvane/log/Carrier.log.1", true},
        {"the first cloud trace", "/Kelvane/log/CurlEasy.log.0", true},
        {"the last cloud trace", "/Kelvane/log/CurlEasy.log.10", true},
        {"the module's test log", "/Kelvane/log/test/ModuleTest.log", true},
        {"a rotation of it", "/Kelvane/log/test/ModuleTest.3.log", true},
        {"the fallback store", "/Kelvane/log/repo.db", false},
        {"the cloud credentials record", "/Kelvane/log/userpass.log", false},
        {"a rotation never kept", "/Kelvane/log/HAL.6.log", false},
        {"a trace never written", "/Kelvane/log/CurlEasy.log.11", false},
        {"a trace number with a leading zero", "/Kelvane/log/CurlEasy.log.01", false},
        {"an unknown log", "/Kelvane/log/Other.log", false},
        {"a program log in the test folder", "/Kelvane/log/test/Virn.log", false},
        {"a link as the file", "/Kelvane/log/QV.log", false},
        {"a FIFO", "/Kelvane/log/Repo.log", false},
        {"missing", "/Kelvane/log/KelvaneModule.log", false},
        {"cloud configuration", "/Kelvane/config.json", false},
        {"the root's own path", root.file("/Kelvane/log/Virn.log"), false},
    };
    // `deviceLogFile` gives an opened `PeerFile`, not a path, so this keeps only its path for
    // `expectCases`. The string is copied out before the `PeerFile` goes out of scope.
    expectCases(cases, [](const std::string& devicePath, std::string& refusal) -> std::optional<std::string> {
        const auto file = Kelvane::deviceLogFile(devicePath, Kelvane::PeerFile::Access::Read, refusal);
        return file ? std::optional<std::string>(file->path()) : std::nullopt;
    });
    // Of those taken, the ones a program may still write, as opposed to rotations.
    for (const auto& [devicePath, written] : std::vector<std::pair<std::string, bool>>{
             {"/Kelvane/log/Virn.log", true},
             {"/Kelvane/log/Carrier.log", true},
             {"/Kelvane/log/CurlEasy.log.0", true},
             {"/Kelvane/log/test/ModuleTest.log", true},
             {"/Kelvane/log/Virn.1.log", false},
             {"/Kelvane/log/HAL.5.log", false},
             {"/Kelvane/log/Carrier.log.1", false},
             {"/Kelvane/log/test/ModuleTest.3.log", false},
             {"/Kelvane/log/userpass.log", false},
         }) {
        // Takes the device path, not the one under the root. A name that is no accepted log, such
        // as `userpass.log`, answers false just as a rotation does, so false alone does not mean
        // that the path is a finished log.
        EXPECT_EQ(Kelvane::deviceLogIsWritten(devicePath), written) << devicePath;
    }
}

// Two names have to agree here: the last part of the path must equal the announced name, and that
// name must be one the carrier knows. The folder is left free, which is why both `/dev/Downloads`
// and `/data/update` pass.
TEST_F(PeerPaths, CarrierFirmwareIsAFileAnywhereUnderItsAnnouncedFirmwareName) {
    struct FirmwareCase {
        const char* name;
        std::string path;
        std::string fileName;
        bool taken;
    };
    // Each refusal isolates one half of the rule. `repo.db` announced as `KelvaneBoot.hex` has a
    // known name but another file; `config.json` announced as itself matches but is not a known
    // name; `KelvaneApp.hex` announced as `KelvaneApp_CRC.bin` pairs two known names that differ.
    const FirmwareCase cases[] = {
        {"the download folder without a card", "/dev/Downloads/KelvaneApp.hex", "KelvaneApp.hex", true},
        {"an updater's own folder", "/data/update/KelvaneBoot_CRC.bin", "KelvaneBoot_CRC.bin", true},
        {"the store named as firmware", "/run/media/mmcblk1p1/repo.db", "KelvaneBoot.hex", false},
        {"the bridge's configuration", "/run/media/mmcblk1p1/Quorvantine/DeviceConfiguration.json",
         "KelvaneApp.hex", false},
        {"another name announced", "/dev/Downloads/KelvaneApp.hex", "KelvaneApp_CRC.bin", false},
        {"a name off the table both ways", "/Kelvane/config.json", "config.json", false},
        {"the name in another case", "/dev/Downloads/KelvaneApp.hex", "kelvaneapp.hex", false},
        {"a link under a firmware name", "/dev/Downloads/PreBoot.hex", "PreBoot.hex", false},
        {"missing", "/dev/Downloads/KelvaneApp_CRC.bin", "KelvaneApp_CRC.bin", false},
        {"the root's own path", root.file("/dev/Downloads/KelvaneApp.hex"), "KelvaneApp.hex", false},
    };
    for (const FirmwareCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string refusal;
        const auto file = Kelvane::carrierFirmwareFile(c.path, c.fileName, refusal);
        ASSERT_EQ(file.has_value(), c.taken) << refusal;
        if (file) {
            // The announced name only decides whether the file is taken; the path still comes from
            // the one sent.
            EXPECT_EQ(file->path(), root.file(c.path));
        }
    }
    // Every name the carrier takes is taken, each only as itself.
    for (const char* name :
         {"PreBoot.hex", "KelvaneBoot.hex", "KelvaneBoot_CRC.bin", "KelvaneApp.hex", "KelvaneApp_CRC.bin"}) {
        SCOPED_TRACE(name);
        // The result is null when the names are fine and a reason otherwise. `SetUp` puts only
        // `KelvaneBoot_CRC.bin` into this folder, yet all five names must pass, so this function
        // judges the names and not the disk.
        EXPECT_EQ(Kelvane::carrierFirmwarePathRefusal(std::string("/data/update/") + name, name), nullptr);
        EXPECT_NE(
            Kelvane::carrierFirmwarePathRefusal(std::string("/data/update/") + name, "KelvaneApp.hex.bak"),
            nullptr);
    }
}

TEST_F(PeerPaths, APathOfAnOddFormIsRefusedOnEveryChannel) {
    // Several of these would lead the operating system to a real file:
    // `/Kelvane/log/../TarrowindWeldLib.json` resolves to the library and
    // `/dev/Downloads//KelvaneApp.hex` to the firmware. They are refused for their spelling, not
    // tidied up and then taken.
    for (const char* devicePath : kMalformedPaths) {
        SCOPED_TRACE(devicePath);
        std::string refusal;
        EXPECT_FALSE(Kelvane::weldLibraryPath(devicePath, refusal));
        EXPECT_FALSE(Kelvane::deviceLogFile(devicePath, Kelvane::PeerFile::Access::Read, refusal));
        EXPECT_FALSE(Kelvane::carrierFirmwareFile(devicePath, "KelvaneApp.hex", refusal));
    }
    // The length has to be given, since a string built from the literal alone would stop at the
    // NUL. The 33 bytes are 30 of an acceptable library path, the NUL, and `/x`. A C call would
    // see only the first 30, so the check has to look at the whole string.
    const std::string withNul("/Kelvane/TarrowindWeldLib.json\0/x", 33);
    EXPECT_NE(Kelvane::weldLibraryPathRefusal(withNul), nullptr);
}

// A folder on the way that is a link would lead the channel anywhere the link points: refused
// wherever it stands, root's child or deeper, and the file behind it stays.
TEST(PeerPathsLinkedFolders, AFolderThatIsALinkIsNotFollowed) {
    // Uses a root of its own instead of the fixture's tree, because `/Kelvane` itself is to become
    // a link here.
    ScopedSystemRoot root;
    for (const char* dir : {"/real/log/test", "/Kelvane/log", "/run/media/mmcblk1p1", "/data"}) {
        ASSERT_EQ(Kelvane::makeDirectories(root.file(dir)), 0);
    }
    for (const char* file : {"/real/TarrowindWeldLib.json", "/real/log/Virn.log",
                             "/real/log/test/ModuleTest.log", "/run/media/mmcblk1p1/KelvaneApp.hex"}) {
        ASSERT_TRUE(writeFile(root.file(file), "content"));
    }
    // `rmdir` removes only empty folders, so the inner one goes first and no file may have been
    // written under `/Kelvane` before this point.
    ASSERT_EQ(::rmdir(root.file("/Kelvane/log").c_str()), 0);
    ASSERT_EQ(::rmdir(root.file("/Kelvane").c_str()), 0);
    // From here the operating system would find `/Kelvane/TarrowindWeldLib.json` at
    // `/real/TarrowindWeldLib.json`. The files behind both links exist and have acceptable names,
    // which leaves the linked folder as the ground for refusal.
    ASSERT_EQ(::symlink(root.file("/real").c_str(), root.file("/Kelvane").c_str()), 0);
    // Here the parent `/data` is a real folder and only the second step is a link, so a check of
    // the first folder alone would miss it.
    ASSERT_EQ(::symlink(root.file("/run/media/mmcblk1p1").c_str(), root.file("/data/update").c_str()), 0);

    std::string refusal;
    EXPECT_FALSE(Kelvane::weldLibraryPath("/Kelvane/TarrowindWeldLib.json", refusal));
    EXPECT_EQ(refusal, "a symbolic link on the way");
    // A library may be missing, so the folders have to be checked even when there is no file at
    // the end; otherwise a new library would be written into `/real`.
    EXPECT_FALSE(Kelvane::weldLibraryPath("/Kelvane/New.json", refusal)) << "nor a new file behind it";
    EXPECT_FALSE(Kelvane::deviceLogFile("/Kelvane/log/Virn.log", Kelvane::PeerFile::Access::Read, refusal));
    EXPECT_FALSE(
        Kelvane::deviceLogFile("/Kelvane/log/test/ModuleTest.log", Kelvane::PeerFile::Access::Read, refusal));
    EXPECT_FALSE(Kelvane::carrierFirmwareFile("/data/update/KelvaneApp.hex", "KelvaneApp.hex", refusal));
    EXPECT_EQ(refusal, "a symbolic link on the way");
    // Through the real folders the same files are taken.
    EXPECT_TRUE(
        Kelvane::carrierFirmwareFile("/run/media/mmcblk1p1/KelvaneApp.hex", "KelvaneApp.hex", refusal));
}

// The reader's own open follows no link at the file and does not wait on a FIFO.
TEST_F(PeerPaths, OpenPeerFileOpensOnlyARegularFile) {
    // These paths are already under the root: `openPeerFile` works on the resolved path and knows
    // nothing of channels or names, so `none.log` fails only for being absent.
    const struct {
        const char* name;
        std::string path;
        // Failures are negated errno values, so a caller can tell them from a descriptor by the
        // sign.
        int result;  // 0: a descriptor
    } cases[] = {
        {"regular", root.file("/Kelvane/log/Virn.log"), 0},
        {"link", root.file("/Kelvane/log/QV.log"), -ELOOP},
        {"FIFO", root.file("/Kelvane/log/Repo.log"), -EINVAL},
        {"directory", root.file("/Kelvane/log/test"), -EINVAL},
        {"missing", root.file("/Kelvane/log/none.log"), -ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = Kelvane::openPeerFile(c.path);
        if (c.result == 0) {
            // Stops before the read when there is no descriptor to read from.
            ASSERT_GE(fd, 0);
            // Zeroed and larger than the content, so the seven bytes read are followed by a
            // terminator for the string comparison, and a longer file would show in the count.
            char text[16] = {};
            EXPECT_EQ(::read(fd, text, sizeof text), 7);
            EXPECT_STREQ(text, "content");
            ::close(fd);
        } else {
            EXPECT_EQ(fd, c.result);
        }
    }
}

// Between the check and the use the tree changes under the opened file: a folder on the way is
// swapped for a link to where the system keeps a file of the same name, or another file is put
// under the name. What is read is the file checked, what is deleted is only that file by its
// name in the folder it was found in, and a newcomer is left.
TEST(PeerPathsOpenedFile, WhatWasCheckedIsWhatIsReadAndDeleted) {
    using Change = std::function<void(const ScopedSystemRoot&)>;
    // Builds the change now and runs it later, once the file is open. The strings are captured by
    // value because the parameters are gone by then.
    const auto swapFolderForLink = [](const std::string& folder, const std::string& target) -> Change {
        return [folder, target](const ScopedSystemRoot& root) {
            // A rename moves the folder without touching the files in it, so a descriptor opened
            // before still refers to the same file. It also frees the name for the link.
            ASSERT_EQ(::rename(root.file(folder).c_str(), root.file(folder + ".old").c_str()), 0);
            ASSERT_EQ(::symlink(root.file(target).c_str(), root.file(folder).c_str()), 0);
        };
    };
    // The checked file lives on as `.sent`, while a different file with the same name takes its
    // place in the same folder. Only the identity of the file, not its name, tells the two apart.
    const auto replaceFile = [](const std::string& file) -> Change {
        return [file](const ScopedSystemRoot& root) {
            ASSERT_EQ(::rename(root.file(file).c_str(), root.file(file + ".sent").c_str()), 0);
            ASSERT_TRUE(writeFile(root.file(file), "newcomer"));
        };
    };
    // Hides the `Case` of the namespace within this test.
    struct Case {
        const char* name;
        // Picks the call that opens the file: `carrierFirmwareFile` when true, `deviceLogFile`
        // when false.
        bool firmware;
        std::string devicePath;
        Change change;
        std::string at;          // where the file checked lies after the change
        const char* notDeleted;  // why its name was left, "" when it was deleted
    };
    // In the first row `ModuleTest.log` is opened, its folder becomes `test.old`, and `test` now
    // leads to `/Kelvane/system`, which has a `ModuleTest.log` too. The delete must hit the one in
    // `test.old`. In the third row the checked file becomes `Virn.1.log.sent`, and the name is
    // left to the newcomer.
    const Case cases[] = {
        {"a log's folder swapped for a link", false, "/Kelvane/log/test/ModuleTest.log",
         swapFolderForLink("/Kelvane/log/test", "/Kelvane/system"), "/Kelvane/log/test.old/ModuleTest.log",
         ""},
        {"a firmware folder swapped for a link", true, "/data/update/KelvaneApp.hex",
         swapFolderForLink("/data/update", "/Kelvane/system"), "/data/update.old/KelvaneApp.hex", ""},
        {"another log under the name", false, "/Kelvane/log/Virn.1.log",
         replaceFile("/Kelvane/log/Virn.1.log"), "/Kelvane/log/Virn.1.log.sent",
         "another file under the name"},
        {"newer firmware under the name", true, "/data/update/KelvaneApp.hex",
         replaceFile("/data/update/KelvaneApp.hex"), "/data/update/KelvaneApp.hex.sent",
         "another file under the name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new root for each row, since every change leaves the tree rearranged.
        ScopedSystemRoot root;
        for (const char* dir : {"/Kelvane/log/test", "/Kelvane/system", "/data/update"}) {
            ASSERT_EQ(Kelvane::makeDirectories(root.file(dir)), 0);
        }
        // These are the file names used by the two folder swaps, so a read or delete that walked
        // the path again would find a file and do harm without any error.
        for (const char* name : {"ModuleTest.log", "KelvaneApp.hex"}) {
            ASSERT_TRUE(writeFile(root.file(std::string("/Kelvane/system/") + name), "SYSTEM COPY"));
        }
        // The three contents differ in length as well as in text: "checked" has 7 bytes,
        // "newcomer" 8 and "SYSTEM COPY" 11. The count of the read below already shows which file
        // it came from.
        ASSERT_TRUE(writeFile(root.file(c.devicePath), "checked"));

        std::string refusal;
        // The part after the last slash: `/data/update/KelvaneApp.hex` gives `KelvaneApp.hex`. It
        // serves as the announced name, so the firmware rows pass the name rule.
        const std::string name = c.devicePath.substr(c.devicePath.rfind('/') + 1);
        const std::optional<Kelvane::PeerFile> file =
            c.firmware ? Kelvane::carrierFirmwareFile(c.devicePath, name, refusal)
                       : Kelvane::deviceLogFile(c.devicePath, Kelvane::PeerFile::Access::Read, refusal);
        ASSERT_TRUE(file) << refusal;
        // Must come after the file is opened and before it is read or deleted; that gap is what
        // the test is about.
        c.change(root);

        char text[32] = {};
        // Reads through the descriptor held by `PeerFile`, since opening `c.devicePath` again
        // would now reach another file.
        ASSERT_EQ(::read(file->fd(), text, sizeof text), 7);
        EXPECT_STREQ(text, "checked");
        // An empty string means the name was removed; otherwise it is the reason it was left.
        EXPECT_EQ(file->removeName(), c.notDeleted);
        // Checked for every row, though only the folder swaps lead to these files.
        for (const char* system : {"/Kelvane/system/ModuleTest.log", "/Kelvane/system/KelvaneApp.hex"}) {
            EXPECT_EQ(readFile(root.file(system)), "SYSTEM COPY");
        }
        if (*c.notDeleted == '\0') {
            // Looks where the file was moved to, because its old path now runs through the link.
            EXPECT_NE(::access(root.file(c.at).c_str(), F_OK), 0);
        } else {
            EXPECT_EQ(readFile(root.file(c.at)), "checked");
            EXPECT_EQ(readFile(root.file(c.devicePath)), "newcomer");
        }
    }
}

// A file gone from its folder since the check is not looked for elsewhere.
TEST(PeerPathsOpenedFile, AFileGoneSinceTheCheckIsNotDeletedAgain) {
    // The counterpart of the replaced file above: here nothing at all stands under the checked
    // name.
    ScopedSystemRoot root;
    ASSERT_EQ(Kelvane::makeDirectories(root.file("/Kelvane/log")), 0);
    ASSERT_TRUE(writeFile(root.file("/Kelvane/log/HAL.2.log"), "checked"));
    std::string refusal;
    const auto file =
        Kelvane::deviceLogFile("/Kelvane/log/HAL.2.log", Kelvane::PeerFile::Access::Read, refusal);
    ASSERT_TRUE(file) << refusal;
    // The file stays in the same folder under the next rotation's name, as a log rotation would
    // leave it between the check and the delete.
    ASSERT_EQ(
        ::rename(root.file("/Kelvane/log/HAL.2.log").c_str(), root.file("/Kelvane/log/HAL.3.log").c_str()),
        0);
    // The reason differs from "another file under the name", so a caller can tell a vanished name
    // from a reused one. `HAL.3.log` is the very file that was checked, yet it stays, because only
    // the name it was found under may be removed.
    EXPECT_EQ(file->removeName(), "renamed or deleted");
    EXPECT_EQ(readFile(root.file("/Kelvane/log/HAL.3.log")), "checked");
}

}  // namespace
