/*
 * Checks that the pretty host name is taken from machine-info text with its quotes and escapes
 * removed, and that another non-empty name is given when the file is missing.
 */
#include "platform/system/MachineName.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace nembit {
namespace {

TEST(MachineNameTest, ThePrettyHostNameIsReadUnquoted) {
    const struct {
        const char* file;
        const char* name;
    } cases[] = {
        {"PRETTY_HOSTNAME=\"Ana's \\\"big\\\" laptop\"\nCHASSIS=laptop\n", "Ana's \"big\" laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Studio'\n", "Studio"},
        {"PRETTY_HOSTNAME=plain\n", "plain"},
        {"CHASSIS=desktop\n", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MachineName::prettyFrom(c.file), c.name) << c.file;
}

TEST(MachineNameTest, WithoutAPrettyNameTheHostNameIsUsed) {
    test::TempDir dir;
    const auto info = dir.path() / "machine-info";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before pretty() opens it.
    std::ofstream(info) << "PRETTY_HOSTNAME=\"Kitchen computer\"\n";
    EXPECT_EQ(MachineName::pretty(info), "Kitchen computer");
    EXPECT_FALSE(MachineName::pretty(dir.path() / "missing").empty()) << "the host name stands in";
}

} // namespace
} // namespace nembit
