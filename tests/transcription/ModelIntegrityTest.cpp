/*
 * Checks how model files are compared with the SHA-256 sums in their sidecar files, what the user
 * is told about damaged ones, and that a quit can interrupt the comparison. The first tests build
 * a small model folder with a matching sidecar folder and call ModelIntegrity directly. The last
 * one goes through OnDeviceSpeechEngine, whose loadModel runs the check before it makes a runtime.
 */
#include "transcription/ModelIntegrity.h"

#include "platform/speech/SpeechModelRuntime.h"
#include "support/QuitDuringWork.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/OnDeviceSpeechEngine.h"

#include <gtest/gtest.h>

namespace nembit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The SHA-256 of "hello", as the first test confirms, so a file with that content passes and other
// content fails.
const std::string kHelloSha = "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";

struct Model {
    test::TempDir dir;
    // Built from dir, which therefore has to be declared first.
    fs::path folder = dir / "model";
    fs::path sidecars = dir / "meta";
    void file(const std::string& relative, const std::string& bytes) { test::writeFile(folder / relative, bytes); }
    // The sidecar folder mirrors the model folder, with ".metadata" added to the full name:
    // sub/b.bin belongs to sub/b.bin.metadata.
    void sidecar(const std::string& relative, const std::string& text) {
        test::writeFile(sidecars / (relative + ".metadata"), text);
    }
};

// Blank lines are skipped, and the hash is trimmed and put in lower case. Whatever is not 64 hex
// digits gives no hash at all, which later means "cannot be checked" and not "damaged".
TEST(ModelIntegrityTest, ExpectedHashIsTheSecondNonEmptyLine) {
    test::TempDir dir;
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"main\n" + kHelloSha + "\n1700000000.0\n", kHelloSha},
        {"\n\nmain\n\n  " + std::string("2CF24DBA5FB0A30E26E83B2AC5B9E29E1B161E5C1FA7425E73043362938B9824") + "  \n",
         kHelloSha},
        {kHelloSha + "\n", std::nullopt},                                                  // one line only
        {"main\naaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d\n", std::nullopt},               // 40 digits
        {"main\n" + kHelloSha.substr(0, 63) + "g\n", std::nullopt},                       // not hex
        {"main\n\xff\xfe" + kHelloSha + "\n", std::nullopt},                               // not UTF-8
    };
    int n = 0;
    for (const auto& [text, expected] : cases) {
        const fs::path p = dir / ("s" + std::to_string(n++));
        test::writeFile(p, text);
        EXPECT_EQ(ModelIntegrity::expectedHash(p), expected) << text;
    }
    EXPECT_EQ(ModelIntegrity::expectedHash(dir / "missing"), std::nullopt);
    test::writeFile(dir / "hello", "hello");
    EXPECT_EQ(ModelIntegrity::sha256Hex(dir / "hello"), kHelloSha);
    EXPECT_EQ(ModelIntegrity::sha256Hex(dir / "missing"), std::nullopt);
}

