#include "app/KeychainStore.h"
#include "base/Uuid.h"
#include "platform/secrets/LibsecretBackend.h"
#include "support/PrivateKeyring.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stop_token>
#include <thread>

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

// A locked keyring asks the user to unlock it; a write waits on that prompt, and one whose unlock is turned
// down (here: a prompt that cannot be shown) is declined, which a retry must not ask again by itself. Each runs
// in a fresh process on a keyring of its own, as locking the shared one would fail the other tests.
TEST(LibsecretLockedKeyring, AWriteWhoseUnlockIsTurnedDownIsDeclinedAndOneWaitingOnThePromptEndsWhenStopped) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // 2: no keyring of its own; 3: the prompt could not be shown.
    EXPECT_EXIT(
        {
            int result = 0;
            {
                test::PrivateKeyring keyring(false);
                if (!keyring.started() || !keyring.lock()) std::exit(2);
                setenv("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress().c_str(), 1);
                LibsecretBackend backend;
                result = backend.store("nembit.test.locked", "secret-value", {}) == SecretBackend::Written::declined
                             ? 0
                             : 1;
                if (result == 0 && backend.read("nembit.test.locked")) result = 1;
            }
            std::exit(result);
        },
        ::testing::ExitedWithCode(0), "");

    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "the keyring's unlock prompt needs a display";
    EXPECT_EXIT(
        {
            int result = 0;
            {
                test::PrivateKeyring keyring(true);
                if (!keyring.started() || !keyring.lock()) std::exit(2);
                setenv("DBUS_SESSION_BUS_ADDRESS", keyring.busAddress().c_str(), 1);
                struct Write {
                    LibsecretBackend backend;
                    std::atomic<bool> ended{false};
                    std::atomic<SecretBackend::Written> written{SecretBackend::Written::stored};
                };
                const auto write = std::make_shared<Write>();
                std::stop_source stop;
                std::thread writer([write, stop = stop.get_token()] {
                    write->written = write->backend.store("nembit.test.waiting", "secret-value", stop);
                    write->ended = true;
                });
                const bool shown = keyring.promptShows(std::chrono::seconds(30));
                // Still waiting on the user's answer while the prompt is up.
                const bool waited = !write->ended;
                stop.request_stop();
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                while (!write->ended && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                // One the stop did not end goes with the keyring.
                const bool ended = write->ended;
                if (ended) writer.join();
                else writer.detach();
                result = !shown ? 3 : waited && ended && write->written == SecretBackend::Written::declined ? 0 : 1;
            }
            std::exit(result);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace nembit
