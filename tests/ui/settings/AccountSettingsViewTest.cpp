#include "account/AccountWording.h"
#include "outputs/AudioDestinationWording.h"
#include "support/AccountRig.h"
#include "support/QtTestApp.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"
#include "ui/settings/AccountSettingsView.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsNote.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/DeleteAccountSheet.h"
#include "ui/settings/TwoStepSheet.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitInitialsTile.h"
#include "support/NembitServiceStandIn.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace nembit {
namespace {

// GoogleTest builds a new fixture for each test, so an account deleted or registered in one test
// does not carry over to the next.
class AccountSettingsViewTest : public ::testing::Test {
protected:
    // Comes first because members are initialised in order: the application must exist before any
    // widget is made.
    QApplication& qt = test::qtTestApp();
    test::AccountRig rig;
    // Declared after the rig, so it is destroyed before it; the pane is built on a reference to
    // the rig's account.
    std::unique_ptr<AccountSettingsView> view;

    // Sets up the one account that the tests sign in to. It has a two-step code, so a correct
    // password alone does not finish a sign-in.
    void SetUp() override {
        rig.peer.addAccount({.id = "u-9", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = "Ann Lee", .verified = true, .mfaCode = "246810"});
        view = std::make_unique<AccountSettingsView>(*rig.account);
        view->resize(560, 640);
        view->show();
    }
    // Finds a descendant of the pane by object name. The search goes through the whole tree, so
    // fields of an open sheet that hangs under the pane are found too. A missing child is reported
    // with EXPECT, because a fatal ASSERT cannot be used in a function that returns a value; the
    // caller then gets null.
    template <typename T>
    T* child(const char* name) {
        auto* found = view->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Replaces the field's text. insert() adds at the cursor, so without clear() a second call
    // would join the two: "short" followed by the real password.
    void type(const char* name, const QString& text) {
        auto* edit = child<QLineEdit>(name);
        edit->clear();
        edit->insert(text);
    }
    // Presses a button and waits for the account to settle.
    void press(QAbstractButton* button) {
        // click() on a disabled button does nothing, so without this check a press that never
        // happened would look like one that settled at once. A fatal failure here leaves this
        // helper, not the test that called it.
        ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
        button->click();
        ASSERT_TRUE(rig.main.executor().drainUntil([&] { return !rig.account->isWorking(); }));
        // The wait ends when the account stops working; callbacks may still be queued on the main
        // executor, and the widgets may still have events pending. Both are run, in that order, so
        // the caller sees the finished state.
        rig.main.drain();
        QApplication::processEvents();
    }
    // Takes any widget, because a sheet is a window of its own and does not appear in a picture of
    // the pane.
    static void saveShot(QWidget& widget, const QString& name) {
        const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        // Runs pending layout and paint work first, so the picture shows the current state.
        QApplication::processEvents();
        ASSERT_TRUE(widget.grab().save(folder + "/" + name + ".png"));
    }
    void save(const QString& name) {
        const QString folder = QStringLiteral(NEMBIT_TEST_BUILD_DIR) + QStringLiteral("/screenshots");
        ASSERT_TRUE(QDir().mkpath(folder));
        QApplication::processEvents();
        ASSERT_TRUE(view->grab().save(folder + "/" + name + ".png"));
    }
};

// Walks one sign-in through the form: submit off, password accepted, a wrong code, the right code,
// then signing out. The same sheet stays open over the wrong code, so its pointer is used for both
// attempts.
TEST_F(AccountSettingsViewTest, SignsInWithTheTwoStepCodeAndOutAgain) {
    auto* submit = child<QAbstractButton>("accountSubmit");
    EXPECT_FALSE(submit->isEnabled());
    type("accountEmail", "ann@example.test");
    // Five characters, so the button stays off although an address is there.
    type("accountPassword", "short");
    EXPECT_FALSE(submit->isEnabled()) << "seven characters or fewer cannot be sent";
    type("accountPassword", "Correct-horse-1");
    EXPECT_EQ(view->twoStepSheet(), nullptr);

    // The password is right, but no code went with it, so the attempt ends with the sheet open and
    // the account still signed out.
    press(submit);
    TwoStepSheet* sheet = view->twoStepSheet();
    ASSERT_NE(sheet, nullptr) << "the service asked for the code";
    EXPECT_TRUE(sheet->isVisible());
    // hasFocus() also needs the sheet's window to be the active one, so this checks more than the
    // order of focus inside the sheet.
    EXPECT_TRUE(sheet->codeField()->hasFocus()) << "the code field takes the focus";
    EXPECT_TRUE(sheet->subtitleView()->plainText().contains("ann@example.test"));
    EXPECT_FALSE(sheet->verifyButton()->isEnabled());
    sheet->codeField()->setText(" \t ");
    EXPECT_FALSE(sheet->verifyButton()->isEnabled()) << "spaces and tabs are no code";
    saveShot(*sheet, "account-two-step");

    // Well formed but not the account's 246810, so the button is on and it is the service that
    // refuses.
    sheet->codeField()->setText("000000");
    press(sheet->verifyButton());
    EXPECT_EQ(sheet->problemView()->plainText().toStdString(), AccountWording::codeRejected);
    EXPECT_EQ(sheet->codeField()->text(), "") << "a refused code is cleared";
    EXPECT_FALSE(rig.account->isSignedIn());

    // The space and the tab must be dropped on the way for this to match 246810. Together with the
    // blank check above, it shows that white space around a code neither counts as a code nor
    // spoils one.
    sheet->codeField()->setText(" 246810\t");
    press(sheet->verifyButton());
    ASSERT_TRUE(rig.account->isSignedIn());
    EXPECT_EQ(child<NembitText>("accountName")->plainText(), "Ann Lee") << "the account's name as stored";
    EXPECT_EQ(child<NembitText>("accountEmailLine")->plainText(), "ann@example.test");
    // No test data sets the usage here, so 2 of 20 are the peer's default figures.
    EXPECT_TRUE(child<NembitText>("accountUsage")->plainText().contains("Share links: 2 of 20"));
    EXPECT_TRUE(child<QAbstractButton>("accountSignOut")->isVisibleTo(view.get()));
    // The form's fields still exist while signed in, which is why the password can be looked up
    // and has to be emptied.
    EXPECT_EQ(child<QLineEdit>("accountPassword")->text(), "") << "the password is not kept in the form";
    save("account-signed-in");

    press(child<QAbstractButton>("accountSignOut"));
    EXPECT_FALSE(rig.account->isSignedIn());
    // isVisibleTo() asks whether the widget would show if the pane did, so the answer does not
    // depend on the pane's own window.
    EXPECT_TRUE(child<QAbstractButton>("accountSubmit")->isVisibleTo(view.get()));
}

// Leaves the sheet with half a code typed, then signs in again to check that neither the sheet nor
// the typed digits are carried over.
TEST_F(AccountSettingsViewTest, EscapeLeavesTheTwoStepStepAndTheNextSignInStartsWithoutACode) {
    type("accountEmail", "ann@example.test");
    type("accountPassword", "Correct-horse-1");
    press(child<QAbstractButton>("accountSubmit"));
    ASSERT_NE(view->twoStepSheet(), nullptr);
    view->twoStepSheet()->codeField()->setText("123");
    // reject() is what QDialog runs for Escape, so no key event has to be sent.
    view->twoStepSheet()->reject();
    // Without a running event loop, processEvents() does not carry out deleteLater(). Until the
    // deferred deletes are sent, the closed sheet could still exist and the next check would mean
    // nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->twoStepSheet(), nullptr);
    // Nothing is typed in between: press() insists that the button is enabled, so this also shows
    // that leaving the sheet kept the form ready to send.
    press(child<QAbstractButton>("accountSubmit"));
    ASSERT_NE(view->twoStepSheet(), nullptr) << "asked again, with an empty field";
    EXPECT_EQ(view->twoStepSheet()->codeField()->text(), "");
    EXPECT_FALSE(view->twoStepSheet()->problemView()->isVisibleTo(view->twoStepSheet()))
        << "a first ask shows no refusal";
}

// Checks the notice's words and its tone for a refused sign-in, then for a registration made in
// the same form.
TEST_F(AccountSettingsViewTest, RefusalsAndRegistrationAreShownInWords) {
    type("accountEmail", "ann@example.test");
    type("accountPassword", "Wrong-password-1");
    press(child<QAbstractButton>("accountSubmit"));
    EXPECT_EQ(view->status()->textView()->plainText(), "Incorrect email or password.");
    EXPECT_EQ(view->status()->tone(), NembitNotice::Tone::warn) << "a refusal is a warning, not plain ink";

    // The tab is looked up by its text. The submit button is left out by name, since it may carry
    // the same words and clicking it would send the form instead of switching it.
    auto tabs = view->findChildren<QAbstractButton*>();
    QAbstractButton* create = nullptr;
    for (auto* b : tabs) {
        if (b->text() == "Create account" && b->objectName() != "accountSubmit") create = b;
    }
    ASSERT_NE(create, nullptr);
    create->click();
    auto* submit = child<QAbstractButton>("accountSubmit");
    type("accountEmail", "new@example.test");
    type("accountPassword", "Long-enough-pass-1");
    // A name of two spaces must not hold the button back; the real name is typed after that check.
    type("accountFullName", "  ");
    EXPECT_TRUE(submit->isEnabled()) << "the name is optional";
    type("accountFullName", "New Person");
    press(submit);
    EXPECT_EQ(view->status()->textView()->plainText().toStdString(), AccountWording::registeredNotice);
    EXPECT_EQ(view->status()->tone(), NembitNotice::Tone::affirm);
    // Registering creates the account at the service but does not sign in, so both sides are
    // checked.
    EXPECT_TRUE(rig.peer.hasAccount("new@example.test"));
    EXPECT_FALSE(rig.account->isSignedIn());
}

// Covers an answer that arrives when the sheet that asked is already gone. The refusal must then
// appear on the signed-in page, and the account must still exist on both sides.
TEST_F(AccountSettingsViewTest, ADeletionThatFailsAfterItsSheetClosedShowsOnThePage) {
    // Signs in past the form; null means there was no error. The drain and the events after it let
    // the pane change to its signed-in sections.
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    rig.main.drain();
    QApplication::processEvents();
    EXPECT_FALSE(view->signedInNotice()->isVisibleTo(view.get()));
    child<QAbstractButton>("accountDelete")->click();
    auto* sheet = qobject_cast<QDialog*>(view->deleteDialog());
    ASSERT_NE(sheet, nullptr);
    type("deletePassword", "Wrong-password-1");
    // A plain click, not press(): press() would wait for the answer, and the sheet has to close
    // before that.
    child<QAbstractButton>("deleteConfirm")->click();
    // Escape while the request is on its way.
    sheet->reject();
    // Destroys the sheet while the request is still open, so whatever handles the answer cannot
    // rely on the sheet being there.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(view->deleteDialog(), nullptr) << "the sheet is gone before the answer";
    // Now the answer may arrive. The wait and the drains are the steps of press(), done by hand
    // because the click came earlier.
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return !rig.account->isWorking(); }));
    rig.main.drain();
    QApplication::processEvents();
    EXPECT_TRUE(rig.account->isSignedIn());
    EXPECT_TRUE(rig.peer.hasAccount("ann@example.test"));
    EXPECT_TRUE(view->signedInNotice()->isVisibleTo(view.get())) << "the failure is not lost with the sheet";
    EXPECT_FALSE(view->signedInNotice()->findChild<NembitText*>()->plainText().isEmpty());
    save("account-delete-failed-after-close");
}

