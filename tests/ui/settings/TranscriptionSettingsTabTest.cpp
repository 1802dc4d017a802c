/*
 * Drives the Recording page through its own controls and checks both what it shows and what it
 * stores: the speech model, the transcription engine, the word dictionary, permissions and the
 * smaller pickers. A control changes the model behind the page, the model writes the settings or
 * starts work on the one worker thread, and results come back through a main queue that the tests
 * run by hand. So nearly every action is followed by settle(), or by settleUntil() where a
 * download or another longer step has to end. Questions such as deleting or removing are answered
 * through the page's confirmation, and consent for a cloud engine through the shared consent
 * object.
 */
#include "ui/settings/TranscriptionSettingsTab.h"

#include "ai/AIConsent.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "settings/RecordingSettingsModel.h"
#include "support/AccessibleFocusLog.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/FocusCycle.h"
#include "support/ModelHubStandIn.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "support/TestEnvironment.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/settings/PermissionRow.h"
#include "ui/settings/SettingsSection.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/WordListView.h"
#include "SettingsShots.h"

#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// The engine's name for the accurate model, as a string the tests can pass about.
const std::string kAccurate(transcriptionQuality::accurateModelName);

// The assistive view of a row of the list.
QAccessibleInterface* accessibleRow(QWidget* list, int row) {
    // The child is found by its word and not by its number, so the result is null when the list
    // has no accessible view or no child reads as that word. Should two rows hold the same word,
    // the first match is given.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list);
    if (!view) return nullptr;
    const QString word = static_cast<QAbstractItemView*>(list)->model()->index(row, 0).data().toString();
    for (int i = 0; i < view->childCount(); ++i)
        if (QAccessibleInterface* child = view->child(i); child && child->text(QAccessible::Name) == word) return child;
    return nullptr;
}

// Picks the item with this text as the user would.
void choose(QComboBox* box, const QString& text) {
    // The text has to match an item; otherwise the index is -1 and the test fails here. The
    // assertion leaves only this helper, so the caller goes on.
    const int index = box->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    // Setting the index from code does not send `activated`, which Qt keeps for a choice by the
    // user, so it is sent by hand below. Without it, a page that listens for the user's choice
    // would not hear of this one.
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

// The page stands last among the members, so it is destroyed first, while the settings, engine,
// consent and queue it refers to are still there. Keep new services above it.
class TranscriptionSettingsTabTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::ManualMain main;
    test::ModelHubStandIn hub;
    // A single worker, so background jobs run one after the other.
    ThreadPoolExecutor work{1};
    test::CaptureCoordinatorRig rig{work};
    // Secrets live in memory and start empty, so no cloud engine has a key here.
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), std::make_shared<AbsentSecretBackend>()};
    AppSettings settings{rig.defaults, keychain, [] { return std::vector<std::string>{kAccurate}; }, rig.clock};
    OnDeviceSpeechEngine engine{{rig.dir / "Documents", hub.base(), {}, {}, nullptr}};
    AIConsent consent{rig.defaults, main.executor()};
    // Read through a callback each time the model asks. Changing it tells nobody, so a test that
    // sets it has to make the model look again.
    bool signedIn = false;
    std::unique_ptr<TranscriptionSettingsTab> tab;

    void SetUp() override {
        // Set before the page is made, so that every test starts on the small model with nothing
        // to download.
        settings.setTranscriptionQuality("fast");
        tab = std::make_unique<TranscriptionSettingsTab>(std::make_unique<RecordingSettingsModel>(
            RecordingSettingsModel::Dependencies{settings, engine, work, main.executor(), consent, &rig.coordinator(),
                                                 [this] { return signedIn; }, [] { return false; },
                                                 [] { return false; }}));
        tab->resize(740, 500);
        tab->show();
        settle();
    }
    void settle() { test::settleQt(main.executor()); }
    bool settleUntil(const std::function<bool()>& done) {
        // Gives up after 2000 rounds of at least 5 milliseconds, so about ten seconds or more.
        // Each round runs the main queue and then waits, which gives the worker time to bring its
        // next result.
        for (int i = 0; i < 2000 && !done(); ++i) {
            settle();
            QTest::qWait(5);
        }
        // Asked once more, so a condition met in the very last round still counts.
        return done();
    }
};

