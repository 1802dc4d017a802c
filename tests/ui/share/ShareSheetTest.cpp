// The "Share notes" sheet against the service stand-in: both tabs, signed in
// and out, and the mail draft read back by an independent URL parser.
#include "ui/share/ShareSheet.h"

#include "outputs/ShareService.h"
#include "support/AccountRig.h"
#include "support/KeyboardWalk.h"
#include "ui/kit/NembitKeyboard.h"
#include "support/QtTestApp.h"
#include "support/TempDir.h"
#include "ui/capture/CaptureScreenshot.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitUnderlineTabs.h"
#include "ui/share/MailDraft.h"
#include "ui/share/ShareSheets.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

namespace nembit {
namespace {

using Mode = ShareSheetModel::Mode;

// Each call makes a fresh random id but the same title and summary, so a test may call it again to
// get the expected title. The title is markup on purpose: a label or message box that read it as
// rich text would show a link or an image instead of these characters.
AudioRecordingSession meeting() {
    AudioRecordingSession r;
    r.id = Uuid::random();
    r.title = R"(<a href="http://x">x</a><img src="file:///etc/passwd">)";
    r.summary = "We agreed.";
    return r;
}

class ShareSheetTest : public ::testing::Test {
protected:
    ShareSheetTest() { test::qtTestApp(); }
    void SetUp() override {
        // The account exists on the peer from the start but nobody is signed in to it. A test that
        // needs a signed-in sheet calls signIn() first, and one that skips it sees the signed-out
        // state.
        rig.peer.addAccount({.id = "u-1", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = std::nullopt, .verified = true, .mfaCode = std::nullopt});
    }
    // A null result from the rig means the sign-in succeeded; anything else is reported as an
    // error here.
    void signIn() { ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1"), nullptr); }
    // Builds a sheet on the fixture's service, account and clock, shows it and lets pending work
    // run before handing it over. The callbacks keep `this`, so the returned sheet must be
    // destroyed before the fixture, which holds as long as the test keeps it in a local.
    std::unique_ptr<ShareSheet> open(Mode mode, std::vector<ChatMessage> chat = {}) {
        ShareSheetModel::Dependencies deps{share, *rig.account, rig.clock,
                                           [this](const std::string& url, std::function<void(bool)> done) {
                                               // The address is recorded before the answer is
                                               // decided, so `opened` holds each draft handed over,
                                               // whether or not a mail program then takes it.
                                               opened.push_back(url);
                                               // When a test sets openMail, that hook owns the
                                               // answer. Returning here keeps done(true) below from
                                               // answering a second time.
                                               if (openMail) return openMail(std::move(done));
                                               done(true);
                                           },
                                           [](const std::string& text) {
                                               // Copies go to the application's clipboard, which is
                                               // where the link test reads them back.
                                               QApplication::clipboard()->setText(QString::fromStdString(text));
                                           }};
        auto sheet = std::make_unique<ShareSheet>(deps, meeting(), std::move(chat), mode, [this] { dismissed = true; });
        sheet->show();
        settle();
        return sheet;
    }
    void settle() { test::settleQt(rig.main.executor()); }
    // Answers come from the service's threads, events from Qt: both are let in until `done` holds.
    [[nodiscard]] bool settleUntil(const std::function<bool()>& done) {
        // A steady clock keeps the thirty second limit unaffected by changes to the system time.
        // It is a ceiling for a failing run; a passing one leaves the loop as soon as `done`
        // holds.
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done() && std::chrono::steady_clock::now() < bound) {
            // The executor is drained in slices of at most 20 ms so that Qt's events get their
            // turn between them. Waiting on the executor alone would starve conditions that only a
            // Qt event can make true.
            rig.main.executor().drainUntil(done, std::chrono::milliseconds(20));
            settle();
        }
        // Asked once more after the loop, so a condition met during the last pass still counts
        // even if the time ran out. `done` is called many times and must therefore only look, not
        // change anything.
        return done();
    }