// Goes through the question three times: cancelled, confirmed with a failing service, and
// confirmed with a working one.
TEST_F(AccountSettingsViewTest, SigningOutEverywhereAsksFirstAndAFailureStaysUnderTheButtons) {
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    rig.main.drain();
    QApplication::processEvents();
    child<QAbstractButton>("accountSignOutEverywhere")->click();
    ASSERT_NE(view->confirmation(), nullptr);
    EXPECT_EQ(view->confirmation()->text().toStdString(), AccountWording::signOutEverywhereTitle);
    view->confirmation()->cancelButton()->click();
    // Runs whatever the cancelled question might have queued, so the empty request list below is
    // real evidence.
    rig.main.drain();
    EXPECT_TRUE(rig.peer.receivedAt("/auth/logout-everywhere").empty()) << "Cancel sends nothing";

    // Sets the answer for the next such request alone. The first confirmed attempt uses it up, and
    // the second gets the peer's usual answer.
    rig.peer.answerNext("POST", "/auth/logout-everywhere", 503, R"({"error":"The service is busy."})");
    child<QAbstractButton>("accountSignOutEverywhere")->click();
    ASSERT_NE(view->confirmation(), nullptr);
    press(view->confirmation()->actButton());
    EXPECT_TRUE(rig.account->isSignedIn()) << "a refused sign-out leaves this computer signed in";
    // An alert opened under the pane would be found here, since the search covers all its
    // descendants.
    EXPECT_TRUE(view->findChildren<QMessageBox*>().isEmpty()) << "failures are not shown in alerts";
    // Session failures have their own notice near the buttons, apart from the status of the
    // signed-out form.
    ASSERT_TRUE(view->sessionProblem()->isVisibleTo(view.get()));
    EXPECT_EQ(view->sessionProblem()->textView()->plainText(), "The service is busy.");
    save("account-sign-out-everywhere-failed");

    child<QAbstractButton>("accountSignOutEverywhere")->click();
    // With the 503 spent, the same steps now succeed and this computer is signed out.
    press(view->confirmation()->actButton());
    EXPECT_FALSE(rig.account->isSignedIn());
}

