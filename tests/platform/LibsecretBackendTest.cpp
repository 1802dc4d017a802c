#include "app/KeychainStore.h"
#include "base/Uuid.h"
#include "platform/secrets/LibsecretBackend.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace nembit {
namespace {

// Runs against the real keyring that the test command starts on a private
// session bus. Names are unique per run, as the keyring's files are shared.
class LibsecretBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs the session bus of the test command";
        ASSERT_TRUE(backend.probe()) << "the keyring of the test command did not answer";
    }
    std::string unique(std::string_view stem) { return std::string(stem) + "." + Uuid::random().toString(); }
    LibsecretBackend backend;
};

TEST_F(LibsecretBackendTest, StoresReplacesAndRemovesItems) {
    const auto name = unique("nembit.test.item");
    EXPECT_EQ(backend.read(name), std::nullopt);
    EXPECT_EQ(backend.remove(name), SecretBackend::Status::notFound);
    ASSERT_TRUE(backend.write(name, "first"));
    EXPECT_EQ(backend.read(name), "first");
    ASSERT_TRUE(backend.write(name, "second \u00E9"));
    EXPECT_EQ(backend.read(name), "second \u00E9") << "one item per name, updated in place";
    EXPECT_EQ(backend.remove(name), SecretBackend::Status::success);
    EXPECT_EQ(backend.read(name), std::nullopt);
}

TEST_F(LibsecretBackendTest, KeychainStoreOverTheKeyringTrimsAndDeletesOnBlank) {
    KeychainStore keychain(std::make_shared<LibsecretBackend>(), nullptr);
    ASSERT_TRUE(keychain.dataProtectionKeychainAvailable());
    const auto name = unique("nembit.test.token");
    ASSERT_TRUE(keychain.write("  tok-123\n", name));
    EXPECT_EQ(keychain.read(name), "tok-123");
    EXPECT_TRUE(keychain.write(" \n", name));
    EXPECT_EQ(backend.read(name), std::nullopt);
    EXPECT_TRUE(keychain.remove(name)) << "an item that exists nowhere is deleted successfully";
}

TEST_F(LibsecretBackendTest, ItemsAreSeparateByName) {
    const auto a = unique("nembit.test.a");
    const auto b = unique("nembit.test.b");
    ASSERT_TRUE(backend.write(a, "A"));
    ASSERT_TRUE(backend.write(b, "B"));
    EXPECT_EQ(backend.read(a), "A");
    EXPECT_EQ(backend.remove(a), SecretBackend::Status::success);
    EXPECT_EQ(backend.read(b), "B");
    backend.remove(b);
}

// Without a Secret Service, a write fails and says why; nothing is written
// anywhere else and nothing is logged. Runs in a fresh process so that no
// earlier connection to the keyring is reused.
TEST(LibsecretWithoutService, WriteFailsClearly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/nembit-no-bus", 1);
            test::LogCapture log;
            KeychainStore keychain(std::make_shared<LibsecretBackend>(), nullptr);
            const bool wrote = keychain.write("secret-value", "nembit.test.nobus");
            const bool explained = keychain.unavailableReason().has_value();
            const bool readNothing = !keychain.read("nembit.test.nobus");
            std::exit(!wrote && explained && readNothing && log.lines().empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace nembit
