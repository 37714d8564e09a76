// Cloud mode with the whole system on a small card that fills up. The machine welds all along, its
// welds alternating in length and amps; the cloud refuses, so that records wait in the store, and
// the card is filled by another file in the middle of a weld. While it is full, more welds are
// made, and the cloud answers again before the card is freed, in the middle of a later weld; then
// more welds. Every weld made around the full card arrives once, whole, with rows of its own
// figures only, and the repository's health says it cannot store while the card is full, and no
// longer once it is freed.

#include <thread>

#include "CloudWeldKills.h"

namespace Kelvane::test {
namespace {

// Entered before any thread starts: the kernel gives a new user namespace only to a process with
// a single thread.
const std::string gNamespaceRefused = enterOwnMountNamespace();

// Room for the store (1 MiB, taken at its open), the settings and every program's log.
constexpr uint64_t kCardBytes = 16 << 20;
constexpr int kShortSamples = 8;
// Each event comes this long into its weld: the card fills and frees while a weld streams.
constexpr std::chrono::milliseconds kInto{1000};
// The repository's health bit of a card that cannot store.
constexpr long long kCannotStore = 0x08;

const Moment kCardFull{"full, then freed", kInto};

class CloudFullCardTest : public CloudWeldKills {
  protected:
    // Whether a "system_health" of the repository from the `from`-th on, before the `to`-th, says
    // it cannot store.
    bool repositoryCannotStore(size_t from, size_t to) {
        const auto health = system.bus().entries("system_health");
        for (size_t i = from; i < to && i < health.size(); ++i) {
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(health[i].payload.get(), "processName");
            if (cJSON_IsString(name) && std::string(name->valuestring) == "Repo" &&
                (jsonInteger(health[i].payload.get(), "code") & kCannotStore) != 0) {
                return true;
            }
        }
        return false;
    }

    // The card stays full until `until`: a program that frees a few bytes of its own (a file
    // saved over another) does not leave them free, as they would not be beside a file that grows.
    void keepFull(WallTime until) {
        while (std::chrono::system_clock::now() < until) {
            ASSERT_GE(system.fillCard(), 0) << "the card could not be filled";
            std::this_thread::sleep_for(50ms);
        }
    }

    // The repository's health codes from the `from`-th "system_health" on, for a failure's message.
    std::string repositoryHealth(size_t from) {
        std::string codes;
        const auto health = system.bus().entries("system_health");
        for (size_t i = from; i < health.size(); ++i) {
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(health[i].payload.get(), "processName");
            if (cJSON_IsString(name) && std::string(name->valuestring) == "Repo") {
                codes += " " + std::to_string(jsonInteger(health[i].payload.get(), "code"));
            }
        }
        return codes;
    }
};

TEST_F(CloudFullCardTest, EveryWeldMadeAroundAFullCardReachesTheCloudOnce) {
    if (!gNamespaceRefused.empty()) {
        GTEST_SKIP() << gNamespaceRefused;
    }
    std::string why;
    if (!system.putRootOnSmallCard(kCardBytes, &why)) {
        GTEST_SKIP() << why;
    }
    machineWeldLines = "samples-cycle 20," + std::to_string(kShortSamples) + "\namps-cycle 200,150\n";
    startCloudSystem();
    const int first = std::max(firstWeldAfter(moduleBackAt(0), 0ms),
                               firstWeldAfter(std::chrono::system_clock::now() + 200ms, kInto));

    // Weld `first` is made with room and sent; from the next the records wait.
    std::this_thread::sleep_until(machineWeldBegins(first) + kInto);
    CloudReply refused;
    refused.status = 503;
    cloud.setReply("/json/direct", refused);

    std::this_thread::sleep_until(machineWeldBegins(first + 1) + kInto);
    const size_t healthAtFill = system.bus().count("system_health");
    const long long filled = system.fillCard();
    ASSERT_GT(filled, 0) << "the card could not be filled";
    std::printf("the card filled with %lld bytes in weld %d\n", filled, first + 2);

    // The cloud answers again while the card is still full: replay goes on without the card.
    keepFull(machineWeldBegins(first + 3) + kInto);
    cloud.clearReply("/json/direct");

    keepFull(machineWeldBegins(first + 4) + kInto);
    const size_t healthAtFree = system.bus().count("system_health");
    ASSERT_TRUE(system.freeCard());
    std::printf("the card freed in weld %d\n", first + 5);
    std::fflush(stdout);
    EXPECT_TRUE(system.bus().waitFor(
        "system_health",
        [](const cJSON* p) {
            const cJSON* name = cJSON_GetObjectItemCaseSensitive(p, "processName");
            return cJSON_IsString(name) && std::string(name->valuestring) == "Repo" &&
                   (jsonInteger(p, "code") & kCannotStore) == 0;
        },
        bound(20s), healthAtFree))
        << "the repository's health still says it cannot store once the card has room";
    // What it found while the card was full it tells at its next check-in, which may come after.
    EXPECT_TRUE(repositoryCannotStore(healthAtFill, system.bus().count("system_health")))
        << "the repository's health never said it could not store while the card was full; its codes since:"
        << repositoryHealth(healthAtFill);

    // Every weld from the one made before the card filled up is judged: two after it is freed.
    constexpr int kWelds = 7;
    const std::vector<Kill> episode{{&kCardFull, first, machineWeldBegins(first)}};
    finish(episode, kWelds - 1);
    if (HasFailure()) {
        return;
    }
    // Each weld once and whole, as after a kill every weld begun after the restart.
    eventPrefix = "";
    check("the card", episode, kWelds - 1);
}

}  // namespace
}  // namespace Kelvane::test
