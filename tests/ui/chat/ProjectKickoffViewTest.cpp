// The project kickoff sheet in both its modes, with its hand-offs to the
// meeting chat, the Ask page and outside chat pages.
#include "ui/chat/ProjectKickoffView.h"

#include "ChatRig.h"
#include "chat/ProjectBriefBuilder.h"
#include "ui/chat/ChatParts.h"
#include "ui/chat/AskNembitView.h"
#include "ui/chat/MeetingAIChatSheet.h"
#include "ui/kit/NembitRow.h"
#include "ui/kit/NembitText.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/MainView.h"

#include <QClipboard>
#include <QDialog>
#include <QPlainTextEdit>
#include <QUrlQuery>

namespace nembit {
namespace {

// Presents the kickoff sheet in a dialog over a host window, or through the main window's client
// feed, presses its rows and reads what comes out. Those results land in different places: links
// in chat.opened, copies on the system clipboard, messages in the sheet's toast, and model calls
// in chat.llm. Most tests go through present(), which fills dialog and sheet, so neither can be
// used before it. A scripted answer has to be set before the Ask row is clicked, since that click
// sends the brief.
class ProjectKickoffViewTest : public ::testing::Test {
protected:
    ProjectKickoffViewTest() {
        host.resize(900, 760);
        host.show();
    }
    void TearDown() override {
        // The dialog goes first, while the host and the rig it was built on still exist. A null
        // pointer means it has already been deleted.
        if (dialog) delete dialog.data();
        window.reset();
        chat.settle();
    }

    test::ChatRig chat;
    QWidget host;
    // Opens the sheet for a recording, or for a client without a continuation.
    void present(const std::function<ProjectKickoffView*(std::function<void()> close)>& make) {
        // presentSheet() supplies the close callback and returns only the dialog, so the kickoff
        // view that `make` created is looked up inside it.
        dialog = chatParts::presentSheet(&host, make);
        sheet = dialog->findChild<ProjectKickoffView*>();
        chat.settle();
    }
    void presentRecording(const AudioRecordingSession& r) {
        present([&](std::function<void()> close) { return new ProjectKickoffView(chat.services(), r, std::move(close)); });
    }

    QPointer<QDialog> dialog;
    QPointer<ProjectKickoffView> sheet;
    std::unique_ptr<MainView> window;
};

TEST_F(ProjectKickoffViewTest, ARecordingBriefContinuesInTheMeetingChatOverTheSheet) {
    const AudioRecordingSession r = chat.add("Launch review", 1, 4);
    presentRecording(r);
    // The expected text comes from the same builder, so this checks which variant is shown (false
    // leaves the transcript out), not its wording.
    const QString brief = QString::fromStdString(ProjectBriefBuilder::recordingPrompt(r, false));
    EXPECT_EQ(sheet->brief(), brief);
    EXPECT_EQ(sheet->askRowView()->subtitleView()->plainText().toStdString(),
              "Uses your Claude key \u00B7 " + chat.ai.model(AIProvider::claude));
    EXPECT_TRUE(sheet->askRow()->isEnabled());
    test::saveScreenshot(*dialog, "kickoff-recording");

    // The transcript switch lengthens the brief.
    sheet->transcriptSwitch()->click();
    EXPECT_EQ(sheet->brief(), QString::fromStdString(ProjectBriefBuilder::recordingPrompt(r, true)));
    // Switched back, so that the brief sent below is the short one held in `brief`.
    sheet->transcriptSwitch()->click();

    chat.llm.answer("Project name: Launch.");
    sheet->askRow()->click();
    chat.settle();
    MeetingAIChatSheet* meeting = sheet->chatSheet();
    ASSERT_NE(meeting, nullptr);
    EXPECT_TRUE(dialog->isVisible()) << "the kickoff sheet stays open underneath";
    // Three messages: the greeting, the brief as the user's question, and the answer.
    ASSERT_TRUE(chat.settleUntil([&] { return meeting->messages().size() == 3; }));
    // The greeting is not sent: the brief is first in the request, though it stands second in the
    // chat.
    EXPECT_EQ(QString::fromStdString(chat.llm.requests().at(0)["messages"][0]["content"].get<std::string>()), brief);
    EXPECT_EQ(meeting->messages()[1].text, brief.toStdString());
}

TEST_F(ProjectKickoffViewTest, OutsideChatsGetTheBriefByLinkAndClipboard) {
    const AudioRecordingSession r = chat.add("Launch review", 1, 4);
    chat.ai.setKey("", AIProvider::claude);
    presentRecording(r);
    // Only the row that asks inside the app is off; the provider rows below still work, because
    // they open a page instead of calling a model.
    EXPECT_FALSE(sheet->askRow()->isEnabled());
    EXPECT_EQ(sheet->askRowView()->subtitleView()->plainText(), "Add an AI key under Settings \u203A AI models");

    sheet->providerRow(AIProvider::claude)->click();
    ASSERT_EQ(chat.opened.size(), 1u);
    EXPECT_EQ(chat.opened[0].scheme(), "https");
    // queryItemValue() leaves some escapes in place by default, so full decoding is needed to
    // compare with the brief as written.
    EXPECT_EQ(QUrlQuery(chat.opened[0]).queryItemValue("q", QUrl::FullyDecoded), sheet->brief());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet->brief());
    EXPECT_EQ(*sheet->toast(), (Toast{"Opened Claude. The brief is also on your clipboard.", Toast::Kind::success}));