// Takes one sheet through three attempts: password alone, password with a wrong code, and password
// with the right code. The account must survive the first two.
TEST_F(AccountSettingsViewTest, DeletionAsksForTheCodeAndSaysHowItWent) {
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    rig.main.drain();
    QApplication::processEvents();
    child<QAbstractButton>("accountDelete")->click();
    auto* sheet = qobject_cast<DeleteAccountSheet*>(view->deleteDialog());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->deleteButton()->isEnabled()) << "no password yet";
    // The code field is hidden until the service asks for a code, so an account without one would
    // not be asked for it up front.
    EXPECT_FALSE(sheet->codeField()->isVisibleTo(sheet));

    sheet->passwordField()->setText("Correct-horse-1");
    // The password is correct, so what comes back is the request for a code, not a password
    // refusal.
    press(sheet->deleteButton());
    ASSERT_TRUE(sheet->codeField()->isVisibleTo(sheet)) << "the account has two-step sign-in";
    // The flag tells the two hints apart: false for the first ask, true below once a code has been
    // refused.
    EXPECT_EQ(sheet->problemView()->plainText().toStdString(), AccountManager::twoStepHint(false));
    EXPECT_FALSE(sheet->deleteButton()->isEnabled()) << "the code is needed as well";
    saveShot(*sheet, "account-delete-sheet");

    sheet->codeField()->setText("000000");
    press(sheet->deleteButton());
    EXPECT_EQ(sheet->problemView()->plainText().toStdString(), AccountManager::twoStepHint(true));
    // The password stays after a refusal, so the last attempt sets a new code and nothing else.
    EXPECT_EQ(sheet->passwordField()->text(), "Correct-horse-1") << "the fields keep what was typed";
    EXPECT_TRUE(rig.peer.hasAccount("ann@example.test"));

    sheet->codeField()->setText("246810");
    press(sheet->deleteButton());
    // The sheet closes itself on success, but is destroyed only when the deferred deletes run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(view->deleteDialog(), nullptr) << "the sheet closes on success";
    EXPECT_FALSE(rig.peer.hasAccount("ann@example.test"));
    EXPECT_FALSE(rig.account->isSignedIn());
    // The signed-in page is gone with the account, so the news appears in the status of the
    // signed-out form.
    EXPECT_EQ(view->status()->textView()->plainText().toStdString(), AccountWording::accountDeleted);
    EXPECT_EQ(view->status()->tone(), NembitNotice::Tone::affirm);
}