TEST_F(TranscriptionSettingsTabTest, TheAccurateModelDownloadsFromTheHubAndIsDeleted) {
    EXPECT_FALSE(tab->qualityNote()->isVisible()) << "fast without the accurate model: nothing to say";
    EXPECT_EQ(tab->qualityRow()->subtitleView()->plainText(),
              "About 145 MB. Quick, and less reliable on names and jargon.");

    // Choosing the accurate model starts the download at once, without a recording. The bar and
    // the locked picker are checked before the queue runs, so they have to change with the choice
    // itself.
    choose(tab->qualityPicker(), "Accurate (630 MB)");
    EXPECT_TRUE(tab->downloadBar()->isVisible());
    EXPECT_FALSE(tab->qualityPicker()->isEnabled());
    EXPECT_EQ(tab->qualityNoteText()->plainText(), "Downloading, 0%. This happens once.");
    // The delete button appears only when the model is in place, so it marks the end of the
    // download.
    ASSERT_TRUE(settleUntil([&] { return tab->deleteModelButton()->isVisible(); }));
    EXPECT_FALSE(tab->downloadBar()->isVisible());
    EXPECT_TRUE(tab->qualityPicker()->isEnabled());
    EXPECT_EQ(tab->qualityNoteText()->plainText(),
              "The accurate model is on this computer, using 3 MB. Deleting it means it downloads again next time you "
              "record.");
    EXPECT_EQ(tab->qualityRow()->subtitleView()->plainText(),
              "About 630 MB. Downloads once, then runs on this computer like the smaller one.");
    test::saveSettingsShots(*tab, "settings-recording");

    // "Cancel" leaves it; "Delete" removes it, and Accurate stays chosen.
    tab->deleteModelButton()->click();
    ASSERT_TRUE(tab->confirmation());
    EXPECT_EQ(tab->confirmation()->text(), "Delete the accurate model?");
    // Declining comes first, while there is still a model to keep; the second round then deletes
    // it.
    tab->confirmation()->cancelButton()->click();
    settle();
    EXPECT_TRUE(engine.isModelDownloaded(kAccurate));
    tab->deleteModelButton()->click();
    tab->confirmation()->actButton()->click();
    // Deleting takes a while as well, so the test waits for the button to go before it asks the
    // engine.
    ASSERT_TRUE(settleUntil([&] { return !tab->deleteModelButton()->isVisible(); }));
    EXPECT_FALSE(engine.isModelDownloaded(kAccurate));
    EXPECT_EQ(tab->qualityNoteText()->plainText(),
              "About 630 MB downloads the first time you record. Wi-Fi is a good idea.");
    // The text alone would not show that this note is a warning, so its colour is checked too.
    EXPECT_EQ(tab->qualityNoteText()->colour(), NembitTheme::warn().current());
    EXPECT_EQ(settings.transcriptionQuality(), "accurate");
}