    // Declared before the share service, which is built from the rig's account, keychain and
    // defaults. Members are destroyed in reverse, so the rig also outlives the service.
    test::AccountRig rig;
    ShareService share{{*rig.account, rig.keychain, rig.defaults}};
    std::vector<std::string> opened;
    // How the desktop answers a mail draft; none: it opens at once.
    std::function<void(std::function<void(bool)>)> openMail;
    // Set by the dismiss callback that open() passes to the sheet.
    bool dismissed = false;
};

// Through a screen reader: the sheet opened from a screen is named, its two
// modes are tabs, the passcode field is named, and each expiry is a button
// named for its time, the chosen one selected.
TEST_F(ShareSheetTest, ScreenReadersHearTheSheetItsTabsTheFieldsAndTheChosenExpiry) {
    signIn();
    QWidget screen;
    LibraryServices services;
    // The services hold plain pointers into the fixture, so the screen and the dialog beneath it
    // must go first. `screen` is a local, which sees to that.
    services.share = &share;
    services.account = rig.account.get();
    services.clock = &rig.clock;
    openShareSheet(&screen, services, meeting(), {}, Mode::link);
    auto* dialog = screen.findChild<QDialog*>(QStringLiteral("sheet-share"));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(dialog)->text(QAccessible::Name), "Share notes");
    auto* sheet = dialog->findChild<ShareSheet*>();
    ASSERT_TRUE(sheet);
    settle();

    QAccessibleInterface* tabs = QAccessible::queryAccessibleInterface(sheet->tabs());
    EXPECT_EQ(tabs->role(), QAccessible::PageTabList);
    // Index 0 is the private link tab and index 1 the email tab; the other tests rely on the same
    // order.
    QAccessibleInterface* linkTab = QAccessible::queryAccessibleInterface(sheet->tabs()->tabButtons()[0]);
    EXPECT_EQ(linkTab->role(), QAccessible::PageTab);
    EXPECT_EQ(linkTab->text(QAccessible::Name), "Private link");
    EXPECT_TRUE(linkTab->state().selected);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(sheet->passcodeField())->text(QAccessible::Name),
              "Passcode (optional)");

    // Checks the role and name of all four expiry choices each time it runs, then returns the
    // names of the selected ones. Returning a list means that no selection, or two at once, fails
    // the comparison as surely as the wrong one.
    const auto chosen = [&] {
        QStringList names, selected;
        for (NembitTag* tag : sheet->expiryTags()) {
            // The accessible button is the widget around the tag, not the tag itself, so state and
            // actions are asked of the parent.
            QAccessibleInterface* choice = QAccessible::queryAccessibleInterface(tag->parentWidget());
            EXPECT_EQ(choice->role(), QAccessible::Button);
            names << choice->text(QAccessible::Name);
            if (choice->state().selected) selected << choice->text(QAccessible::Name);
        }
        EXPECT_EQ(names, (QStringList{"7 days", "30 days", "90 days", "Never"}));
        return selected;
    };
    EXPECT_EQ(chosen(), QStringList{"30 days"});
    // Presses "Never" through the accessibility action, the way a screen reader does, so this also
    // proves that the button can be operated without a mouse.
    QAccessible::queryAccessibleInterface(sheet->expiryTags()[3]->parentWidget())
        ->actionInterface()
        ->doAction(QAccessibleActionInterface::pressAction());
    settle();
    // Zero days is how the model holds "Never".
    EXPECT_EQ(sheet->model().expiryDays(), 0);
    EXPECT_EQ(chosen(), QStringList{"Never"});
    dialog->reject();
}

TEST_F(ShareSheetTest, SignedOutTheSheetOffersOnlyTheDraftAndTheText) {
    auto sheet = open(Mode::email);
    EXPECT_EQ(sheet->tabs()->selection().toInt(), int(Mode::email));
    // Without chat messages there are four rows: Summary, Decisions, To-dos and Transcript. The
    // link test passes a chat and gets a fifth.
    EXPECT_EQ(sheet->contentRows().size(), 4);
    EXPECT_FALSE(sheet->sendButton()->isVisible());
    EXPECT_FALSE(sheet->emailPrivacyNote()->isVisible());
    EXPECT_TRUE(sheet->signedOutNote()->isVisible());
    EXPECT_TRUE(sheet->mailButton()->isVisible());
    test::saveScreenshot(*sheet, "share-email-signed-out");

    sheet->tabs()->tabButtons()[0]->click();
    settle();
    // The link tab can still be opened when signed out, but a link cannot be made there and no
    // list of links is shown.
    EXPECT_FALSE(sheet->makeLinkButton()->isEnabled());
    EXPECT_FALSE(sheet->linksBlock()->isVisible());
    sheet->doneButton()->click();
    EXPECT_TRUE(dismissed);
}

