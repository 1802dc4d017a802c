/*
 * Drives the sync part of the settings window as a user would, by clicking its buttons and typing
 * in its key field, and checks what it shows against the account behind it. A rig supplies the
 * server and service, and a computer built on it supplies the account and a clock moved by hand,
 * so timed behaviour is tested without real waiting. A click starts work that ends later, so the
 * tests pump Qt events and the rig through settle() or until() before they look at the result.
 * Widgets are looked up by object name when needed, because the set on screen changes with the
 * account's state. A section has to be destroyed before the account and clock it was built from.
 */
#include "ui/sync/SyncSettingsSection.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "app/KeychainStore.h"
#include "base/AppPaths.h"
#include "library/RecordingStore.h"
#include "library/sync/SyncRemovedStore.h"
#include "outputs/ArchiveSyncFacts.h"
#include "outputs/AudioArchiver.h"
#include "outputs/HttpCloudflareR2Uploader.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/AudioFixtures.h"
#include "sync/account/SyncWording.h"
#include "sync/crypto/RecoveryKeyDocument.h"
#include "sync/crypto/SyncCrypto.h"
#include "support/QtTestApp.h"
#include "support/SyncAccountRig.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/SettingsNote.h"
#include "ui/sync/SyncRecoveryKeyView.h"
#include "../settings/SettingsShots.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <future>

namespace nembit {
namespace {

// Gives each test a fresh rig, one signed-in computer and a visible section for it. Member order
// matters: the application must exist before any widget, and the rig before the computer that is
// constructed from it.
class SyncSettingsSectionTest : public ::testing::Test {
protected:
    QApplication& qt = test::qtTestApp();
    test::SyncEngineRig rig;
    std::unique_ptr<test::SyncAccountComputer> c = std::make_unique<test::SyncAccountComputer>(
        rig, "c", rig.accountId, rig.service.issueToken("sync@example.com"));
    // Built from references to c's account and clock, so TearDown() releases it first and c
    // second. A test that replaces it must keep to the same order for the objects it passes in.
    std::unique_ptr<SyncSettingsSection> section;