TEST_F(TranscriptionSettingsTabTest, EachCloudEngineAsksFirstAndTheAnswerDecides) {
    // The test plays the part that shows the question. It keeps the number it is given and hands
    // it back at the end.
    const int presenter = consent.attachPresenter();
    signedIn = true;
    // Makes the model read the sign-in state again; until then the picker would not offer the
    // route through the service.
    tab->model().refreshMicrophoneState();
    settle();
    // On this computer, OpenAI, ElevenLabs, and ElevenLabs through nembit.
    EXPECT_EQ(tab->enginePicker()->count(), 4) << "the service route is offered while signed in";
    // `label` is what the picker shows and `raw` what the settings store. The two differ, so both
    // are checked after each answer.
    struct Case {
        QString label;
        AIDestination destination;
        std::string raw;
    };
    const Case cases[] = {
        {"OpenAI", AIDestination::openAIAudio, "OpenAI (gpt-4o-transcribe)"},
        {"ElevenLabs", AIDestination::elevenLabsAudio, "ElevenLabs Scribe"},
        {"ElevenLabs, through nembit", AIDestination::planElevenLabsAudio, "ElevenLabs through Nembit"},
    };
    for (const Case& c : cases) {
        // Refusing comes first because an allowed engine is not asked about again: after a yes,
        // the second round would find no question. A refusal is not remembered in that way, so the
        // next choice asks anew.
        for (const bool allowed : {false, true}) {
            // Back to the engine on this computer before each choice, so that a refusal has a
            // known engine to fall back to and every choice is a real change.
            settings.setTranscriptionEngine("On-Device Speech (Private)");
            settle();
            choose(tab->enginePicker(), c.label);
            settle();
            // Nothing may be switched before the answer, and the question has to be about the
            // engine just chosen.
            ASSERT_EQ(consent.pending(), c.destination) << c.label.toStdString();
            consent.answer(c.destination, allowed);
            settle();
            EXPECT_EQ(settings.transcriptionEngine(), allowed ? c.raw : "On-Device Speech (Private)");
            EXPECT_EQ(tab->enginePicker()->currentText(), allowed ? c.label : "On this computer");
        }
    }
    // The loop ended with the route through nembit allowed, so this is the row's text for that
    // engine.
    EXPECT_EQ(tab->engineRow()->subtitleView()->plainText(),
              "nembit asks before each recording, then sends it through nembit to ElevenLabs to be transcribed.");
    // This engine was allowed in the loop, so it is taken at once. Since the keychain is empty,
    // the page warns that recordings stay on this computer.
    choose(tab->enginePicker(), "ElevenLabs");
    settle();
    EXPECT_EQ(consent.pending(), std::nullopt) << "allowed before: no question";
    EXPECT_TRUE(tab->engineWarning()->isVisible());
    EXPECT_EQ(tab->engineWarning()->textView()->plainText(),
              "ElevenLabs is chosen for transcription but has no key, so recordings are transcribed on this computer. "
              "Add the key under AI models.");
    choose(tab->enginePicker(), "On this computer");
    // No settling before this check: the warning has to go with the choice itself.
    EXPECT_FALSE(tab->engineWarning()->isVisible());
    consent.detachPresenter(presenter);
}

TEST_F(TranscriptionSettingsTabTest, WordsAreAddedAndRemovedAfterAsking) {
    EXPECT_TRUE(tab->emptyDictionaryNote()->isVisible());
    EXPECT_EQ(tab->activeWords()->plainText(), "0 active");
    EXPECT_FALSE(tab->addWordButton()->isEnabled());
    // The spaces around the word are there to be trimmed: "Acme" is what has to be stored.
    tab->newWordField()->setText("  Acme  ");
    QTest::keyClick(tab->newWordField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(settings.customWords(), std::vector<std::string>{"Acme"});
    EXPECT_EQ(tab->newWordField()->text(), "");
    EXPECT_FALSE(tab->emptyDictionaryNote()->isVisible());
    EXPECT_EQ(tab->activeWords()->plainText(), "1 active");
    // The same word again, this time through the button, so both ways of adding are used. A repeat
    // is not stored twice.
    tab->newWordField()->setText("Acme");
    tab->addWordButton()->click();
    EXPECT_EQ(settings.customWords().size(), 1u);
    EXPECT_EQ(tab->newWordField()->text(), "") << "emptied after a repeat too";

    // The row reads as its word and holds its trash mark: a button named for
    // the word, which asks first, as a click on the mark does.
    WordListView* list = tab->wordList();
    ASSERT_TRUE(list->isVisible());
    const int row = list->rowOf("Acme");
    ASSERT_EQ(row, 0);
    // From here the word is removed in three ways, through the screen reader, with the mouse and
    // from the keyboard. The first two are cancelled so that the word is still there for the next;
    // the last is carried out.
    QAccessibleInterface* cell = accessibleRow(list, row);
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->text(QAccessible::Name), "Acme");
    ASSERT_EQ(cell->childCount(), 1);
    QAccessibleInterface* trash = cell->child(0);
    EXPECT_EQ(trash->role(), QAccessible::Button);
    EXPECT_EQ(trash->text(QAccessible::Name), "Remove Acme");
    // The tree has to agree in both directions: the row holds the button, and the button gives
    // that row as its parent. A reader moves along both.
    EXPECT_EQ(trash->parent(), cell);
    // A reader uses these rectangles to mark or click what it reads, so the button has to lie
    // inside its row.
    EXPECT_TRUE(cell->rect().contains(trash->rect()));
    ASSERT_TRUE(trash->actionInterface());
    // Pressed through the accessible action, with no mouse event, as assistive software does it.
    trash->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    ASSERT_TRUE(tab->confirmation());
    EXPECT_EQ(tab->confirmation()->text(), "Remove \u201C" "Acme" "\u201D from the dictionary?");
    tab->confirmation()->cancelButton()->click();
    settle();
    EXPECT_EQ(settings.customWords().size(), 1u);

    // trashRect is in the coordinates of the list's viewport, so the click goes to the viewport
    // and not to the list around it.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->trashRect(row).center());
    ASSERT_TRUE(tab->confirmation());
    EXPECT_EQ(tab->confirmation()->text(), "Remove \u201C" "Acme" "\u201D from the dictionary?");
    tab->confirmation()->cancelButton()->click();
    settle();
    EXPECT_EQ(settings.customWords().size(), 1u);
    // Delete on the focused row asks the same.
    list->setFocus();
    // Focus alone does not choose a row; the Delete key acts on the current one.
    list->setCurrentIndex(list->model()->index(row, 0));
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_TRUE(tab->confirmation());
    tab->confirmation()->actButton()->click();
    settle();
    EXPECT_TRUE(settings.customWords().empty());
    // The stored value has to be an empty list. A missing entry would not compare equal.
    EXPECT_EQ(rig.defaults.stringArray("customWords"), std::vector<std::string>{});
    EXPECT_TRUE(tab->emptyDictionaryNote()->isVisible());
    EXPECT_FALSE(list->isVisible());
}

