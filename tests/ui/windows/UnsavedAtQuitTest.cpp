// Quitting, on the window system, while some of the user's work is not
// written: the app says what a quit would lose and lets the user stay, goes on
// by itself once the work is saved, and asks nothing when nobody could answer.
#include "../app/RigApp.h"

#include "base/SaveProblems.h"
#include "ui/app/UnsavedAtQuit.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>

#include <filesystem>

namespace nembit {
namespace {

using namespace std::chrono_literals;

class UnsavedAtQuitTest : public ::testing::Test, protected test::RigApp {
protected:
    SaveProblems problems;

    void SetUp() override {
        problems.watch(rig.store->saveRetry());
        unsaved = &problems;
        start();
    }
    void TearDown() override { app.reset(); }

    // The library cannot be written, and a recording made now is only in memory.
    AudioRecordingSession unsavedRecording() {
        std::filesystem::remove(rig.store->fileURL());
        std::filesystem::create_directories(rig.store->fileURL() / "blocker");
        const AudioRecordingSession r = add("Launch review", 1);
        EXPECT_FALSE(rig.store->holdsSavedRecording(r.id));
        return r;
    }
    static QMessageBox* question() {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "unsavedAtQuit" && widget->isVisible()) return qobject_cast<QMessageBox*>(widget);
        return nullptr;
    }
    static QAbstractButton* button(QMessageBox* box, const QString& text) {
        for (QAbstractButton* b : box->buttons())
            if (b->text() == text) return b;
        return nullptr;
    }
    // Runs the app's loop from `begin` on, each step in turn as soon as its condition holds, until the loop ends
    // (its code) or a minute passes (-1).
    int runLoop(std::function<void()> begin, std::vector<std::pair<std::function<bool()>, std::function<void()>>> steps) {
        std::size_t next = 0;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            main.drain();
            if (next < steps.size() && steps[next].first()) steps[next++].second();
        });
        driver.start(5);
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
        guard.start(60000);
        QTimer::singleShot(0, std::move(begin));
        const int code = QApplication::exec();
        EXPECT_EQ(next, steps.size()) << "the loop ended before every step";
        return code;
    }
};

// Asked, the user stays; asked again and staying, the quit goes on by itself
// once the library is written.
TEST_F(UnsavedAtQuitTest, AQuitWithWorkNotWrittenSaysWhatWouldBeLostAndWaitsForTheSave) {
    const AudioRecordingSession r = unsavedRecording();
    QString said;
    const int stayed = runLoop([] { QCoreApplication::quit(); },
                               {{[] { return question() != nullptr; },
                                 [&] {
                                     said = question()->informativeText();
                                     button(question(), QStringLiteral("Don\u2019t Quit"))->click();
                                 }},
                                {[] { return question() == nullptr; }, [] { QCoreApplication::exit(7); }}});
    EXPECT_EQ(stayed, 7) << "the user stayed";
    EXPECT_TRUE(said.contains(QStringLiteral("\u201CLaunch review\u201D"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QString::fromStdString(*rig.store->saveProblem()))) << said.toStdString();
    EXPECT_EQ(question(), nullptr);
    EXPECT_FALSE(app->mainWindows().isEmpty());

    const int quit = runLoop([] { QCoreApplication::quit(); },
                             {{[] { return question() != nullptr; },
                               [&] {
                                   // Room again: the retry writes it, and the question goes with the quit.
                                   std::filesystem::remove_all(rig.store->fileURL());
                                   rig.clock.advance(std::chrono::seconds(5));
                               }}});
    EXPECT_EQ(quit, 0);
    EXPECT_TRUE(rig.store->holdsSavedRecording(r.id));
}

// Quit Anyway quits at once; so does a quit nobody can answer (the end of the
// desktop session), which shows nothing.
TEST_F(UnsavedAtQuitTest, QuitAnywayOrAQuitNobodyCanAnswerEndsTheAppWithoutWaiting) {
    unsavedRecording();
    EXPECT_EQ(runLoop([] { QCoreApplication::quit(); },
                      {{[] { return question() != nullptr; },
                        [] { button(question(), QStringLiteral("Quit Anyway"))->click(); }}}),
              0);
    bool asked = false;
    EXPECT_EQ(runLoop([this] { app->quitWithoutAsking(); }, {}), 0);
    asked = question() != nullptr;
    EXPECT_FALSE(asked);
    EXPECT_TRUE(rig.store->saveProblem()) << "still to be tried as the app ends";
}

} // namespace
} // namespace nembit