    // This toast tells the user to paste, whereas Claude's link already carried the brief and the
    // clipboard was a second copy.
    sheet->providerRow(AIProvider::gemini)->click();
    EXPECT_EQ(*sheet->toast(), (Toast{"Opened Gemini. Paste the brief to begin.", Toast::Kind::success}));

    // From here the rig refuses to open links; the toast has to report the failure and still point
    // to the clipboard.
    chat.openAccepts = false;
    sheet->providerRow(AIProvider::openai)->click();
    EXPECT_EQ(*sheet->toast(), (Toast{"Could not open OpenAI. The brief is on your clipboard.", Toast::Kind::failure}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet->brief());

    // Cleared because the provider rows have already put the same text there, which would satisfy
    // the next check without any copying.
    QGuiApplication::clipboard()->clear();
    sheet->copyRow()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sheet->brief());
    EXPECT_EQ(*sheet->toast(), (Toast{"Copied the project brief.", Toast::Kind::success}));
}

TEST_F(ProjectKickoffViewTest, ShareOpensAMailMessageWithTheFullBriefOnTheClipboard) {
    const AudioRecordingSession r = chat.add("Launch review", 1, 4);
    presentRecording(r);
    // Long enough that the mail body is cut.
    sheet->previewRow()->click();
    // Setting the editor's text replaces the brief at once, so brief() below returns all of it,
    // 500 characters past the limit for links.
    sheet->editor()->setPlainText(QString(qsizetype(ProjectBriefBuilder::linkCharacterLimit + 500), QLatin1Char('b')));
    const QString full = sheet->brief();
    // A marker: if sharing left the clipboard alone, "earlier" would still be there and the
    // comparison with the full text would fail.
    QGuiApplication::clipboard()->setText("earlier");
    sheet->shareBrief();
    ASSERT_EQ(chat.opened.size(), 1u);
    EXPECT_EQ(chat.opened[0].scheme(), "mailto");
    const QString body = QUrlQuery(chat.opened[0]).queryItemValue("body", QUrl::FullyDecoded);
    EXPECT_FALSE(body.contains(full)) << "the mail holds the cut text";
    EXPECT_NE(body.indexOf("The full version is on your clipboard"), -1);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), full) << "the cut text's promise holds";
    EXPECT_EQ(*sheet->toast(),
              (Toast{"Opened a new mail message. The full brief is on your clipboard.", Toast::Kind::success}));

    chat.openAccepts = false;
    // Set again, because the first share has already left the full brief there.
    QGuiApplication::clipboard()->setText("earlier");
    sheet->shareBrief();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), full);
    EXPECT_EQ(*sheet->toast(), (Toast{"No mail program opened. The brief is on your clipboard.", Toast::Kind::failure}));
}