    void SetUp() override {
        section = std::make_unique<SyncSettingsSection>(*c->account, c->clock);
        section->resize(560, 480);
        section->show();
        settle();
    }
    void TearDown() override {
        section.reset();
        c.reset();
    }
    // Brings pending work to rest without moving the clock. Deferred deletes are sent explicitly
    // because no event loop is running here to deliver them, and a replaced widget could otherwise
    // still be found. Three rounds let work drained from the rig in one round reach the widgets in
    // the next.
    void settle() {
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            rig.drain();
        }
    }
    // Processes Qt events before each look at the condition, so a condition may ask about widgets
    // as well as account state. The result tells whether it came true, which is why callers assert
    // it rather than just wait.
    bool until(const std::function<bool()>& condition) {
        return rig.until([&] {
            QApplication::processEvents();
            return condition();
        });
    }
    // Searches the current content on each call and gives null when there is no content, or no
    // child with both this name and this type. The type counts: a note such as "syncAlert" is not
    // a NembitButton, so it has to be asked for as QWidget or SettingsNote.
    template <class T = NembitButton>
    T* find(const char* name) {
        return section->content() ? section->content()->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }
    // Settles first so that the size hint belongs to the finished layout. The width stays at 560
    // while the height follows the content, and the section keeps that new size afterwards.
    void shot(const char* name) {
        settle();
        section->resize(560, section->sizeHint().height());
        test::saveSettingsShots(*section, QString::fromLatin1(name));
    }
};

TEST_F(SyncSettingsSectionTest, TurningOnShowsTheKeySheetUntilTheKeyIsSavedThenTheOnLayout) {
    ASSERT_TRUE(find("syncTurnOn"));
    shot("sync-off");
    find("syncTurnOn")->click();
    // Both halves are needed: the sheet must be up, and the account must have finished turning on,
    // before the key is read from it below.
    ASSERT_TRUE(until([&] { return section->recoveryKeySheet() && !c->account->isWorking(); }));
    SyncRecoveryKeyView* sheet = section->recoveryKeySheet();
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    const QString key = QString::fromStdString(*c->account->recoveryKeyToShow());
    EXPECT_EQ(sheet->keyView()->plainText().count(QLatin1Char('\n')), 3) << "the key reads in four lines";
    // The view breaks the key into lines and spaced groups. Turning both separators back into
    // dashes must give the account's own text, so "ABCD EFGH" over "JKMN PQRS" would read
    // "ABCD-EFGH-JKMN-PQRS".
    EXPECT_EQ(sheet->keyView()->plainText().replace(QLatin1Char('\n'), QLatin1Char('-')).replace(QLatin1Char(' '), QLatin1Char('-')), key);
    const QString saved = QString::fromStdString((rig.dir / "key.txt").string());
    ASSERT_TRUE(sheet->saveTo(saved));
    EXPECT_EQ(RecoveryKeyDocument::read(saved.toStdString()).text,
              "nembit sync recovery key\n\n" + key.toStdString() + "\n\n" + std::string(SyncWording::recoveryKeyWarning));
    // Masking with perms::all leaves just the permission bits, which must be exactly owner read
    // and write (0600). Any group or other bit on the key file fails the comparison.
    EXPECT_EQ(std::filesystem::status(saved.toStdString()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    test::saveSettingsShots(*sheet, QStringLiteral("sync-recovery-key-sheet"));

    // The key must not be lost by a stray key press, so both usual ways to dismiss a dialog are
    // tried and the same sheet must still be visible.
    QTest::keyClick(sheet, Qt::Key_Escape);
    sheet->close();
    settle();
    EXPECT_TRUE(sheet->isVisible()) << "neither Escape nor closing ends the sheet";

    sheet->copyButton()->click();
    QClipboard* clipboard = QApplication::clipboard();
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), key);
    // KDE's clipboard manager reads this MIME entry as a sign that the content is a password and
    // should stay out of its history.
    EXPECT_EQ(clipboard->mimeData(QClipboard::Clipboard)->data(QStringLiteral("x-kde-passwordManagerHint")), "secret");
    // The selection clipboard exists on some platforms only, such as X11, so it is checked just
    // where Qt reports it. A key placed there could be pasted with a middle click.
    if (clipboard->supportsSelection()) {
        EXPECT_NE(clipboard->text(QClipboard::Selection), key);
    }
    // Probes both sides of the limit: at 119 seconds the key is still there, and one more second
    // makes 120 and clears it.
    c->clock.advance(std::chrono::duration<double>(119));
    settle();
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), key);
    c->clock.advance(std::chrono::duration<double>(1));
    settle();
    EXPECT_TRUE(clipboard->text(QClipboard::Clipboard).isEmpty()) << "cleared after two minutes";
    // Copies again and puts other text on the clipboard before the time is up. The expiry must
    // compare before clearing, or it would wipe something the user copied from elsewhere.
    sheet->copyButton()->click();
    clipboard->setText(QStringLiteral("something else"), QClipboard::Clipboard);
    c->clock.advance(std::chrono::duration<double>(120));
    settle();
    EXPECT_EQ(clipboard->text(QClipboard::Clipboard), QStringLiteral("something else")) << "what replaced it stays";

    // Confirming does two things that are checked apart: the sheet goes, and the account no longer
    // offers the key to show.
    sheet->savedButton()->click();
    settle();
    EXPECT_FALSE(section->recoveryKeySheet());
    EXPECT_FALSE(c->account->recoveryKeyToShow());
    // The device list can arrive later than the layout itself, so the wait covers both; the remove
    // button below belongs to a device row.
    ASSERT_TRUE(until([&] { return find("syncNow") && !c->account->devices().empty(); }));
    EXPECT_TRUE(find("syncTurnOff"));
    EXPECT_TRUE(find("syncRemoveDevice")) << "this computer's row can remove it too";
    shot("sync-on");

    find("syncTurnOff")->click();
    settle();
    // The question is a child of the section rather than of its content, so find() would not reach
    // it.
    auto* question = section->findChild<QMessageBox*>();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text().toStdString(), SyncWording::turnOffTitle);
    question->button(QMessageBox::Cancel) ? question->button(QMessageBox::Cancel)->click() : question->reject();
    settle();
    EXPECT_EQ(c->account->setup(), SyncAccount::Setup::on()) << "cancel leaves sync on";
}