// The account starts as verified; one canned profile then reports the opposite, and the row with
// the button must follow it.
TEST_F(AccountSettingsViewTest, AnUnconfirmedAddressIsOfferedANewLink) {
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    rig.main.drain();
    QApplication::processEvents();
    EXPECT_FALSE(child<QAbstractButton>("accountSendConfirmation")->isVisibleTo(view.get())) << "a confirmed address";
    // The service now reports the address as not confirmed.
    rig.peer.answerNext("GET", "/auth/me", 200,
                        R"({"user":{"id":"u-9","email":"ann@example.test","emailVerified":false,"role":"user"}})");
    ASSERT_TRUE(rig.refresh());
    QApplication::processEvents();
    // Makes sure the canned profile reached the account, so that a failure below points at the
    // pane and not at the refresh.
    ASSERT_FALSE(rig.account->account()->emailVerified);
    auto* send = child<QAbstractButton>("accountSendConfirmation");
    ASSERT_TRUE(send->isVisibleTo(view.get()));
    press(send);
    // After sending, the notice stays and the button goes, so the same link cannot be asked for
    // twice in a row from here.
    EXPECT_EQ(child<NembitText>("accountVerificationNotice")->plainText().toStdString(), AccountWording::linkResent);
    EXPECT_FALSE(send->isVisibleTo(view.get()));
}

