/*
 * Drives the quick dictation window with simulated mouse and keyboard input, over a fake audio
 * engine, a fake recognizer and a list that stands in for saved memos. Starting takes time, so
 * each test that dictates clicks or presses first and then waits on the model or the engine before
 * it goes on. Words enter through the fake recognizer's latest task and are read back from the
 * editor. Results are checked in the widgets, in the accessibility interfaces and in the list of
 * memos.
 */
#include "ui/capture/QuickDictationView.h"

#include "capture/DictationText.h"
#include "capture/DictationAudio.h"
#include "capture/QuickDictationModel.h"
#include "platform/qt/QtMainExecutor.h"
#include "support/AccessibleFocusLog.h"
#include "support/DictationFakes.h"
#include "support/QtTestApp.h"
#include "CaptureScreenshot.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"

#include <QApplication>
#include <QDir>
#include <QLayout>
#include <QPlainTextEdit>
#include <QTest>

#include <QAccessible>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// Generous: the dictation engine starts on its own thread, slow on a loaded machine.
constexpr int kPatience = 20000;

// Brings the widget to its preferred size before the picture. The new size stays, so later steps
// of the same test run at it.
void saveShot(QWidget& widget, const QString& name) {
    widget.resize(widget.sizeHint());
    test::saveScreenshot(widget, name);
}

// Builds a fresh view and model over fakes for each test. The model's callbacks capture the
// fixture, so what they reach has to outlive the model.
class QuickDictationViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::qtTestApp();
        QtMainExecutor::install();
        QuickDictationModel::Dependencies d;
        d.audio = std::make_shared<DictationAudio>(engine);
        d.makeRecognizer = [this](const std::string&) -> std::unique_ptr<SpeechRecognizer> {
            auto r = std::make_unique<test::FakeRecognizer>();
            // The raw pointer is kept before ownership passes to the caller. It is valid only as
            // long as the caller keeps the recognizer, and a further call replaces it with the
            // newer one.
            recognizer = r.get();
            return r;
        };
        d.saveMemo = [this](const std::string& text) {
            memos.push_back(text);
            return true;
        };
        d.teamsWebhookUrl = [] { return std::string(); };
        view = std::make_unique<QuickDictationView>(std::make_unique<QuickDictationModel>(std::move(d)));
        view->show();
        // A fatal failure here keeps the test body from running against a window that never
        // appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }
    // Destroys the view while the engine and the memos are still there for callbacks that run
    // during its destruction.
    void TearDown() override { view.reset(); }

    std::shared_ptr<test::FakeDictationEngine> engine = std::make_shared<test::FakeDictationEngine>();
    // Null until the model first asks for a recognizer, so tests wait for dictation to begin
    // before they use it.
    test::FakeRecognizer* recognizer = nullptr;
    std::vector<std::string> memos;
    std::unique_ptr<QuickDictationView> view;
};

// Through a screen reader: the chosen tone is the selected one (a state, not
// a word in its description) and the text box is named.
TEST_F(QuickDictationViewTest, ScreenReadersHearTheChosenToneAsSelectedAndTheTextByName) {
    // Gathers the names of all tones reported as selected, so comparing with a list of one also
    // proves that no other tone is selected.
    const auto selected = [&] {
        QStringList names;
        for (DictationTone tone : kAllDictationTones) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view->toneButton(tone));
            EXPECT_EQ(button->role(), QAccessible::Button);
            EXPECT_TRUE(button->text(QAccessible::Description).isEmpty());
            if (button->state().selected) names << button->text(QAccessible::Name);
        }
        return names;
    };
    EXPECT_EQ(selected(), QStringList{view->toneButton(DictationTone::original)->accessibleName()});
    QTest::mouseClick(view->toneButton(DictationTone::bullets), Qt::LeftButton);
    EXPECT_EQ(selected(), QStringList{view->toneButton(DictationTone::bullets)->accessibleName()});
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->editor())->text(QAccessible::Name), "Dictated text");
}