TEST(ModelIntegrityTest, ListsDamagedFilesWithTheirRelativePathsAndSkipsUncheckable) {
    Model m;
    m.file("ggml-base.bin", "hello");
    m.sidecar("ggml-base.bin", "main\n" + kHelloSha + "\n");
    EXPECT_TRUE(ModelIntegrity::verify(m.folder, m.sidecars).empty());
    EXPECT_EQ(ModelIntegrity::message({}), std::nullopt);

    m.file("sub/b.bin", "damaged");
    m.sidecar("sub/b.bin", "main\n" + kHelloSha + "\n");
    // Written after sub/b.bin but expected before it: the result is sorted by path, not by time of
    // writing.
    m.file("a.bin", "damaged too");
    m.sidecar("a.bin", "x\n" + kHelloSha + "\n");
    // This file and old.bin hold wrong content too, but one has no sidecar and the other a hash of
    // 40 digits. Neither may be reported.
    m.file("unchecked.bin", "wrong but without a hash");
    m.file("old.bin", "wrong");
    m.sidecar("old.bin", "main\naaf4c61ddcc5e8a2dabede0f3b482cd9aea9434d\n");
    const auto mismatches = ModelIntegrity::verify(m.folder, m.sidecars);
    ASSERT_EQ(mismatches.size(), 2u);
    EXPECT_EQ(mismatches[0].file, "a.bin");
    EXPECT_EQ(mismatches[0].expected, kHelloSha);
    EXPECT_EQ(mismatches[0].found, *ModelIntegrity::sha256Hex(m.folder / "a.bin"));
    EXPECT_EQ(mismatches[1].file, "sub/b.bin");
    EXPECT_EQ(ModelIntegrity::message(mismatches),
              "The transcription model did not download correctly (a.bin and 1 other). "
              "nembit has removed it and will fetch it again.");
    EXPECT_EQ(ModelIntegrity::message({mismatches[1]}),
              "The transcription model did not download correctly (sub/b.bin). nembit has removed it and will fetch it again.");
    // With three entries the wording changes from "1 other" to "2 others"; the first file is the
    // one named.
    auto three = mismatches;
    three.push_back(mismatches[0]);
    EXPECT_NE(ModelIntegrity::message(three)->find("(a.bin and 2 others)"), std::string::npos);

    // A missing folder on either side gives an empty list, not an error.
    EXPECT_TRUE(ModelIntegrity::verify(m.folder, m.dir / "no-sidecars").empty());
    EXPECT_TRUE(ModelIntegrity::verify(m.dir / "no-model", m.sidecars).empty());
}

// Mended: the check that each first load makes read the whole model to its end after a quit, half a
// gigabyte for the accurate one, and what a quit had cut short must never count as a damaged model.
TEST(ModelIntegrityTest, AQuitEndsTheCheckOfALargeModelAtItsFirstLoadAndLeavesTheModelInPlace) {
    const std::string name = "openai_whisper-base.en";
    test::TempDir docs;
    bool runtimeMade = false;
    OnDeviceSpeechEngine engine({docs / "Documents", "http://127.0.0.1:9",
                                 [&](const fs::path&) -> std::shared_ptr<SpeechModelRuntime> {
                                     runtimeMade = true;
                                     return nullptr;
                                 },
                                 nullptr, nullptr});
    const std::string file = OnDeviceSpeechEngine::hubFiles(name).front();
    const fs::path model = *engine.modelFolderURL(name) / file;
    // Far longer to read than the test waits: a file with nothing stored in it, read as zeros.
    test::writeFile(model, "");
    // 16 << 30 bytes are 16 GiB. The cast comes first because the shift would overflow an int.
    fs::resize_file(model, std::uintmax_t(16) << 30);
    // The sum of "hello" cannot match a file of zeros, so a check that ran to its end would find
    // damage. The model's survival below thus shows that a cut-short check is not taken for a
    // failed one.
    test::writeFile(*engine.downloadMetadataFolderURL(name) / (file + ".metadata"), "main\n" + kHelloSha + "\n");
    ASSERT_TRUE(engine.isModelDownloaded(name));

    test::ManualMain main;
    const auto outcome = test::quitDuringWork([&] { engine.loadModel(name); });
    // If the work was over before the quit, the checks below would prove nothing, so the test
    // stops here.
    ASSERT_TRUE(outcome.quitWhileWorking) << "the check ended before the quit: " << outcome.failure;
    EXPECT_TRUE(outcome.stopped) << outcome.failure;
    EXPECT_LT(outcome.afterQuit, 5s);
    // The check comes before the runtime, so an interrupted one must not go on to load the model.
    EXPECT_FALSE(runtimeMade);
    EXPECT_TRUE(fs::exists(model)) << "a check the quit cut short took the model for a damaged one";
    EXPECT_TRUE(engine.isModelDownloaded(name));
}

} // namespace
} // namespace nembit