// The sheet opens with the keyboard on its first control, not on the area that scrolls its
// content, and Tab reads it from the tabs down to Done.
// The sheet opens on the tab it was opened for, the selected one, and Tab reads it in order from there.
TEST_F(ShareSheetTest, TheKeyboardStartsOnTheChosenTabAndTabReadsTheSheetInOrder) {
    // Installed before any sheet opens, so that the focus and Tab order checked below are those
    // the kit's keyboard handling gives.
    NembitKeyboard::install();
    signIn();
    for (const Mode mode : {Mode::link, Mode::email}) {
        auto sheet = open(mode);
        sheet->activateWindow();
        // Qt reports a focus widget only for an active window, so the focus check must wait for
        // activation.
        ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
        settle();
        QAbstractButton* chosen = sheet->tabs()->tabButtons()[mode == Mode::email ? 1 : 0];
        EXPECT_EQ(QApplication::focusWidget(), chosen);
        EXPECT_TRUE(chosen->isChecked());
    }
    auto sheet = open(Mode::email);
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet.get()));
    settle();
    // The sheet opens with focus on "Email people", so the walk's first stop is the one after it,
    // Summary. It runs down to Done, wraps round to "Private link" and ends on the tab where it
    // began.
    const std::vector<std::string> expected{"Summary", "Decisions", "To-dos", "Transcript",
                                            "Recipients", "Your own note (optional)",
                                            "Send through nembit", "Write it in your mail program", "Share as text",
                                            "Done", "Private link", "Email people"};
    EXPECT_EQ(test::tabCycle(false, [this] { settle(); }), expected);
}

// The rows of pixels in `area` of `image` that hold anything but its background.
std::pair<int, int> inkRows(const QImage& image, const QRect& area, const QColor& background) {
    // Both stay at -1 when no pixel stands out, which callers must rule out before using the rows
    // as positions.
    int first = -1, last = -1;
    // QRect's bottom() and right() are the last row and column inside the area, hence the
    // inclusive bounds.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The three channel differences are added up, and only a sum above 90 counts as ink,
            // which leaves out faint edge smoothing. On a white background a pixel of (225, 225,
            // 225) sums to exactly 90 and is ignored; (224, 225, 225) gives 91 and counts.
            if (std::abs(c.red() - background.red()) + std::abs(c.green() - background.green()) +
                    std::abs(c.blue() - background.blue()) > 90) {
                if (first < 0) first = y;
                last = y;
                // One inked pixel settles the row, so this leaves the inner loop only and the scan
                // goes on with the next row.
                break;
            }
        }
    return {first, last};
}

// The sheet lies on the kit's paper from its header to its footer, and each
// choice's name stands level with its box.
TEST_F(ShareSheetTest, TheSheetIsPaperAndEachChoiceStandsLevelWithItsBox) {
    auto sheet = open(Mode::email);
    const QImage shot = sheet->grab().toImage();
    test::saveScreenshot(*sheet, "share-email-paper");
    const QString paper = NembitTheme::paper().current().name();
    // Three points four pixels in from the right edge, near the top, in the middle and near the
    // bottom, so header, content and footer are each sampled.
    for (const QPoint& at : {QPoint(sheet->width() - 4, 4), QPoint(sheet->width() - 4, sheet->height() / 2),
                             QPoint(sheet->width() - 4, sheet->height() - 4)})
        EXPECT_EQ(shot.pixelColor(at).name().toStdString(), paper.toStdString()) << at.y();

    // Names without descenders, so their ink runs from the capitals' tops to the baseline.
    for (QAbstractButton* row : sheet->contentRows()) {
        if (row->accessibleName() != "Decisions" && row->accessibleName() != "To-dos") continue;
        const QImage look = row->grab().toImage();
        // Inside a row the ink is measured against the surface colour, not against the paper
        // checked above.
        const QColor surface = NembitTheme::surface().current();
        QLabel* box = row->findChild<QLabel*>(QStringLiteral("checkbox"));
        NembitText* name = nullptr;
        // A row may hold more than one text, so the name is found by matching the row's accessible
        // name.
        for (NembitText* text : row->findChildren<NembitText*>())
            if (text->plainText() == row->accessibleName()) name = text;
        ASSERT_NE(box, nullptr);
        ASSERT_NE(name, nullptr);
        // The picture is of the row alone, so the positions of box and name are first mapped into
        // the row's coordinates.
        const auto [boxTop, boxBottom] = inkRows(look, QRect(box->mapTo(row, QPoint()), box->size()), surface);
        const auto [nameTop, nameBottom] = inkRows(look, QRect(name->mapTo(row, QPoint()), name->size()), surface);
        ASSERT_GE(boxTop, 0);
        ASSERT_GE(nameTop, 0);
        // Top plus bottom is twice the centre, so a limit of 4 allows the centres to lie two
        // pixels apart without any rounding. A box on rows 10-29 gives 39 and a name on rows 12-30
        // gives 42; the difference of 3 means 1.5 pixels, which passes.
        EXPECT_LE(std::abs((boxTop + boxBottom) - (nameTop + nameBottom)), 4)
            << row->accessibleName().toStdString() << ": box " << boxTop << "-" << boxBottom << ", name " << nameTop
            << "-" << nameBottom;
    }
}