TEST_F(SyncSettingsSectionTest, TheRemovedGroupListsWhatSyncSetAsideAndEmptiesOnlyAfterAsking) {
    // run() hands over the callback that marks the end of the operation, so turning on here
    // bypasses the button. The recovery key is then cleared directly, in place of confirming it on
    // the sheet.
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    c->account->clearRecoveryKey();
    ASSERT_TRUE(until([&] { return find("syncNow"); }));
    EXPECT_FALSE(find<QWidget>("syncRemoved")) << "nothing set aside, no group";

    const SyncRemovedStore removed = c->removedStore();
    // Two entries of different kinds are set aside with a payload that holds nothing but an id.
    // That is enough for them to be listed by title, but not to be restored, which the restore
    // step further down relies on.
    ASSERT_TRUE(removed.keepPayload(SyncKind::conversation, Uuid::random(), "Budget questions", R"({"id":5})",
                                    c->clock.now()));
    ASSERT_TRUE(removed.keepPayload(SyncKind::recording, Uuid::random(), "Weekly sync", R"({"id":5})",
                                    c->clock.now()));
    // A loose audio file with no entry of its own. It must show up in the group as "1 audio file"
    // and be deleted along with the rest.
    test::writeFile(removed.audioDirectory() / "stray.m4a", std::string(2048, 'x'));
    // The section's refresh loop reads the list again within five seconds.
    c->clock.advance(std::chrono::duration<double>(SyncSettingsModel::kRefreshSeconds));
    ASSERT_TRUE(until([&] { return find("syncRestore"); }));
    QWidget* group = find<QWidget>("syncRemoved");
    ASSERT_TRUE(group);
    QStringList texts;
    // Gathers every text in the group, so the check does not depend on the order or nesting of the
    // rows.
    for (auto* text : group->findChildren<NembitText*>()) texts << text->plainText();
    for (const char* expected : {"Budget questions", "Weekly sync", "1 audio file"})
        EXPECT_TRUE(texts.contains(QString::fromLatin1(expected))) << expected;
    shot("sync-on-removed");

    // An entry whose kept copy cannot be read says so where the status speaks.
    find("syncRestore")->click();
    settle();
    ASSERT_TRUE(until([&] { return find<QWidget>("syncAlert"); }));
    EXPECT_EQ(find<SettingsNote>("syncAlert")->findChild<NembitText*>()->plainText().toStdString(),
              SyncWording::couldNotRestore);

    find("syncEmptyRemoved")->click();
    settle();
    auto* question = section->findChild<QMessageBox*>();
    ASSERT_TRUE(question);
    EXPECT_EQ(question->text().toStdString(), SyncWording::emptyRemovedTitle);
    // The button is picked by its label, since it is the wording the user agrees to. If no button
    // reads "Empty", the pointer stays null and the assertion stops the test before the click.
    QAbstractButton* empty = nullptr;
    for (auto* b : question->buttons())
        if (b->text() == QStringLiteral("Empty")) empty = b;
    ASSERT_TRUE(empty);
    empty->click();
    settle();
    // The section is expected to drop the group without the clock being moved, so emptying must
    // refresh the list by itself. The store and its audio folder are then checked directly,
    // because a hidden group alone would not prove that anything was deleted.
    EXPECT_TRUE(until([&] { return find("syncNow") && !find<QWidget>("syncRemoved"); }));
    EXPECT_TRUE(removed.entries().empty());
    EXPECT_FALSE(std::filesystem::exists(removed.audioDirectory()));
}