// The sheet promises what this desktop does: Share writes a mail, and no line names another system's programs.
TEST_F(ProjectKickoffViewTest, EveryLineNamesOnlyWhatThisDesktopDoes) {
    presentRecording(chat.add("Launch review", 1, 4));
    QStringList shown;
    // Searches the dialog and not just the sheet, so text in the frame around it is included.
    for (NembitText* text : dialog->findChildren<NembitText*>()) shown << text->plainText();
    EXPECT_TRUE(shown.contains("Send by email from your mail program")) << shown.join(" | ").toStdString();
    // The match is a case-sensitive substring, so an ordinary word such as "Machine" would fail
    // here too.
    for (const QString& line : shown)
        for (const char* elsewhere : {"Apple", "Mac", "iCloud", "Finder"})
            EXPECT_FALSE(line.contains(QLatin1String(elsewhere))) << line.toStdString();
}

// Mail programs read a bare "+" in a mailto link as a space, as forms do.
TEST_F(ProjectKickoffViewTest, AMailedBriefKeepsItsPlusSigns) {
    const AudioRecordingSession r = chat.add("Launch review", 1, 4);
    presentRecording(r);
    sheet->previewRow()->click();
    // Each of these characters means something in a link: "&" separates fields, "#" starts a
    // fragment, "%" starts an escape and "+" may stand for a space.
    const QString text = QStringLiteral("Port it to C++20: 1+1=2 & a#b, 50% done?");
    sheet->editor()->setPlainText(text);
    sheet->shareBrief();
    ASSERT_EQ(chat.opened.size(), 1u);
    // The encoded bytes are examined because QUrlQuery keeps "+" as it is and would not show the
    // loss.
    const QByteArray link = chat.opened[0].toEncoded();
    EXPECT_FALSE(link.contains('+')) << link.toStdString();
    // Read the way a mail program reads it: "+" as a space, then the escapes.
    QByteArray query = link.mid(link.indexOf("body=") + 5);
    // Must come before the escapes are decoded. In this order "1%2B1" becomes "1+1"; the other way
    // round the decoded plus would turn into a space. The text taken above runs to the end of the
    // link, so the body has to be its last field.
    query.replace('+', ' ');
    EXPECT_EQ(QString::fromUtf8(QByteArray::fromPercentEncoding(query)), sheet->brief());
}

TEST_F(ProjectKickoffViewTest, AnEditedBriefIsUsedEverywhereUntilItIsReset) {
    const AudioRecordingSession r = chat.add("Launch review", 1, 4);
    presentRecording(r);
    const QString derived = sheet->brief();

    // Opening and closing the preview edits nothing.
    sheet->previewRow()->click();
    EXPECT_TRUE(sheet->editor()->isVisibleTo(sheet));
    EXPECT_EQ(sheet->editor()->toPlainText(), derived);
    sheet->previewRow()->click();
    // Opening the preview fills the editor with the derived brief, and that must not count as an
    // edit.
    EXPECT_FALSE(sheet->hasEdited());
    EXPECT_TRUE(sheet->transcriptSwitch()->isEnabled());

    sheet->previewRow()->click();
    sheet->editor()->setPlainText("My own brief");
    EXPECT_TRUE(sheet->hasEdited());
    EXPECT_EQ(sheet->previewRowView()->subtitleView()->plainText(), "Edited");
    // "My own brief" is 2 + 1 + 3 + 1 + 5 = 12 characters, spaces included.
    EXPECT_EQ(sheet->copyRowView()->subtitleView()->plainText(), "12 characters");
    EXPECT_FALSE(sheet->transcriptSwitch()->isEnabled());
    // A click on a disabled switch does nothing, so the derived text cannot overwrite what the
    // user wrote.
    sheet->transcriptSwitch()->click();
    EXPECT_EQ(sheet->brief(), "My own brief");
    sheet->copyRow()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "My own brief");
    test::saveScreenshot(*dialog, "kickoff-edited");

    sheet->resetButton()->click();
    EXPECT_EQ(sheet->brief(), derived);
    EXPECT_TRUE(sheet->transcriptSwitch()->isEnabled());
    // After the reset the brief follows the switch again, so it must now differ from the version
    // without the transcript.
    sheet->transcriptSwitch()->click();
    EXPECT_NE(sheet->brief(), derived);
}