TEST_F(ShareSheetTest, MakingALinkShowsCopiesAndListsItAndTurningItOffAsksFirst) {
    signIn();
    std::vector<ChatMessage> chat{{.id = Uuid::random(), .text = "a"}, {.id = Uuid::random(), .text = "b"},
                                  {.id = Uuid::random(), .text = "c"}};
    auto sheet = open(Mode::link, chat);
    // The three chat messages add a "Questions asked (3)" row at index 3, which moves Transcript
    // to index 4.
    ASSERT_EQ(sheet->contentRows().size(), 5);
    EXPECT_EQ(sheet->contentRows()[3]->accessibleName(), "Questions asked (3)");
    EXPECT_TRUE(sheet->expiryTags()[1]->isSelected());  // 30 days

    sheet->makeLinkButton()->click();
    // Waits for both blocks, since the new link and the list of links need not appear in the same
    // step.
    ASSERT_TRUE(
        settleUntil([&] { return sheet->createdLinkBlock()->isVisible() && sheet->linksBlock()->isVisible(); }));
    ASSERT_TRUE(sheet->model().createdLink());
    const QString url = QString::fromStdString(sheet->model().createdLink()->url);
    EXPECT_EQ(sheet->createdLinkText()->plainText(), url);
    // The link is already on the clipboard although only the make button was clicked.
    EXPECT_EQ(QApplication::clipboard()->text(), url);
    ASSERT_TRUE(sheet->toastSlot()->toast());
    EXPECT_EQ(sheet->toastSlot()->toast()->message, "Private link made and copied.");
    // Read from the peer's own record, so it proves that the chosen expiry reached the service and
    // not just the screen.
    EXPECT_EQ(rig.peer.shares().back()["expiresInDays"], 30);
    test::saveScreenshot(*sheet, "share-link-made");

    // A new choice retires the link made from the old one.
    sheet->contentRows()[4]->click();
    settle();
    EXPECT_FALSE(sheet->createdLinkBlock()->isVisible());
    // Hiding the block does not revoke the link: it is still listed with its own button to turn it
    // off.
    ASSERT_EQ(sheet->turnOffButtons().size(), 1);

    sheet->turnOffButtons()[0]->click();
    settle();
    QMessageBox* alert = sheet->turnOffAlert();
    ASSERT_NE(alert, nullptr);
    // The alert quotes the note's title, which is markup here. Plain text format makes it show the
    // characters "<img src=" instead of acting on them.
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("<img src=")));
    for (auto* b : alert->buttons())
        if (b->text() == "Cancel") b->click();
    settle();
    // Cancel must leave the share untouched on the peer, so no revocation time may have been
    // recorded.
    EXPECT_EQ(rig.peer.shares().back().contains("revokedAt"), false);

    sheet->turnOffButtons()[0]->click();
    settle();
    // The alert is fetched again because this is a second question, asked after the first was
    // cancelled.
    for (auto* b : sheet->turnOffAlert()->buttons())
        if (b->text() == "Turn off") b->click();
    // This was the only link, so turning it off empties the list and the whole block disappears.
    ASSERT_TRUE(settleUntil([&] { return !sheet->linksBlock()->isVisible(); }));
    EXPECT_TRUE(rig.peer.shares().back().contains("revokedAt"));
    ASSERT_TRUE(sheet->toastSlot()->toast());
    EXPECT_EQ(sheet->toastSlot()->toast()->message, "Private link turned off.");
}