TEST_F(SyncSettingsSectionTest, MustJoinShowsTheKeyFieldAndJoinsWithTheKeyAsTyped) {
    const SecretBytes key = SyncCrypto::newKeyData();
    const Uuid id = Uuid::random();
    // Makes the account look already in use: one item sealed with a known key, and one trusted
    // device. Turning on must therefore lead to joining, and the item gives the typed key
    // something it can really open.
    rig.server().store(rig.accountId, id.toLowerString(), "recording",
                       SyncCrypto::sealItem(R"({"title":"Kept"})", SyncKind::recording, id, key));
    rig.server().addDevice(rig.accountId,
                           {"11111111-2222-4333-8444-555555555555", "Laptop", "trusted", std::nullopt, std::nullopt, ""});
    find("syncTurnOn")->click();
    ASSERT_TRUE(until([&] { return find("syncEnterRecoveryKey") && !c->account->isWorking(); }));
    // With another trusted device on the account, the key is one choice among others, so the field
    // stays hidden until the user asks for it.
    EXPECT_FALSE(section->keyField()->isVisible());
    shot("sync-must-join-other-devices");
    find("syncEnterRecoveryKey")->click();
    settle();
    ASSERT_TRUE(find("syncJoinWithKey"));
    EXPECT_FALSE(find("syncJoinWithKey")->isEnabled());
    EXPECT_TRUE(section->keyField()->isVisible());
    // Remembers the content widget to compare it after typing. Were it rebuilt on a keystroke, the
    // field could lose focus and cursor position halfway through the key.
    QWidget* card = section->content();
    QTest::keyClicks(section->keyField(), QString::fromStdString(SyncCrypto::recoveryKeyText(key)));
    settle();
    EXPECT_EQ(section->content(), card) << "typing keeps the card, so the field keeps its place";
    ASSERT_TRUE(find("syncJoinWithKey")->isEnabled());
    shot("sync-must-join-entering-key");
    find("syncJoinWithKey")->click();
    ASSERT_TRUE(until([&] { return find("syncNow") && !c->account->isWorking(); }));
    EXPECT_TRUE(section->keyField()->text().isEmpty()) << "a key that worked leaves the screen";
}

TEST_F(SyncSettingsSectionTest, MustJoinWithoutAnotherDeviceAsksForTheKeyAtOnce) {
    // One stored item and no device: the account is in use but nobody can approve a request, so
    // the key is the only way in. The item's content "x" is not sealed with any key.
    rig.server().store(rig.accountId, Uuid::random().toLowerString(), "recording", "x");
    find("syncTurnOn")->click();
    ASSERT_TRUE(until([&] { return find("syncJoinWithKey") && !c->account->isWorking(); }));
    EXPECT_TRUE(section->keyField()->isVisible());
    EXPECT_FALSE(find("syncEnterRecoveryKey"));
    QTest::keyClicks(section->keyField(), QStringLiteral("AAAA-BBBB"));
    settle();
    find("syncJoinWithKey")->click();
    // Waiting for a message as well as for idle tells a refused key from a join that has not
    // started yet.
    ASSERT_TRUE(until([&] { return !c->account->isWorking() && c->account->message(); }));
    settle();
    EXPECT_EQ(section->keyField()->text(), QStringLiteral("AAAA-BBBB")) << "a mistyped key stays to be corrected";
    auto* alert = section->content()->findChild<QWidget*>(QStringLiteral("syncAlert"));
    ASSERT_TRUE(alert);
    shot("sync-must-join-no-other-device");
}