TEST_F(ProjectKickoffViewTest, AClientBriefFromTheFeedIsAskedOnTheAskPage) {
    ClientFolder acme;
    acme.id = Uuid::random();
    acme.name = "Acme";
    chat.folders.add(acme);
    chat.add("Acme kickoff", 2, 2, acme.id);
    chat.add("Acme follow-up", 1, 0, acme.id);
    // The whole window is needed here: the feed opens the sheet, and the Ask page that takes over
    // belongs to the window.
    window = std::make_unique<MainView>(chat.services(), NavigationItem::folder(acme.id));
    window->resize(1180, 760);
    window->show();
    chat.settle();
    ASSERT_NE(window->feed(), nullptr);
    auto* start = window->feed()->clientHeader()->findChild<QAbstractButton*>("startProject");
    ASSERT_NE(start, nullptr);
    start->click();
    chat.settle();
    ASSERT_NE(window->feed()->kickoffSheet(), nullptr);
    auto* kickoff = window->feed()->kickoffSheet()->findChild<ProjectKickoffView*>();
    ASSERT_NE(kickoff, nullptr) << "the feed's Start a project opens the kickoff sheet";
    const QString brief = kickoff->brief();
    EXPECT_TRUE(brief.startsWith("I want to set up and manage a project for client \"Acme\""));
    EXPECT_TRUE(kickoff->askRow()->isEnabled());

    chat.llm.answer("Here is the plan.");
    kickoff->askRow()->click();
    chat.settle();
    AskNembitView* page = window->askPage();
    ASSERT_NE(page, nullptr);
    // Two messages, not three as in the meeting chat: the Ask page adds no greeting, so the brief
    // is at index 0.
    ASSERT_TRUE(chat.settleUntil([&] { return page->messages().size() == 2; }));
    EXPECT_EQ(page->folderId(), acme.id);
    // The page stores the question without surrounding whitespace, hence the trimmed comparison.
    EXPECT_EQ(QString::fromStdString(page->messages()[0].text), brief.trimmed());
}

TEST_F(ProjectKickoffViewTest, AClientSheetWithoutAContinuationPointsToTheAskPage) {
    ClientFolder acme;
    acme.id = Uuid::random();
    acme.name = "Acme";
    present([&](std::function<void()> close) {
        // The null argument is the missing continuation. With nowhere to hand the brief, the Ask
        // row is off and its subtitle sends the user to the Ask page instead.
        return new ProjectKickoffView(chat.services(), acme, {}, nullptr, std::move(close));
    });
    EXPECT_FALSE(sheet->askRow()->isEnabled());
    EXPECT_EQ(sheet->askRowView()->subtitleView()->plainText(),
              "Open Ask nembit and choose this client to ask across its recordings");
    // Off for another reason than after an edit: the caption says that there is no transcript to
    // add.
    EXPECT_FALSE(sheet->transcriptSwitch()->isEnabled());
    EXPECT_EQ(sheet->transcriptCaption()->plainText(), "No transcript is available yet.");
}

} // namespace
} // namespace nembit