TEST_F(ShareSheetTest, TheOpenSheetFollowsSigningInAndOut) {
    signIn();
    {
        // This sheet makes a link and is destroyed at the end of the block, before signing out.
        // The link stays with the account and is the one that must turn up in the later sheet.
        auto earlier = open(Mode::link);
        earlier->makeLinkButton()->click();
        ASSERT_TRUE(settleUntil([&] { return earlier->linksBlock()->isVisible(); }));
    }
    bool out = false;
    // Signing out finishes through a callback, so the test waits for the flag before looking at
    // the sheet.
    rig.account->signOut([&] { out = true; });
    ASSERT_TRUE(settleUntil([&] { return out; }));

    auto sheet = open(Mode::link);
    EXPECT_FALSE(sheet->makeLinkButton()->isEnabled());
    EXPECT_TRUE(sheet->signedOutNote()->isVisible());
    ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1"), nullptr);
    // The same open sheet must notice the sign-in by itself and fetch the account's links; nothing
    // reopens or refreshes it.
    ASSERT_TRUE(settleUntil([&] { return sheet->linksBlock()->isVisible(); }));
    EXPECT_TRUE(sheet->makeLinkButton()->isEnabled()) << "signed in while the sheet was open";
    EXPECT_FALSE(sheet->signedOutNote()->isVisible());
    EXPECT_EQ(sheet->turnOffButtons().size(), 1) << "the account's links are listed";
    sheet->tabs()->tabButtons()[1]->click();
    settle();
    EXPECT_TRUE(sheet->sendButton()->isVisible());
    EXPECT_TRUE(sheet->emailPrivacyNote()->isVisible());

    // Must be reset, or the next wait would find the flag from the first sign-out and return at
    // once.
    out = false;
    rig.account->signOut([&] { out = true; });
    ASSERT_TRUE(settleUntil([&] { return out; }));
    EXPECT_FALSE(sheet->sendButton()->isVisible());
    EXPECT_TRUE(sheet->signedOutNote()->isVisible());
    sheet->tabs()->tabButtons()[0]->click();
    settle();
    EXPECT_FALSE(sheet->makeLinkButton()->isEnabled());
    EXPECT_FALSE(sheet->linksBlock()->isVisible()) << "the links of the account signed out of are not shown";
}

TEST_F(ShareSheetTest, TheRowsHoldWhileALinkIsMadeSoItSealsWhatTheSheetShows) {
    signIn();
    auto sheet = open(Mode::link);
    sheet->makeLinkButton()->click();
    // Checked straight after the click, with no settling in between, so the request is still under
    // way and the busy state can be seen.
    ASSERT_TRUE(sheet->model().isMakingLink());
    EXPECT_EQ(sheet->makeLinkButton()->text(), "Making the link…");
    for (auto* row : sheet->contentRows()) EXPECT_FALSE(row->isEnabled());
    // Qt ignores click() on a disabled button, so this must change nothing. Had it gone through,
    // the selection would have changed and the link in progress would no longer match the rows.
    sheet->contentRows()[3]->click();  // Transcript, off
    ASSERT_TRUE(settleUntil([&] { return sheet->createdLinkBlock()->isVisible(); }));
    ASSERT_TRUE(sheet->model().createdLink()) << "the link stands for the rows as they showed";
    EXPECT_FALSE(sheet->model().selection().includeTranscript);
    for (auto* row : sheet->contentRows()) EXPECT_TRUE(row->isEnabled());
    sheet->contentRows()[3]->click();
    settle();
    EXPECT_TRUE(sheet->model().selection().includeTranscript) << "the rows move again once the link is in";
    // With the rows enabled again, a changed choice retires the finished link just as it does in
    // the test above.
    EXPECT_FALSE(sheet->model().createdLink());
}

TEST_F(ShareSheetTest, ADraftNoMailProgramTookSaysSoEvenWhenTheOpenerAnswersLate) {
    std::function<void(bool)> answer;
    // Keeps the answer callback without calling it, which puts the test in charge of when the
    // opener replies.
    openMail = [&](std::function<void(bool)> done) { answer = std::move(done); };
    auto sheet = open(Mode::email);
    sheet->mailButton()->click();
    ASSERT_TRUE(answer);
    settle();
    // No reply yet must not be taken for a failure, so no toast may show until the answer arrives.
    EXPECT_FALSE(sheet->toastSlot()->toast()) << "an opener still at work has not failed";
    answer(false);
    settle();
    ASSERT_TRUE(sheet->toastSlot()->toast());
    EXPECT_TRUE(sheet->toastSlot()->toast()->isFailure());
    ASSERT_TRUE(sheet->toastSlot()->toast());
    // Only the start of the message is fixed here; whatever follows it is free to change.
    EXPECT_TRUE(sheet->toastSlot()->toast()->message.starts_with("No mail program opened the email."));
}