TEST_F(TranscriptionSettingsTabTest, AWordIsAddedAndRemovedInAListOfAHundredThousand) {
    // A settings file of its own, so that the long list stays out of the one the rest of the
    // fixture uses and can be read back at the end.
    test::TempDir dir;
    UserDefaults stored(dir / "defaults.json");
    AppSettings many{stored, keychain, [] { return std::vector<std::string>{}; }, rig.clock};
    std::vector<std::string> words;
    // Counting from 100000 gives each word the same length, from "Acme100000" to "Acme199999", and
    // makes them all different, so none is dropped as a repeat.
    for (int i = 0; i < 100000; ++i) words.push_back("Acme" + std::to_string(100000 + i));
    many.setCustomWords(words);
    // The page gets no capture coordinator here, which the model accepts.
    TranscriptionSettingsTab big(std::make_unique<RecordingSettingsModel>(RecordingSettingsModel::Dependencies{
        many, engine, work, main.executor(), consent, nullptr, [] { return false; }, [] { return false; },
        [] { return false; }}));
    big.resize(740, 500);
    big.show();
    settle();
    EXPECT_EQ(big.activeWords()->plainText(), "100000 active");
    WordListView* list = big.wordList();
    // Every word has to be in the list, not just a first part of it.
    ASSERT_EQ(list->wordCount(), 100000);

    big.newWordField()->setText("Zeta");
    QTest::keyClick(big.newWordField(), Qt::Key_Return);
    settle();
    EXPECT_EQ(big.activeWords()->plainText(), "100001 active");
    ASSERT_EQ(list->wordCount(), 100001);
    // Rows count from 0, so with 100001 words the new one is at 100000. It goes to the end and is
    // not sorted in.
    EXPECT_EQ(list->word(100000), "Zeta");
    EXPECT_EQ(list->model()->index(100000, 0).data().toString(), "Zeta");
    // A screen reader reaches the last word's trash mark without the others being made.
    QAccessibleInterface* last = QAccessible::queryAccessibleInterface(list)->child(100000);
    ASSERT_TRUE(last);
    EXPECT_EQ(last->child(0)->text(QAccessible::Name), "Remove Zeta");

    // The first word's trash mark, brought into view, then "Remove".
    list->scrollTo(list->model()->index(0, 0));
    const QPoint trash = list->trashRect(0).center();
    QWidget* shown = big.scrollArea()->viewport();
    // The list does not scroll by itself, so scrollTo has to move the page. The mark is mapped
    // into the page's viewport to show that a user could really see and click it.
    EXPECT_TRUE(shown->rect().contains(list->viewport()->mapTo(shown, trash)));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, trash);
    ASSERT_TRUE(big.confirmation());
    EXPECT_EQ(big.confirmation()->text(), "Remove \u201C" "Acme100000" "\u201D from the dictionary?");
    big.confirmation()->actButton()->click();
    settle();
    EXPECT_EQ(big.activeWords()->plainText(), "100000 active");
    ASSERT_EQ(list->wordCount(), 100000);
    // The rows after the removed one move up by one: "Acme100001" is first now, and "Zeta" goes
    // from row 100000 to 99999.
    EXPECT_EQ(list->word(0), "Acme100001");
    EXPECT_EQ(list->word(99999), "Zeta");

    // The file holds the list as it now stands.
    ASSERT_TRUE(stored.flush());
    // A fresh object reads the file from the disk, so the check does not rest on what `stored`
    // keeps in memory.
    const auto kept = UserDefaults(dir / "defaults.json").stringArray("customWords");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->front(), "Acme100001");
    EXPECT_EQ(kept->back(), "Zeta");
    EXPECT_EQ(kept->size(), 100000u);
}

