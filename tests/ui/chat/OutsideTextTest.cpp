// Text from outside (titles a model may suggest, names of clients, speakers
// and chats, a question as typed) reaches alerts, labels and tooltips as
// plain text: markup in it is shown as typed, never drawn or followed.
#include "ChatRig.h"
#include "library/SpeakerDirectory.h"
#include "ui/chat/AskNembitView.h"
#include "ui/chat/ChatParts.h"
#include "ui/chat/MeetingAIChatSheet.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitChatTurn.h"
#include "ui/kit/NoteText.h"
#include "ui/main/HomeFeedView.h"
#include "ui/main/MainView.h"
#include "ui/recording/RecordingDetailView.h"
#include "ui/transcript/SpeakerManagementView.h"

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QTextDocument>

namespace nembit {
namespace {

// Puts one string of HTML into names, titles, notes and a question, opens the alert, label or
// tooltip that repeats it, and checks that the tags themselves are displayed. Each case opens its
// own screen and returns the widget to inspect; look() walks that widget's tree and asks drawn()
// what Qt would paint, so the comparison is made on what is displayed and not on what is stored.
// The cases share one rig and run in order, so what one stores is there for the next. A second
// test follows the home feed's subtitle through changes of keys and consent.
const QString kMarkup = QStringLiteral(R"(<a href="http://x">x</a><img src="file:///etc/passwd">)");

// A text as its reader sees it, drawn in `format` the way Qt's labels and tooltips draw it.
QString drawn(const QString& text, Qt::TextFormat format) {
    // AutoText is decided by mightBeRichText(). The markup opens with a known tag, so it comes
    // back unchanged under PlainText but goes on to the HTML parser under AutoText.
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text))) return text;
    QTextDocument document;
    document.setHtml(text);
    // Parsing drops the tags, so the raw markup no longer contains itself afterwards, while an
    // escaped copy (&lt;a ...) comes back exactly as typed. Both plain labels and properly escaped
    // rich ones therefore pass.
    return document.toPlainText();
}

// Every label under `root` (itself included) that shows the markup as typed, and
// every one that holds it in any form.
struct Seen {
    int asTyped = 0;
    // Counts texts, not widgets: a label with the markup in its text and in its tooltip adds 2.
    int holding = 0;
    // Set only when a label opens links and its text is drawn differently from how it is stored; a
    // plain-text label with the same property does not count.
    bool followsLinks = false;
};
Seen look(QWidget* root) {
    Seen seen;
    QList<QWidget*> widgets = root->findChildren<QWidget*>();
    // findChildren() returns descendants only, and a case may return the very button whose tooltip
    // matters.
    widgets.prepend(root);
    for (QWidget* w : widgets) {
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString shown = drawn(label->text(), label->textFormat());
            // Looks for a fragment without <, >, & or quotes, because HTML escaping leaves it
            // alone. An escaped label is still counted as holding the text, which a search for the
            // whole markup would miss.
            if (label->text().contains(QStringLiteral("etc/passwd"))) ++seen.holding;
            if (shown.contains(kMarkup)) ++seen.asTyped;
            seen.followsLinks = seen.followsLinks || (label->openExternalLinks() && shown != label->text());
        }
        // A tooltip has no text format of its own; Qt guesses it from the content, hence AutoText
        // below.
        if (w->toolTip().contains(QStringLiteral("etc/passwd"))) {
            ++seen.holding;
            if (drawn(w->toolTip(), Qt::AutoText).contains(kMarkup)) ++seen.asTyped;
        }
    }
    return seen;
}

// The rig is declared first and so destroyed last, after the widgets built on its services.
class OutsideTextTest : public ::testing::Test {
protected:
    void TearDown() override {
        screen.reset();
        speakers.reset();
        window.reset();
        chat.settle();
    }
    // The new window is built before the assignment destroys the old one. The returned reference
    // holds until the next call or TearDown().
    MainView& openWindow(NavigationItem item) {
        window = std::make_unique<MainView>(chat.services(), item);
        window->resize(1180, 760);
        window->show();
        chat.settle();
        return *window;
    }

    test::ChatRig chat;
    std::unique_ptr<MainView> window;
    std::unique_ptr<RecordingDetailView> screen;
    std::unique_ptr<SpeakerManagementView> speakers;
    QWidget host;
    QPointer<QDialog> dialog;
};