TEST_F(SyncSettingsSectionTest, ATypedRecoveryKeyGoesWithTheWindowAndWithSync) {
    rig.server().store(rig.accountId, Uuid::random().toLowerString(), "recording", "x");
    // As at launch: the account knows who is signed in.
    c->account->start();
    // The section on one tab of a settings window that lives all run.
    section.reset();
    // The window lives on the stack and owns the page and the section through Qt parents. It is
    // therefore destroyed at the end of the test body, before TearDown() lets go of the account.
    QWidget window;
    auto* tabs = new QVBoxLayout(&window);
    auto* page = new QWidget;
    tabs->addWidget(page);
    auto* pageLayout = new QVBoxLayout(page);
    auto* sync = new SyncSettingsSection(*c->account, c->clock);
    pageLayout->addWidget(sync);
    window.show();
    settle();
    auto button = [&](const char* name) { return sync->content()->findChild<NembitButton*>(QString::fromLatin1(name)); };
    button("syncTurnOn")->click();
    ASSERT_TRUE(until([&] { return button("syncJoinWithKey") && !c->account->isWorking(); }));
    QTest::keyClicks(sync->keyField(), QStringLiteral("AAAA-BBBB"));
    settle();

    // Another tab and back: the key stays for when the user returns.
    page->hide();
    settle();
    page->show();
    settle();
    EXPECT_EQ(sync->keyField()->text(), QStringLiteral("AAAA-BBBB"));

    // Closing the window differs from hiding the page above: hiding keeps the typed key, closing
    // must drop it. The window is shown again because the same section is reused and would reveal
    // a leftover.
    window.close();
    settle();
    window.show();
    settle();
    EXPECT_TRUE(sync->keyField()->text().isEmpty()) << "the typed key did not outlive the window";
    // The key is held twice, as text in the field and as an entry in the model. Both are checked,
    // since clearing one could leave the other behind.
    EXPECT_TRUE(sync->model().recoveryKeyEntry().empty());

    // Signing out turns sync off here, and the key goes with it.
    QTest::keyClicks(sync->keyField(), QStringLiteral("CCCC-DDDD"));
    settle();
    // Confirms that the second key reached the model, otherwise the empty check after signing out
    // would pass without proving anything.
    ASSERT_EQ(sync->model().recoveryKeyEntry(), "CCCC-DDDD");
    c->signIn(false);
    c->clock.advance(std::chrono::duration<double>(3));
    ASSERT_TRUE(until([&] { return c->account->setup() == SyncAccount::Setup::off(); }));
    settle();
    EXPECT_TRUE(sync->model().recoveryKeyEntry().empty());
    EXPECT_TRUE(sync->keyField()->text().isEmpty());
}

