/*
 * Tests downloading and deleting the on-device speech model from its settings section, with a
 * loopback server in place of the model host. A click starts work on the background executor, and
 * the test then spins the Qt event loop until the section shows the outcome. The engine, the
 * settings and the section share the fixture's objects, so the section's text can be compared with
 * the engine's own state.
 */
#include "ui/settings/OnDeviceModelSection.h"

#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/qt/QtMainExecutor.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "platform/speech/whisper/WhisperModelDownloader.h"
#include "support/LoopbackServer.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "ui/kit/NembitButton.h"

#include <QTest>
#include <gtest/gtest.h>

namespace nembit {
namespace {

const std::string kAccurate(transcriptionQuality::accurateModelName);

class OnDeviceModelSectionTest : public ::testing::Test {
protected:
    // Members are already built when this body runs, so the engine knows the server's address
    // before the route is added. The digest is computed from the same bytes that are served, so it
    // still matches if body changes.
    OnDeviceModelSectionTest() {
        test::qtTestApp();
        QtMainExecutor::install();
        test::writeFile(dir / "model", body);
        const std::string sha = WhisperModelDownloader::sha256Hex(dir / "model");
        hub.server().Get("/repo/resolve/main/ggml-large-v3-turbo-q5_0.bin",
                         [this, sha](const httplib::Request&, httplib::Response& res) {
                             if (refuse) {
                                 res.status = 503;
                                 return;
                             }
                             res.set_header("X-Linked-Etag", "\"" + sha + "\"");
                             res.set_content(body, "application/octet-stream");
                         });
        settings.setTranscriptionQuality("accurate");
    }

    test::TempDir dir;
    // 2,500,000 bytes are 2.5 MB, which the section rounds up to the 3 MB expected in its note.
    std::string body = std::string(2'500'000, 'w');
    // Atomic because the test sets it while the request handler reads it on a server thread.
    std::atomic<bool> refuse{false};
    test::LoopbackServer hub;
    FakeClock clock;
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{kAccurate}; }, clock};
    ThreadPoolExecutor background{1};
    OnDeviceSpeechEngine engine{{dir / "Documents", hub.baseUrl() + "/repo/resolve/main", {}, {}, nullptr}};
};

TEST_F(OnDeviceModelSectionTest, DownloadsShowsTheSizeAndDeletes) {
    OnDeviceModelSection section(engine, settings, background);
    EXPECT_EQ(section.noteText().toStdString(), "About 630 MB downloads the first time you record. Wi-Fi is a good idea.");
    EXPECT_TRUE(section.downloadButton()->isEnabled());
    EXPECT_FALSE(section.deleteButton()->isEnabled());

    section.downloadButton()->click();
    EXPECT_FALSE(section.downloadButton()->isEnabled());
    // Both conditions are awaited because the engine can have the file before the section has
    // updated its buttons.
    QTRY_VERIFY_WITH_TIMEOUT(engine.isModelDownloaded(kAccurate) && section.deleteButton()->isEnabled(), 10000);
    EXPECT_EQ(section.noteText().toStdString(),
              "The accurate model is on this computer, using 3 MB. Deleting it means it downloads again next time you "
              "record.");

    // Deletion is checked without waiting, so the click must finish it and refresh the note, which
    // goes back to the estimate of 630 MB.
    section.deleteButton()->click();
    EXPECT_FALSE(engine.isModelDownloaded(kAccurate));
    EXPECT_EQ(section.noteText().toStdString(), "About 630 MB downloads the first time you record. Wi-Fi is a good idea.");
}

TEST_F(OnDeviceModelSectionTest, AFailedDownloadSaysWhyAndCanBeTriedAgain) {
    refuse = true;
    OnDeviceModelSection section(engine, settings, background);
    section.downloadButton()->click();
    // Only the start and end of the note are fixed here; the reason between them comes from the
    // failed request.
    QTRY_VERIFY_WITH_TIMEOUT(section.noteText().startsWith("Could not download the accurate model: "), 10000);
    EXPECT_TRUE(section.noteText().endsWith(" nembit will try again next time you record."));
    EXPECT_TRUE(section.downloadButton()->isEnabled());
}

} // namespace
} // namespace nembit