TEST_F(QuickDictationViewTest, DictateTypeChooseAToneAndSave) {
    EXPECT_TRUE(view->placeholder()->isVisible());
    EXPECT_FALSE(view->copyButton()->isEnabled());
    EXPECT_FALSE(view->saveButton()->isEnabled());
    EXPECT_FALSE(view->sendButton()->isEnabled());
    EXPECT_EQ(view->sendButton()->toolTip(), QString::fromUtf8("Connect Teams in Settings \u203A Connections first"));
    saveShot(*view, "quick-dictation-empty");

    QTest::mouseClick(view->recordButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().isDictating(); }, kPatience));
    EXPECT_TRUE(view->listeningView()->isVisible());
    EXPECT_FALSE(view->placeholder()->isVisible());
    EXPECT_EQ(view->recordButton()->accessibleName(), "Stop dictation");

    // The recognizer and its task exist only once dictation has begun, which the wait above
    // ensures.
    recognizer->tasks.back()->say("First point. Second point");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->editor()->toPlainText().isEmpty(); }, kPatience));
    view->editor()->setFocus();
    // Keys go in at the cursor, so it is moved behind the dictated words first.
    view->editor()->moveCursor(QTextCursor::End);
    QTest::keyClicks(view->editor(), ". Third point");
    // The recognizer repeats the whole utterance, not just the new words. Of "First point. Second
    // point and more" only " and more" is new, and it lands after the typed ". Third point".
    recognizer->tasks.back()->say("First point. Second point and more");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->editor()->toPlainText().endsWith("and more"); }, kPatience));
    EXPECT_EQ(view->editor()->toPlainText(), "First point. Second point. Third point and more")
        << "what was typed stays when more words arrive";
    saveShot(*view, "quick-dictation-listening");

    QTest::mouseClick(view->toneButton(DictationTone::bullets), Qt::LeftButton);
    EXPECT_TRUE(view->toneTag(DictationTone::bullets)->isSelected());
    EXPECT_FALSE(view->toneTag(DictationTone::original)->isSelected());
    // The first sentence becomes its own line, with a bullet in front and its full stop gone.
    EXPECT_TRUE(view->editor()->toPlainText().startsWith(QString::fromUtf8("\u2022 First point\n")));
    saveShot(*view, "quick-dictation-bullets");

    // Saved while still listening: the one click ends dictation, stores the bulleted text, empties
    // the editor and sets the tone back to the original.
    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    EXPECT_FALSE(view->model().isDictating());
    ASSERT_EQ(memos.size(), 1u);
    // The three bytes are the bullet in UTF-8. Searching backwards from position 0 can match only
    // at the start, so this tests for a prefix.
    EXPECT_EQ(memos.front().rfind("\xE2\x80\xA2 First point\n", 0), 0u);
    EXPECT_TRUE(view->editor()->toPlainText().isEmpty());
    ASSERT_TRUE(view->noticeView());
    EXPECT_EQ(view->noticeView()->textView()->plainText(), "Saved to Notes.");
    EXPECT_EQ(view->noticeView()->tone(), NembitNotice::Tone::affirm);
    EXPECT_TRUE(view->toneTag(DictationTone::original)->isSelected());
    saveShot(*view, "quick-dictation-saved");
}

// Through a screen reader: each notice is said as it comes and as what it says changes, not again at every
// change of the window's text.
TEST_F(QuickDictationViewTest, EachNoticeIsSaidOnceAsItComes) {
    test::AccessibleFocusLog told;
    view->editor()->setFocus();
    QTest::keyClicks(view->editor(), "Call the builder");
    QTest::mouseClick(view->copyButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(view->noticeView());
    const QString copied = view->noticeView()->textView()->plainText();
    EXPECT_EQ(told.announced(), QStringList{copied});
    QTest::keyClicks(view->editor(), " on Monday");
    QTest::mouseClick(view->toneButton(DictationTone::bullets), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(view->noticeView());
    // The log accumulates, so an unchanged list means that neither the typing nor the change of
    // tone announced anything.
    EXPECT_EQ(told.announced(), QStringList{copied}) << told.announced().join(", ").toStdString();

    QTest::mouseClick(view->saveButton(), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(view->noticeView());
    EXPECT_EQ(told.announced(), (QStringList{copied, "Saved to Notes."})) << told.announced().join(", ").toStdString();
    EXPECT_EQ(QAccessible::queryAccessibleInterface(view->noticeView())->role(), QAccessible::Notification);
}

// From the keyboard: Space on the record button starts, the keyboard stays on the button while the input
// starts and once it listens, and Space again stops.
TEST_F(QuickDictationViewTest, SpaceStartsAndSpaceAgainStopsWithTheKeyboardStayingOnTheButton) {
    // Qt reports a focus widget only while one of the application's windows is active.
    QApplication::setActiveWindow(view.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    view->recordButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view->recordButton(), Qt::Key_Space);
    // Checked before any waiting, to catch focus lost during the start itself.
    EXPECT_EQ(QApplication::focusWidget(), view->recordButton()) << "while the input starts";
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().isDictating(); }, kPatience));
    // Fatal, because the next line dereferences the focus widget, which may be null.
    ASSERT_EQ(QApplication::focusWidget(), view->recordButton());
    EXPECT_EQ(QApplication::focusWidget()->accessibleName(), "Stop dictation");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_FALSE(view->model().isDictating());
    EXPECT_EQ(QApplication::focusWidget(), view->recordButton());
}

TEST_F(QuickDictationViewTest, ShortcutsAndBlankText) {
    // Three spaces are enough to copy but not to save.
    QTest::keyClicks(view->editor(), "   ");
    EXPECT_TRUE(view->copyButton()->isEnabled());
    EXPECT_FALSE(view->saveButton()->isEnabled());
    QTest::keyClick(view->editor(), Qt::Key_D, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->model().isDictating(); }, kPatience));
    QTest::keyClick(view->editor(), Qt::Key_D, Qt::ControlModifier);
    EXPECT_FALSE(view->model().isDictating());
    // No words were spoken, so the spaces alone remain: the shortcut typed no letter and stopping
    // left the text as it was.
    EXPECT_EQ(view->editor()->toPlainText(), "   ");
}

TEST_F(QuickDictationViewTest, ClosingTheWindowStopsTheInput) {
    QTest::mouseClick(view->recordButton(), Qt::LeftButton);
    // Waits on the engine rather than the model, so that there is a running input to stop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine->running.load(); }, kPatience));
    view->hide();
    EXPECT_FALSE(view->model().isDictating());
    // The model stops at once but the engine may take longer, so both its running flag and its tap
    // are waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !engine->running.load() && !engine->hasTap(); }, kPatience));
}

} // namespace
} // namespace nembit