TEST_F(SyncSettingsSectionTest, ASecondComputerJoinsByApprovalThroughBothSections) {
    find("syncTurnOn")->click();
    ASSERT_TRUE(until([&] { return section->recoveryKeySheet() && !c->account->isWorking(); }));
    section->recoveryKeySheet()->savedButton()->click();
    settle();

    // A second computer on the same account and rig, with its own account object and clock. The
    // first one is already on, so this one has to join.
    auto j = std::make_unique<test::SyncAccountComputer>(rig, "j", rig.accountId,
                                                         rig.service.issueToken("sync@example.com"));
    j->deviceName = "Joining computer";
    auto joining = std::make_unique<SyncSettingsSection>(*j->account, j->clock);
    joining->resize(560, 480);
    joining->show();
    ASSERT_TRUE(j->run([&](auto done) { j->account->turnOn(done); }));
    settle();
    auto findIn = [](SyncSettingsSection& s, const char* name) {
        return s.content()->findChild<NembitButton*>(QString::fromLatin1(name));
    };
    ASSERT_TRUE(findIn(*joining, "syncRequestToJoin"));
    findIn(*joining, "syncRequestToJoin")->click();
    ASSERT_TRUE(until([&] { return findIn(*joining, "syncCancelJoin") && !j->account->isWorking(); }));
    settle();
    joining->resize(560, joining->sizeHint().height());
    test::saveSettingsShots(*joining, QStringLiteral("sync-waiting"));

    // Asks for the device list outright, so the request appears on the first computer without
    // moving its clock.
    ASSERT_TRUE(c->run([&](auto done) { c->account->refreshDevices(done); }));
    settle();
    ASSERT_TRUE(find("syncApprove"));
    shot("sync-on-with-request");
    find("syncApprove")->click();
    ASSERT_TRUE(until([&] { return section->approvalSheet() && !c->account->isWorking(); }));
    settle();
    test::saveSettingsShots(*section->approvalSheet(), QStringLiteral("sync-approval-sheet-waiting"));

    // Each side learns the code through exchanges that take several steps, so both clocks move in
    // two-second steps until both have it. Five rounds, ten seconds of fake time, is the limit;
    // the wait inside is not asserted, so a failure shows up in the check after the loop.
    for (int i = 0; i < 5 && !(j->account->setup().code && c->account->approval() && c->account->approval()->code);
         ++i) {
        for (auto* computer : {c.get(), j.get()}) computer->clock.advance(std::chrono::duration<double>(2));
        until([&] { return c->account->requestsInFlight() == 0 && j->account->requestsInFlight() == 0; });
        settle();
    }
    ASSERT_TRUE(j->account->setup().code);
    auto* code = joining->content()->findChild<NembitText*>(QStringLiteral("syncJoinCode"));
    ASSERT_TRUE(code);
    auto* sheetCode = section->approvalSheet()->findChild<NembitText*>(QStringLiteral("syncApprovalCode"));
    ASSERT_TRUE(sheetCode);
    EXPECT_EQ(code->plainText(), sheetCode->plainText()) << "both screens show the same digits";
    joining->resize(560, joining->sizeHint().height());
    test::saveSettingsShots(*joining, QStringLiteral("sync-waiting-code"));
    test::saveSettingsShots(*section->approvalSheet(), QStringLiteral("sync-approval-sheet-code"));

    // The codes must be accepted on both screens: first here on the joining computer, then on the
    // approval sheet.
    findIn(*joining, "syncConfirmMatch")->click();
    settle();
    EXPECT_FALSE(findIn(*joining, "syncConfirmMatch")) << "after confirming only Cancel remains";
    // Return is the sheet's default action.
    QTest::keyClick(section->approvalSheet(), Qt::Key_Return);
    ASSERT_TRUE(until([&] { return !section->approvalSheet(); }));
    // Only the joining computer's clock needs to move now, for at most five steps of two seconds,
    // until it reports that sync is on.
    for (int i = 0; i < 5 && j->account->setup() != SyncAccount::Setup::on(); ++i) {
        j->clock.advance(std::chrono::duration<double>(2));
        until([&] { return j->account->requestsInFlight() == 0; });
        settle();
    }
    EXPECT_EQ(j->account->setup(), SyncAccount::Setup::on());
    EXPECT_TRUE(until([&] { return findIn(*joining, "syncNow") != nullptr; })) << "the on layout once its first sync ends";
    // The section goes before the computer whose account and clock it was given, the same order
    // TearDown() uses.
    joining.reset();
    j.reset();
}

// What sync tells the archive here: this computer's library key, nothing kept out.
class KeyOnlyFacts final : public ArchiveSyncFacts {
public:
    explicit KeyOnlyFacts(SyncAccount& account) : account_(account) {}
    // Asks the account each time instead of keeping a copy, so a key stored after this object was
    // made is still found.
    std::optional<SecretBytes> storedLibraryKey() const override { return account_.storedLibraryKey(); }
    bool libraryQuestionOpen() const override { return false; }
    std::set<std::string> excludedIds() const override { return {}; }
    void clearExpired(const Uuid&) override {}

private:
    // Not owned; the account has to outlive this object.
    SyncAccount& account_;
};