TEST_F(OutsideTextTest, MarkupInOutsideTextShowsAsTyped) {
    const std::string markup = kMarkup.toStdString();
    ClientFolder client;
    client.id = Uuid::random();
    client.name = markup;
    // The header case looks at the client's vocabulary, so the markup has to be there as well as
    // in the name.
    client.customWords = std::vector<std::string>{markup};
    chat.folders.add(client);
    const AudioRecordingSession titled = chat.add(markup, 1, 2);

    struct Case {
        const char* place;
        // Deferred, so that a screen is built only when its case runs and can replace the one
        // before it.
        std::function<QWidget*()> show;
    };
    const std::vector<Case> cases{
        {"the home feed's delete alert",
         [&]() -> QWidget* {
             openWindow(NavigationItem::home()).feed()->askToDelete(titled);
             return window->feed()->deleteDialog();
         }},
        {"the delete-client alert",
         [&]() -> QWidget* {
             openWindow(NavigationItem::home()).confirmDeleteClient(client);
             return window->deleteClientAlert();
         }},
        {"the client feed's import tooltip",
         [&]() -> QWidget* { return openWindow(NavigationItem::folder(client.id)).feed()->importButton(); }},
        {"the client header's vocabulary",
         [&]() -> QWidget* { return openWindow(NavigationItem::folder(client.id)).feed()->clientHeader(); }},
        {"the recording screen's delete alert",
         [&]() -> QWidget* {
             screen = std::make_unique<RecordingDetailView>(chat.services(), titled.id, [] {});
             screen->confirmDelete();
             return screen->deleteAlert();
         }},
        {"the recording screen's key moment alert",
         [&]() -> QWidget* {
             screen = std::make_unique<RecordingDetailView>(chat.services(), titled.id, [] {});
             // The moment is handed straight to the screen without being added to the recording.
             HighlightMoment moment;
             moment.id = Uuid::random();
             moment.note = markup;
             screen->confirmRemoveMoment(moment);
             return screen->momentAlert();
         }},
        {"the meeting chat's clear alert",
         [&]() -> QWidget* {
             // Kept in the fixture so that the loop can delete the whole dialog once its alert has
             // been inspected.
             dialog = chatParts::presentSheet(&host, [&](std::function<void()> close) {
                 return new MeetingAIChatSheet(chat.services(), titled, {}, std::nullopt, nullptr, std::move(close));
             });
             auto* sheet = dialog->findChild<MeetingAIChatSheet*>();
             sheet->clearButton()->click();
             return sheet->clearAlert();
         }},
        {"the Ask page's delete alert",
         [&]() -> QWidget* {
             auto* page = new AskNembitView(chat.services(), {}, &host);
             LibraryConversation conversation;
             conversation.id = Uuid::random();
             conversation.messages.push_back(chatParts::newMessage(ChatMessage::MessageSender::user, markup,
                                                                   chat.rig.clock.now()));
             page->confirmDelete(conversation);
             return page->deleteAlert();
         }},
        {"a framed sheet's alert (merging speakers)",
         [&]() -> QWidget* {
             chat.rig.store->renameSpeaker(titled.id, "Ana", markup);
             speakers = std::make_unique<SpeakerManagementView>(*chat.rig.store, chat.rig.clock);
             speakers->show();
             chat.settle();
             const auto& profiles = speakers->shownProfiles();
             const auto named = std::find_if(profiles.begin(), profiles.end(),
                                             [&](const SpeakerProfile& p) { return p.name == markup; });
             // Returning null makes the loop's assertion fail under this case's name instead of
             // dereferencing end().
             if (named == profiles.end()) return nullptr;
             QMenu* menu = speakers->menuFor(*named, speakers.get());
             // Triggers the entries of submenus only, leaving the menu's direct entries alone, so
             // the merge is reached without knowing the other speaker's name.
             for (QAction* a : menu->actions())
                 if (a->menu())
                     for (QAction* target : a->menu()->actions()) target->trigger();
             return speakers->mergeAlert();
         }},
        {"a speaker row's options tooltip",
         [&]() -> QWidget* {
             // Nothing is renamed here: the store still holds the name given in the merging case,
             // so this case has to come after it.
             speakers = std::make_unique<SpeakerManagementView>(*chat.rig.store, chat.rig.clock);
             speakers->show();
             chat.settle();
             return speakers.get();
         }},
        {"the user's question in a chat",
         [&]() -> QWidget* { return chatParts::questionTurn(markup, 17, [](const QUrl&) {}, &host); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        QWidget* shown = c.show();
        chat.settle();
        // An assertion leaves the test, so the remaining cases do not run after a null widget.
        ASSERT_NE(shown, nullptr);
        const Seen seen = look(shown);
        // Without this, a screen that never shows the markup would pass the next check with 0
        // equal to 0.
        EXPECT_GE(seen.holding, 1) << "the case reaches the text";
        EXPECT_EQ(seen.asTyped, seen.holding) << "every place holding it shows it as typed";
        EXPECT_FALSE(seen.followsLinks);
        if (auto* box = qobject_cast<QMessageBox*>(shown)) box->close();
        // Comes last because the inspected alert may belong to the dialog. Deleting it also nulls
        // the QPointer, so later cases skip this step.
        if (dialog) delete dialog.data();
        chat.settle();
    }
}

// The home feed's privacy line counts the AI companies that may receive
// content now, and follows keys and answers as they change.
TEST_F(OutsideTextTest, ThePrivacyLineCountsTheAIInUseAndFollowsKeysAndConsent) {
    HomeFeedView* feed = openWindow(NavigationItem::home()).feed();
    ASSERT_NE(feed, nullptr);
    // The rig holds a Claude key that may be used.
    EXPECT_TRUE(feed->subtitleText().endsWith("+ 1 AI")) << feed->subtitleText().toStdString();
    // Claude's key is left in place, so the refusal alone takes it out of the count.
    chat.consent.record(AIDestination::claude, false);
    chat.settle();
    EXPECT_TRUE(feed->subtitleText().endsWith("Nothing sent")) << feed->subtitleText().toStdString();
    chat.ai.setKey("sk-test-openai", AIProvider::openai);
    chat.consent.record(AIDestination::openai, true);
    chat.consent.record(AIDestination::claude, true);
    // Settled once after all three changes: the new OpenAI key, its consent and Claude's renewed
    // consent together give 2.
    chat.settle();
    EXPECT_TRUE(feed->subtitleText().endsWith("+ 2 AI")) << feed->subtitleText().toStdString();
    chat.ai.setKey("", AIProvider::claude);
    chat.settle();
    EXPECT_TRUE(feed->subtitleText().endsWith("+ 1 AI")) << feed->subtitleText().toStdString();
}

} // namespace
} // namespace nembit