// From the keyboard and through a screen reader: Tab stops on the words once, each Up or Down tells the
// reader the word it moved to, and only the rows the page shows count as showing, so a reader walking what
// is on screen does not walk every word.
TEST_F(TranscriptionSettingsTabTest, TheKeyboardStopsOnTheWordsOnceAndReadersHearTheWordItMovesTo) {
    // Far more words than a page shows, so most rows have to be out of view.
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) words.push_back("Word " + std::to_string(i));
    settings.setCustomWords(words);
    settle();
    WordListView* list = tab->wordList();
    QScrollArea* page = tab->scrollArea();
    // The list's position inside the page's content is also the scroll value that brings its top
    // to the top of the view.
    page->verticalScrollBar()->setValue(list->mapTo(page->widget(), QPoint(0, 0)).y());
    settle();
    // Children are asked for by row number from here on, as the accessible view has one child for
    // each word.
    QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(list);
    EXPECT_FALSE(reader->child(0)->state().offscreen) << "the first word shows";
    EXPECT_TRUE(reader->child(299)->state().offscreen) << "the last word is out of the page's view";
    // Counts the rows a reader takes as showing, and their buttons apart from them, by asking each
    // of the 300 children for its state.
    int showing = 0;
    int trashShowing = 0;
    for (int row = 0; row < reader->childCount(); ++row) {
        showing += reader->child(row)->state().offscreen ? 0 : 1;
        trashShowing += reader->child(row)->child(0)->state().offscreen ? 0 : 1;
    }
    EXPECT_GT(showing, 0);
    EXPECT_LT(showing, 20) << "only a page of words shows";
    // A word's "Remove" button shows only where its row does.
    EXPECT_EQ(trashShowing, showing);
    EXPECT_FALSE(reader->child(0)->child(0)->state().offscreen);
    EXPECT_TRUE(reader->child(299)->child(0)->state().offscreen);

    int stopsOnTheList = 0;
    const auto stops = test::tabCycle(tab.get(), [this] { settle(); });
    // Either the list or its viewport may take the focus, so both count. Together they have to
    // give exactly one stop, as otherwise Tab would halt twice on the words or pass them by.
    for (const test::FocusStop& stop : stops)
        if (stop.widget == list || stop.widget == list->viewport()) ++stopsOnTheList;
    EXPECT_EQ(stopsOnTheList, 1);

    test::AccessibleFocusLog told;
    list->setFocus(Qt::TabFocusReason);
    // Starts from a known row, so that the keys below lead to rows 1, 2 and 1.
    list->setCurrentIndex(list->model()->index(0, 0));
    settle();
    // Focusing the list and choosing the first row may have been told already; only what the three
    // keys bring is wanted.
    told.clear();
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 1);
    EXPECT_EQ(told.names(), (QStringList{"Word 1", "Word 2", "Word 1"}));
    // Asked for its name while it has the focus, the list answers with the current word.
    EXPECT_EQ(test::spokenName(list), "Word 1");

    // Page Down and Page Up turn a page of words, as many as the page shows, not the whole list.
    QTest::keyClick(list, Qt::Key_PageDown);
    // The current row was 1, so this is the length of one page step. It is measured and not fixed,
    // since it depends on the height of the rows.
    const int paged = list->currentIndex().row() - 1;
    EXPECT_GT(paged, 1);
    // A step longer than what shows would skip words the user has never seen.
    EXPECT_LE(paged, showing);
    EXPECT_FALSE(reader->child(list->currentIndex().row())->state().offscreen) << "the page follows the word";
    QTest::keyClick(list, Qt::Key_PageDown);
    // Each step is as long as the first: if a page were 9 words, the rows would be 10, then 19,
    // then 10 again.
    EXPECT_EQ(list->currentIndex().row(), 1 + 2 * paged);
    QTest::keyClick(list, Qt::Key_PageUp);
    EXPECT_EQ(list->currentIndex().row(), 1 + paged);
}