// Changes data at the service behind the pane's back, then hides and shows the pane; no refresh is
// called by the test itself.
TEST_F(AccountSettingsViewTest, EachShowingAsksAfreshForTheProfileAndTheUsage) {
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    rig.main.drain();
    QApplication::processEvents();
    // Shows the pane again and waits for what it should then show.
    auto showAgain = [&](const std::function<bool()>& shown) {
        // show() on a widget that is already visible sends no show event, so the pane has to be
        // hidden first.
        view->hide();
        view->show();
        // Profile and usage are asked for separately and may arrive in either order. The condition
        // is therefore tried again as work runs, with Qt's events processed each time so the
        // widgets are up to date.
        return rig.main.executor().drainUntil([&] {
            QApplication::processEvents();
            return shown();
        });
    };
    // Elsewhere the address turned out unconfirmed, and the plan changed.
    rig.peer.answerNext("GET", "/auth/me", 200,
                        R"({"user":{"id":"u-9","email":"ann@example.test","emailVerified":false,"role":"user"}})");
    auto usage = test::NembitServiceStandIn::defaultUsage();
    // Changes one figure of the default usage, so the line should go from 2 of 20 to 5 of 20.
    usage["shares"]["active"] = 5;
    rig.peer.setUsage(usage);
    // Both effects must be there at the same moment. This showing uses up the canned profile; the
    // next one gets the peer's own record, verified in SetUp(), which is why the row then
    // disappears.
    EXPECT_TRUE(showAgain([&] {
        return child<QAbstractButton>("accountSendConfirmation")->isVisibleTo(view.get()) &&
               child<NembitText>("accountUsage")->plainText().contains("Share links: 5 of 20");
    })) << "the profile and the usage are asked for again";

    // Confirmed from the e-mailed link: the next showing drops the row.
    EXPECT_TRUE(showAgain([&] { return !child<QAbstractButton>("accountSendConfirmation")->isVisibleTo(view.get()); }));
}

// Feeds the pane several profiles in turn and checks the name line, the address line and the
// initials together.
TEST_F(AccountSettingsViewTest, SignedInTheFirstLineIsTheNameOrTheAddress) {
    struct Case {
        const char* user;
        QString first;
        // Whether the address gets its own line; it does not when it already serves as the first
        // line.
        bool secondLine;
        QString initials;
    };
    // "Ann Lee" gives AL, one letter from each word. With the name missing or empty, the address
    // moves up to the first line and gives AN, its first two letters. With neither, the line is
    // empty and the tile shows a question mark.
    const std::vector<Case> cases{
        {R"({"id":"u-9","email":"ann@example.test","fullName":"Ann Lee","emailVerified":true})", "Ann Lee", true, "AL"},
        {R"({"id":"u-9","email":"ann@example.test","emailVerified":true})", "ann@example.test", false, "AN"},
        {R"({"id":"u-9","email":"ann@example.test","fullName":"","emailVerified":true})", "ann@example.test", false,
         "AN"},
        {R"({"id":"u-9","email":"","emailVerified":true})", "", false, "?"},
    };
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    for (const auto& c : cases) {
        // Wraps the case in the service's envelope, {"user": ...}. Each answer serves one request,
        // so it is set again before every refresh.
        rig.peer.answerNext("GET", "/auth/me", 200, std::string(R"({"user":)") + c.user + "}");
        ASSERT_TRUE(rig.refresh()) << c.user;
        QApplication::processEvents();
        EXPECT_EQ(child<NembitText>("accountName")->plainText(), c.first) << c.user;
        EXPECT_EQ(child<NembitText>("accountEmailLine")->isVisibleTo(view.get()), c.secondLine) << c.user;
        auto* tile = view->findChild<NembitInitialsTile*>();
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->text()->plainText(), c.initials) << c.user;
    }
}

// Keeps one request open and checks which buttons it blocks: signing out waits, deleting does not.
TEST_F(AccountSettingsViewTest, DeletingStaysWithinReachWhileAnotherRequestRuns) {
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    rig.main.drain();
    QApplication::processEvents();
    rig.account->resendVerification("ann@example.test", [](std::exception_ptr) {});
    QApplication::processEvents();
    // Without a request still running, the two checks below would prove nothing about a busy
    // account.
    ASSERT_TRUE(rig.account->isWorking());
    EXPECT_FALSE(child<QAbstractButton>("accountSignOut")->isEnabled());
    EXPECT_TRUE(child<QAbstractButton>("accountDelete")->isEnabled()) << "the sheet guards its own request";
    // Lets the request finish before the pane and the rig are torn down.
    ASSERT_TRUE(rig.main.executor().drainUntil([&] { return !rig.account->isWorking(); }));
}