TEST_F(SyncSettingsSectionTest, TheStatusShowsTheArchiverAtWorkAndWhyItStopped) {
    // The archive of this computer: its library, settings and account, uploading to the service stand-in.
    AppPaths paths = AppPaths::underRoot(rig.dir / "archive");
    // The locals below are declared in order of dependence, each built from earlier ones. They are
    // destroyed in reverse, so the archiver goes before the uploader, facts and store it refers
    // to.
    UserDefaults defaults{std::filesystem::path()};
    KeychainStore keychain{std::make_shared<MemorySecretBackend>(), nullptr};
    AppSettings settings{defaults, keychain, [] { return std::vector<std::string>{}; }, c->clock};
    AccountManager account{settings};
    RecordingStore store{paths, c->clock, defaults};
    KeyOnlyFacts facts{*c->account};
    SerialQueue work{"test.archive"};
    // The library key is passed as a function because sync is turned on only further down; a value
    // read at this point would come too early.
    HttpCloudflareR2Uploader uploader{{rig.http, work, c->clock, [&] { return facts.storedLibraryKey(); },
                                       [] { return false; }, {}, rig.dir / "archive-private"}};
    AudioArchiver archiver{{store, settings, account, facts, uploader, rig.service.baseUrl()}};
    settings.setApiToken(rig.service.issueToken("sync@example.com"));
    settings.setArchiveRecordings(true);
    // Replaces the fixture's section with one that also knows the archiver. The fixture member
    // outlives this test body, while the archiver does not.
    section = std::make_unique<SyncSettingsSection>(*c->account, c->clock, &archiver);
    section->resize(560, 480);
    section->show();
    ASSERT_TRUE(c->run([&](auto done) { c->account->turnOn(done); }));
    c->account->clearRecoveryKey();
    ASSERT_TRUE(until([&] { return find("syncNow") && !c->account->isWorking(); }));

    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = "Planning";
    r.createdAt = c->clock.now();
    r.localAudioURL = paths.recordings() / "planning.wav";
    test::writeWav(r.localAudioURL, test::sineSamples(16000, 16000, 1, 0.3), 16000, 1);
    ASSERT_TRUE(store.add(r));
    // The refusal waits until the running state has been seen.
    std::promise<void> refuse;
    // The service holds its answer to this recording's PUT until the shared future is ready, then
    // refuses with 403. This keeps the run in progress for as long as the test needs to look at
    // it.
    rig.service.answerNext("PUT", "/recordings/" + r.id.toString(), 403, "no", "application/json",
                           refuse.get_future().share());
    // Releases the held answer even when a failed assertion leaves the test early, so the upload
    // is not left waiting while the archiver is torn down. The flag prevents a second set_value(),
    // which would throw.
    struct Refuse {
        std::promise<void>& p;
        ~Refuse() {
            if (!sent) p.set_value();
        }
        void now() {
            sent = true;
            p.set_value();
        }
        bool sent = false;
    } refusal{refuse};

    bool done = false;
    archiver.archivePending([&] { done = true; });
    ASSERT_TRUE(archiver.isArchiving());
    settle();
    auto* archiving = find<SettingsNote>("syncNote");
    ASSERT_TRUE(archiving) << "the run shows while it uploads";
    EXPECT_EQ(archiving->textView()->plainText().toStdString(), SyncWording::archivingAudioFromThisComputer());
    shot("sync-on-archiving");
    // From here the upload can fail. The running note must give way to an alert, of which only the
    // fixed prefix is compared because the reason follows it.
    refusal.now();

    ASSERT_TRUE(until([&] { return done; }));
    settle();
    EXPECT_FALSE(find<SettingsNote>("syncNote"));
    auto* problem = find<SettingsNote>("syncAlert");
    ASSERT_TRUE(problem) << "a stopped run says why";
    EXPECT_TRUE(problem->textView()->plainText().startsWith(QString::fromUtf8(AudioArchiver::uploadProblemPrefix.data())))
        << problem->textView()->plainText().toStdString();
    shot("sync-on-archive-failed");
    // Must happen before the body ends: the section holds a pointer to the local archiver, and
    // TearDown() would come too late.
    section.reset();
}

} // namespace
} // namespace nembit