TEST_F(TranscriptionSettingsTabTest, TheWordsScrollWithThePageWhichFollowsTheCurrentWord) {
    std::vector<std::string> words;
    for (int i = 0; i < 300; ++i) words.push_back("Word " + std::to_string(i));
    // Row 300, the last one: letters of two other scripts and some markup, which the list has to
    // keep as they are.
    words.push_back("\u0939\u093f\u0928\u094d\u0926\u0940 \u0e44\u0e17\u0e22 <b>not bold</b>");
    settings.setCustomWords(words);
    settle();
    WordListView* list = tab->wordList();
    QScrollArea* page = tab->scrollArea();
    QScrollBar* bar = page->verticalScrollBar();
    // The page stands with the list's first rows in view.
    bar->setValue(list->mapTo(page->widget(), QPoint(0, 0)).y());
    settle();
    // True only if the whole row lies in the page's view. The row's rectangle is in the list's
    // coordinates, so it is mapped to the page first; asking the list alone would not tell what
    // the page has scrolled away.
    const auto rowInView = [&](int row) {
        const QRect item = list->visualRect(list->model()->index(row, 0));
        const QRect shown(list->viewport()->mapTo(page->viewport(), item.topLeft()), item.size());
        return page->viewport()->rect().contains(shown);
    };
    EXPECT_TRUE(rowInView(0));
    test::saveSettingsShots(*tab, "settings-word-dictionary");

    // The rows as drawn: a rule over each, the word, and the trash mark in the warning colour.
    const QImage shot = list->viewport()->grab(list->visualRect(list->model()->index(0, 0)).united(
                                                   list->visualRect(list->model()->index(3, 0))))
                            .toImage();
    shot.save(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots/settings-word-rows.png");
    // Positions in the list are used as positions in the picture below, which works because the
    // picture starts with row 0.
    const QRect trash = list->trashRect(0);
    // A column just left of the trash mark, where a short word does not reach, so that a
    // difference in colour can only be the rule.
    const int blank = trash.left() - 4;
    for (int row = 0; row < 4; ++row) {
        const int top = list->visualRect(list->model()->index(row, 0)).top();
        // Compares the row's top line with a point 20 pixels further down in the same row. Without
        // a rule both would be plain background.
        EXPECT_NE(shot.pixelColor(blank, top), shot.pixelColor(blank, top + 20)) << "the rule over row " << row;
    }
    const QColor warn = NembitTheme::warn().current();
    bool warned = false;
    for (int x = trash.left(); x <= trash.right(); ++x)
        for (int y = trash.top(); y <= trash.bottom(); ++y) {
            const QColor c = shot.pixelColor(x, y);
            // The mark's edges are blended with the background, so a near match is enough: the
            // differences in red, green and blue together have to stay under 60. One such pixel
            // will do.
            warned = warned || (std::abs(c.red() - warn.red()) + std::abs(c.green() - warn.green()) +
                                    std::abs(c.blue() - warn.blue()) <
                                60);
        }
    EXPECT_TRUE(warned) << "the trash mark is drawn";

    // A wheel turned over the list scrolls the page.
    const int before = bar->value();
    // The middle of what the page shows, in the list's coordinates, so that the wheel turns over
    // words in view.
    const QPointF at = list->viewport()->mapFrom(page->viewport(), page->viewport()->rect().center());
    // A turn of -120 is one notch towards the user, which scrolls down.
    QWheelEvent wheel(at, list->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // Sent straight to the list, which has to let the page have it. sendEvent returns once it is
    // handled, so the bar can be read right after.
    QApplication::sendEvent(list->viewport(), &wheel);
    EXPECT_GT(bar->value(), before);

    // Keys move the current word; the page keeps it in view.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_End);
    // 300 numbered words and the one added make 301, so the last row is 300.
    EXPECT_EQ(list->currentIndex().row(), 300);
    EXPECT_TRUE(rowInView(300));
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_TRUE(rowInView(0));
    // More steps than the page has rows, so the page has to scroll along to keep the word in view.
    for (int i = 0; i < 40; ++i) QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 40);
    EXPECT_TRUE(rowInView(40));
    // The last word, from outside, is shown as typed.
    EXPECT_EQ(list->model()->index(300, 0).data().toString(), QString::fromStdString(words.back()));

    // A word removed from the middle of what is in view leaves the page where it stands.
    bar->setValue(list->mapTo(page->widget(), list->visualRect(list->model()->index(15, 0)).topLeft()).y());
    settle();
    // Read after settling, so that a late layout change is not taken for a jump caused by the
    // removal.
    const int standing = bar->value();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->trashRect(20).center());
    ASSERT_TRUE(tab->confirmation());
    tab->confirmation()->actButton()->click();
    settle();
    // The words were numbered like their rows, so with row 20 gone "Word 21" has moved up into its
    // place.
    EXPECT_EQ(list->word(20), "Word 21");
    EXPECT_EQ(bar->value(), standing);
    EXPECT_TRUE(rowInView(20));
}