TEST(MailDraftTest, TheDesktopOpenerIsHeardOutAndItsOutputNeverReachesTheLog) {
    test::qtTestApp();
    test::TempDir dir;
    // Openers as a desktop may have them: one that hands over, and one that
    // finds no mail program and says so, address and all.
    const auto opener = [&](const std::string& name, int exitCode) {
        const auto path = dir.path() / name;
        // The script repeats its argument, the full draft address, on both output streams and then
        // exits with the given code. The temporary stream closes at the end of this statement, so
        // the file is complete before it is made executable and run.
        std::ofstream(path) << "#!/bin/sh\necho \"no method for $1\"\necho \"no method for $1\" >&2\nexit "
                            << exitCode << "\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return QString::fromStdString(path.string());
    };
    const QUrl draft(QStringLiteral("mailto:sam@example.test?subject=Notes&body=The%20secret%20plan"));
    struct Case {
        QString opener;
        bool opened;
    };
    // The third opener does not exist, so a program that cannot even be started must also answer
    // false rather than leave the caller waiting.
    for (const Case& c : {Case{opener("hands-over", 0), true}, Case{opener("no-mail-program", 3), false},
                          Case{QString::fromStdString((dir.path() / "missing").string()), false}}) {
        // Left empty until the callback runs, so a missing answer can be told apart from an answer
        // of false.
        std::optional<bool> answer;
        // The capture works on the process's output descriptors, so it catches text an opener
        // writes to streams inherited from the test as well as the test's own log.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        MailDraft::open(draft, [&](bool opened) { answer = opened; }, c.opener);
        const bool answered = QTest::qWaitFor([&] { return answer.has_value(); }, 10000);
        // Both captures are ended before the assertion below, which may leave the test early and
        // would otherwise leave the output redirected.
        const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
        ASSERT_TRUE(answered) << c.opener.toStdString();
        EXPECT_EQ(*answer, c.opened) << c.opener.toStdString();
        // The word comes from the draft's body, which the scripts echo, so finding it would mean
        // that their output had leaked through.
        EXPECT_EQ(out.find("secret"), std::string::npos) << out;
    }
}

TEST_F(ShareSheetTest, HostileRecipientsStayRecipientsOfTheMailDraft) {
    auto sheet = open(Mode::email);
    sheet->recipientsField()->setText(
        QStringLiteral("a@x.io?bcc=spy@evil.io&body=gone, b@y.io#frag, c@z.io%0Abcc:spy@evil.io"));
    // setText() does not emit textEdited, which Qt keeps for edits by the user, so the signal is
    // sent by hand to make the text count as typed.
    Q_EMIT sheet->recipientsField()->textEdited(sheet->recipientsField()->text());
    sheet->mailButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    // Strict parsing refuses an address with stray characters instead of quietly repairing it, so
    // a badly escaped draft fails here.
    const QUrl url(QString::fromStdString(opened[0]), QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << opened[0];
    EXPECT_EQ(url.scheme(), "mailto");
    // All three entries come back whole as the path, with only the spaces after the commas gone.
    // The typed "%0A" is still those three characters after decoding, so its percent sign was
    // itself escaped and never became a line break.
    EXPECT_EQ(url.path(QUrl::FullyDecoded),
              "a@x.io?bcc=spy@evil.io&body=gone,b@y.io#frag,c@z.io%0Abcc:spy@evil.io");
    const QUrlQuery query(url);
    // Just subject and body: the "bcc" and "body" typed into the recipients added no fields of
    // their own.
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_FALSE(query.hasQueryItem("bcc"));
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              QStringLiteral("Notes: ") + QString::fromStdString(meeting().title));
    // Lines in the body end in CR LF, the line break that mailto bodies use.
    EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded).contains("Summary\r\nWe agreed."));
    // An unescaped "#frag" would have cut the address short and turned the rest into a fragment.
    EXPECT_TRUE(url.fragment().isEmpty());
}

} // namespace
} // namespace nembit
