#include "pocket/transfer/PocketCopyTries.h"

#include "base/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Standing = PocketCopyTries::Standing;

TEST(PocketCopyTries, ATryIsOnDiskBeforeItStartsSoOneThatEndedTheAppStillCounts) {
    test::TempDir dir;
    const std::string id = "20250131/PH250131090000";
    {
        UserDefaults defaults(dir / "defaults.json");
        PocketCopyTries tries(defaults);
        for (int i = 1; i < PocketCopyTries::limit; ++i) {
            tries.begin(id);
            tries.failed(id, 0);
        }
        // The last try starts, and the app ends during it: nothing but the disk says so.
        tries.begin(id);
        UserDefaults reread(dir / "defaults.json");
        EXPECT_EQ(PocketCopyTries(reread).standing(id, 1000), Standing::givenUp);
    }
    UserDefaults defaults(dir / "defaults.json");
    PocketCopyTries tries(defaults);
    EXPECT_EQ(tries.givenUp(), std::vector<std::string>{id});
    EXPECT_EQ(tries.standing("20250131/PH250131093000", 0), Standing::due);
    // The user asks: it starts again from its first try.
    EXPECT_TRUE(tries.clear());
    EXPECT_EQ(tries.standing(id, 0), Standing::due);
    EXPECT_FALSE(defaults.stringArray(PocketCopyTries::storageKey));
}

} // namespace
} // namespace nembit