TEST_F(TranscriptionSettingsTabTest, LinuxAsksForNoPermissionSoNoneShowsAndTheOtherStatesOfferTheirButtons) {
    // As the capture layer answers on Linux, which asks for neither: no row claims one was allowed.
    EXPECT_FALSE(tab->screenPermission()->isVisible());
    EXPECT_FALSE(tab->microphonePermission()->isVisible());
    // With no permission to show, the section's title does not speak of permissions either.
    EXPECT_EQ(tab->storageSection()->label()->textView()->plainText(), "Storage");

    // States only a fake reports.
    rig.permissions.screen = false;
    rig.permissions.microphone = MicrophoneAuthorisation::notDetermined;
    // Stands for the user coming back to the program. The permissions were changed behind the
    // model's back, and this makes it read them again.
    tab->model().applicationBecameActive();
    settle();
    EXPECT_EQ(tab->storageSection()->label()->textView()->plainText(), "Storage and permissions");
    ASSERT_TRUE(tab->screenPermission()->isVisible());
    EXPECT_EQ(tab->screenPermission()->stateView()->plainText(), "Not allowed");
    EXPECT_TRUE(tab->screenPermission()->systemSettingsButton()->isVisible());
    ASSERT_TRUE(tab->microphonePermission()->isVisible());
    // Not asked yet is told apart from refused: it is the state in which the page itself offers a
    // button to allow.
    EXPECT_EQ(tab->microphonePermission()->stateView()->plainText(), "Not asked yet");
    ASSERT_TRUE(tab->microphonePermission()->allowButton()->isVisible());
    tab->microphonePermission()->allowButton()->click();
    // Allowed, it has nothing more to say.
    ASSERT_TRUE(settleUntil([&] { return !tab->microphonePermission()->isVisible(); }));
    // Allowing the microphone leaves the screen's row as it was, since its state is still refused.
    EXPECT_TRUE(tab->screenPermission()->isVisible());

    // The microphone, the switches and retention write at once.
    rig.mic.setInputs({{"usb-1", "USB Microphone", false}});
    // The list of inputs was changed in the fake, so the model has to read it again before the
    // picker can offer the new one.
    tab->model().refreshMicrophoneState();
    settle();
    choose(tab->microphonePicker(), "USB Microphone");
    EXPECT_EQ(rig.mic.selectedInputID(), "usb-1");
    // Compared with the state before the click, so the test does not depend on which way the
    // switch stands at first.
    const bool reminder = settings.consentReminder();
    tab->consentReminderSwitch()->click();
    EXPECT_EQ(settings.consentReminder(), !reminder);
    // The picker's words and the stored value differ: "After 30 days" is kept as "month".
    choose(tab->retentionPicker(), "After 30 days");
    EXPECT_EQ(settings.audioRetention(), "month");
    EXPECT_TRUE(tab->retentionNote()->textView()->plainText().startsWith(
        "Audio files that came to this computer more than 30 days ago"));
    // Read from the stored defaults as a number, though the picker's item is text.
    choose(tab->simultaneousPicker(), "3");
    EXPECT_EQ(rig.defaults.integer("simultaneousTranscriptions"), 3);
    choose(tab->languagePicker(), "English");
    EXPECT_EQ(settings.spokenLanguage(), "English");
}

} // namespace
} // namespace nembit