// Builds a second, complete page, because the fixture's pane is made without the services that the
// lower sections need.
TEST_F(AccountSettingsViewTest, SignedOutTheFormSitsAtTheTopWithNothingBlankAroundIt) {
    // The whole tab: the own bucket, the archive and the privacy sections below the form.
    AccountSettingsView page(*rig.account, {&rig.settings, [] { return false; }, {}, {}});
    // The size is fixed because the pixel limits below depend on the layout.
    page.resize(740, 900);
    page.show();
    QApplication::processEvents();
    QWidget* form = page.findChild<QLineEdit*>("accountEmail");
    QWidget* bucket = page.findChild<QWidget*>("ownR2Section");
    ASSERT_NE(form, nullptr);
    ASSERT_NE(bucket, nullptr);
    const auto* submit = page.findChild<QAbstractButton*>("accountSubmit");
    // Both edges are turned into page coordinates before they are compared, since the widgets sit
    // in different parents. Adding the button's height gives its lower edge.
    const int formBottom = submit->mapTo(&page, QPoint(0, submit->height())).y();
    const int bucketTop = bucket->mapTo(&page, QPoint(0, 0)).y();
    EXPECT_LT(form->mapTo(&page, QPoint(0, 0)).y(), 140) << "the form opens the tab";
    // The form section's footer and the spacing between sections lie between; no signed-in page's height.
    EXPECT_LT(bucketTop - formBottom, 160) << "the own bucket follows the form";
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots"));
    ASSERT_TRUE(page.grab().save(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots/account-signed-out.png"));
}

// Follows the archive section from hidden to switched on with a key, and checks a section handed
// in from outside along the way.
TEST_F(AccountSettingsViewTest, TheSyncSlotAndTheArchiveSwitchFollowTheAccount) {
    // The page's callback captures this by reference, so changing it later changes what the page
    // reads the next time it asks.
    bool hasKey = false;
    AccountSettingsView page(*rig.account, {&rig.settings, [&] { return hasKey; }, {}, {}});
    page.resize(560, 900);
    page.show();
    ASSERT_NE(page.archiveSwitch(), nullptr);
    EXPECT_FALSE(page.archiveSection()->isVisibleTo(&page)) << "no archive without an account or own bucket";
    auto* sync = new QWidget;
    sync->setObjectName("syncSection");
    page.setSyncSection(sync);
    // The widget was made without a parent; having one now means that the page has taken it into
    // its tree, although nobody is signed in yet.
    EXPECT_EQ(sync->parentWidget() != nullptr, true);

    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1", "246810"), nullptr);
    rig.main.drain();
    QApplication::processEvents();
    EXPECT_TRUE(page.archiveSection()->isVisibleTo(&page));
    EXPECT_TRUE(sync->isVisibleTo(&page)) << "the sync section sits among the signed-in sections";
    auto* row = page.archiveSection()->findChild<SettingsRow*>();
    ASSERT_NE(row, nullptr);
    // The row's text is read straight after the write, without running events, so the page must
    // follow the setting directly.
    rig.settings.setArchiveRecordings(false);
    EXPECT_EQ(row->subtitleView()->plainText().toStdString(),
              AudioDestinationWording::archiveOffNotice(TranscriptionEngineMode::onDeviceWhisper));
    page.archiveSwitch()->click();
    EXPECT_TRUE(rig.settings.archiveRecordings());
    // The switch is on but hasKey is still false, so the row says what is lacking instead of where
    // recordings go.
    EXPECT_EQ(row->subtitleView()->plainText().toStdString(), AudioDestinationWording::archiveNeedsSync());
    hasKey = true;
    // Changing hasKey tells nobody. The setting is written again, with the value it already has,
    // so that the page looks at the key once more.
    rig.settings.setArchiveRecordings(true);
    EXPECT_EQ(row->subtitleView()->plainText().toStdString(),
              AudioDestinationWording::archiveCaption(ArchiveDestination::worker, true));
    QApplication::processEvents();
    ASSERT_TRUE(QDir().mkpath(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots"));
    ASSERT_TRUE(page.grab().save(QStringLiteral(NEMBIT_TEST_BUILD_DIR) + "/screenshots/account-archive-signed-in.png"));
    // Empties the slot while the page is still alive, then runs any deletion that was put off.
    page.setSyncSection(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace
} // namespace nembit
