/*
 * Checks that UUID text is read in either case but written in upper case, that other shapes are
 * refused, and that random values are well formed.
 */
#include "base/Uuid.h"

#include <gtest/gtest.h>

#include <set>

namespace nembit {
namespace {

TEST(Uuid, WritesUpperCaseAndReadsEitherCase) {
    const auto lower = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(lower);
    EXPECT_EQ(lower->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), lower);
    EXPECT_TRUE(isCanonicalUuidString("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_FALSE(isCanonicalUuidString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f"));
}

TEST(Uuid, RefusesAnythingButTheCanonicalShape) {
    // The fifth entry has the right length and digits but a dash one place late, so counting
    // characters is not enough.
    for (const char* bad : {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
                            "E621E1F8-C36C-495A-93FC-0C247A3E6E5FF", "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",
                            "E621E1F8-C36C4-95A-93FC-0C247A3E6E5F", "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}"}) {
        EXPECT_FALSE(Uuid::parse(bad)) << bad;
    }
}

TEST(Uuid, RandomOnesAreVersionFourAndDistinct) {
    std::set<Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        const Uuid u = Uuid::random();
        // The high four bits of byte 6 hold the version; the top two bits of byte 8 hold the
        // variant, binary 10, which is 2.
        EXPECT_EQ(u.bytes()[6] >> 4, 4);
        EXPECT_EQ(u.bytes()[8] >> 6, 2);
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 200u);
    EXPECT_TRUE(Uuid().isNil());
}

} // namespace
} // namespace nembit
