// The "Share notes" sheet against the service stand-in: both tabs, signed in
// and out, and the mail draft read back by an independent URL parser.
#include "ui/share/ShareSheet.h"

#include "outputs/ShareService.h"
#include "support/AccountRig.h"
#include "support/QtTestApp.h"
#include "ui/capture/CaptureScreenshot.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitToastView.h"
#include "ui/kit/NembitUnderlineTabs.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMessageBox>
#include <QUrl>
#include <QUrlQuery>

#include <gtest/gtest.h>

namespace nembit {
namespace {

using Mode = ShareSheetModel::Mode;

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
        rig.peer.addAccount({.id = "u-1", .email = "ann@example.test", .password = "Correct-horse-1",
                             .fullName = std::nullopt, .verified = true, .mfaCode = std::nullopt});
    }
    void signIn() { ASSERT_EQ(rig.signIn("ann@example.test", "Correct-horse-1"), nullptr); }
    std::unique_ptr<ShareSheet> open(Mode mode, std::vector<ChatMessage> chat = {}) {
        ShareSheetModel::Dependencies deps{share, *rig.account, rig.clock,
                                           [this](const std::string& url) {
                                               opened.push_back(url);
                                               return true;
                                           },
                                           [](const std::string& text) {
                                               QApplication::clipboard()->setText(QString::fromStdString(text));
                                           }};
        auto sheet = std::make_unique<ShareSheet>(deps, meeting(), std::move(chat), mode, [this] { dismissed = true; });
        sheet->show();
        settle();
        return sheet;
    }
    void settle() { test::settleQt(rig.main.executor()); }
    void settleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 200 && !done(); ++i) {
            rig.main.executor().drainUntil(done, std::chrono::milliseconds(20));
            settle();
        }
    }

    test::AccountRig rig;
    ShareService share{{*rig.account, rig.keychain, rig.defaults}};
    std::vector<std::string> opened;
    bool dismissed = false;
};

TEST_F(ShareSheetTest, SignedOutTheSheetOffersOnlyTheDraftAndTheText) {
    auto sheet = open(Mode::email);
    EXPECT_EQ(sheet->tabs()->selection().toInt(), int(Mode::email));
    EXPECT_EQ(sheet->contentRows().size(), 4);
    EXPECT_FALSE(sheet->sendButton()->isVisible());
    EXPECT_FALSE(sheet->emailPrivacyNote()->isVisible());
    EXPECT_TRUE(sheet->signedOutNote()->isVisible());
    EXPECT_TRUE(sheet->mailButton()->isVisible());
    test::saveScreenshot(*sheet, "share-email-signed-out");

    sheet->tabs()->tabButtons()[0]->click();
    settle();
    EXPECT_FALSE(sheet->makeLinkButton()->isEnabled());
    EXPECT_FALSE(sheet->linksBlock()->isVisible());
    sheet->doneButton()->click();
    EXPECT_TRUE(dismissed);
}

TEST_F(ShareSheetTest, MakingALinkShowsCopiesAndListsItAndTurningItOffAsksFirst) {
    signIn();
    std::vector<ChatMessage> chat{{.id = Uuid::random(), .text = "a"}, {.id = Uuid::random(), .text = "b"},
                                  {.id = Uuid::random(), .text = "c"}};
    auto sheet = open(Mode::link, chat);
    ASSERT_EQ(sheet->contentRows().size(), 5);
    EXPECT_EQ(sheet->contentRows()[3]->accessibleName(), "Questions asked (3)");
    EXPECT_TRUE(sheet->expiryTags()[1]->isSelected());  // 30 days

    sheet->makeLinkButton()->click();
    settleUntil([&] { return sheet->createdLinkBlock()->isVisible() && sheet->linksBlock()->isVisible(); });
    ASSERT_TRUE(sheet->model().createdLink());
    const QString url = QString::fromStdString(sheet->model().createdLink()->url);
    EXPECT_EQ(sheet->createdLinkText()->plainText(), url);
    EXPECT_EQ(QApplication::clipboard()->text(), url);
    EXPECT_EQ(sheet->toastSlot()->toast()->message, "Private link made and copied.");
    EXPECT_EQ(rig.peer.shares().back()["expiresInDays"], 30);
    test::saveScreenshot(*sheet, "share-link-made");

    // A new choice retires the link made from the old one.
    sheet->contentRows()[4]->click();
    settle();
    EXPECT_FALSE(sheet->createdLinkBlock()->isVisible());
    ASSERT_EQ(sheet->turnOffButtons().size(), 1);

    sheet->turnOffButtons()[0]->click();
    settle();
    QMessageBox* alert = sheet->turnOffAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->textFormat(), Qt::PlainText);
    EXPECT_TRUE(alert->informativeText().contains(QStringLiteral("<img src=")));
    for (auto* b : alert->buttons())
        if (b->text() == "Cancel") b->click();
    settle();
    EXPECT_EQ(rig.peer.shares().back().contains("revokedAt"), false);

    sheet->turnOffButtons()[0]->click();
    settle();
    for (auto* b : sheet->turnOffAlert()->buttons())
        if (b->text() == "Turn off") b->click();
    settleUntil([&] { return !sheet->linksBlock()->isVisible(); });
    EXPECT_TRUE(rig.peer.shares().back().contains("revokedAt"));
    EXPECT_EQ(sheet->toastSlot()->toast()->message, "Private link turned off.");
}

TEST_F(ShareSheetTest, HostileRecipientsStayRecipientsOfTheMailDraft) {
    auto sheet = open(Mode::email);
    sheet->recipientsField()->setText(
        QStringLiteral("a@x.io?bcc=spy@evil.io&body=gone, b@y.io#frag, c@z.io%0Abcc:spy@evil.io"));
    Q_EMIT sheet->recipientsField()->textEdited(sheet->recipientsField()->text());
    sheet->mailButton()->click();
    ASSERT_EQ(opened.size(), 1u);
    const QUrl url(QString::fromStdString(opened[0]), QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << opened[0];
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_EQ(url.path(QUrl::FullyDecoded),
              "a@x.io?bcc=spy@evil.io&body=gone,b@y.io#frag,c@z.io%0Abcc:spy@evil.io");
    const QUrlQuery query(url);
    EXPECT_EQ(query.queryItems().size(), 2);
    EXPECT_FALSE(query.hasQueryItem("bcc"));
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              QStringLiteral("Notes: ") + QString::fromStdString(meeting().title));
    EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded).contains("Summary\r\nWe agreed."));
    EXPECT_TRUE(url.fragment().isEmpty());
}

} // namespace
} // namespace nembit
