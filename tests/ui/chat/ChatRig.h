#pragma once

// The chat screens over a real library in a temporary folder, an LLM stand-in
// on 127.0.0.1 answering as the Claude messages API does, Teams on a loopback
// stand-in and a calendar folder of their own.
#include "../capture/CaptureScreenshot.h"
#include "../main/TestLibraryServices.h"
#include "account/CalendarManager.h"
#include "ai/AIChatEngine.h"
#include "ai/AIConnectionsManager.h"
#include "ai/AIConsent.h"
#include "app/KeychainStore.h"
#include "base/Executor.h"
#include "base/UserDefaults.h"
#include "chat/LibraryChatStore.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "outputs/HttpTeamsWebhookDispatcher.h"
#include "outputs/ShareService.h"
#include "platform/calendar/VdirCalendarStore.h"
#include "platform/http/HttpClient.h"
#include "platform/secrets/MemorySecretBackend.h"
#include "support/CaptureCoordinatorRig.h"
#include "support/LoopbackServer.h"
#include "support/QtTestApp.h"
#include "support/TeamsStandIn.h"
#include "support/TestEnvironment.h"
#include "ui/kit/NembitChatContextStrip.h"
#include "ui/kit/NembitChatTurn.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitText.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextLayout>
#include <QUrl>

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace nembit::test {

// Answers each /v1/messages request with the next scripted reply: a text
// answer, or a raw status and body. Requests can be held until released.
class LlmStandIn {
public:
    struct Reply {
        int status = 200;
        std::string body;
    };

    LlmStandIn() {
        peer_.server().Post("/v1/messages", [this](const httplib::Request& in, httplib::Response& out) {
            std::unique_lock lock(mutex_);
            requests_.push_back(nlohmann::json::parse(in.body, nullptr, false));
            released_.wait(lock, [this] { return !holding_; });
            Reply reply = replies_.empty() ? Reply{200, answerBody("No reply was scripted.")} : replies_.front();
            if (!replies_.empty()) replies_.pop_front();
            out.status = reply.status;
            out.set_content(reply.body, "application/json");
        });
    }
    ~LlmStandIn() { release(); }

    static std::string answerBody(const std::string& text) {
        return nlohmann::json{{"content", nlohmann::json::array({{{"type", "text"}, {"text", text}}})}}.dump();
    }
    void answer(const std::string& text) { script({200, answerBody(text)}); }
    void script(Reply reply) {
        std::lock_guard lock(mutex_);
        replies_.push_back(std::move(reply));
    }
    void hold() {
        std::lock_guard lock(mutex_);
        holding_ = true;
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }
    std::vector<nlohmann::json> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::string baseUrl() const { return peer_.baseUrl(); }
    HttpClient::Options clientOptions() const { return peer_.clientOptions(); }

private:
    LoopbackServer peer_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool holding_ = false;
    std::deque<Reply> replies_;
    std::vector<nlohmann::json> requests_;
};

// The archive is never reached from the chat screens.
class NoArchive final : public CloudflareR2Uploader {
public:
    void upload(Request, Completion) override {}
    void deleteFromService(Uuid, std::string, std::string, DeleteCompletion) override {}
};

class ChatRig {
public:
    ChatRig() {
        qtTestApp();
        ai.setKey("sk-ant-test", AIProvider::claude);
        consent.record(AIDestination::claude, true);
    }
    ~ChatRig() {
        llm.release();
        settle();
    }

    // Runs posted work and Qt events until `done` holds, or about 10 seconds.
    bool settleUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 1000; ++i) {
            settle();
            if (done()) return true;
            QTest::qWait(10);
        }
        return false;
    }
    void settle() {
        for (int i = 0; i < 3; ++i) {
            main.drain();
            QApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    // A recording in the library; with `segments`, one speaker turn every 10 seconds.
    AudioRecordingSession add(const std::string& title, double hoursAgo, int segments,
                              std::optional<Uuid> folder = std::nullopt) {
        AudioRecordingSession r;
        r.id = Uuid::random();
        r.title = title;
        r.createdAt = rig.clock.now().adding(-3600 * hoursAgo);
        r.duration = 120;
        r.category = "Meeting";
        r.clientFolderId = folder;
        r.localAudioURL = rig.dir.path() / "Recordings" / (r.id.toString() + ".m4a");
        r.summary = title + " summary: we agreed to ship on Friday.";
        std::string text;
        if (segments > 0) {
            std::vector<SpeakerSegment> list;
            for (int i = 0; i < segments; ++i) {
                SpeakerSegment s;
                s.id = Uuid::random();
                s.speakerName = i % 2 ? "Ben" : "Ana";
                s.speakerInitial = i % 2 ? "B" : "A";
                s.startTime = 10.0 * i;
                s.endTime = 10.0 * i + 9;
                s.text = "Point " + std::to_string(i) + " about shipping on Friday.";
                text += (text.empty() ? "" : " ") + s.text;
                list.push_back(s);
            }
            r.speakerSegments = list;
        } else {
            text = "We talked about shipping on Friday.";
        }
        r.transcriptText = text;
        EXPECT_TRUE(rig.store->add(r));
        return r;
    }

    LibraryServices services() {
        LibraryServices s = libraryServices(rig, folders, archive);
        s.syncOn = [] { return false; };
        s.calendar = &calendar;
        s.aiConnections = &ai;
        s.consent = &consent;
        s.chatEngine = &engine;
        s.chats = &chats;
        s.teams = &teams;
        s.share = &share;
        s.importedMemory = [this] { return memory; };
        s.openURL = [this](const QUrl& url) {
            opened.push_back(url);
            return openAccepts;
        };
        return s;
    }

    ManualMain main;
    CaptureCoordinatorRig rig{main.executor()};
    ClientFolderStore folders{rig.dir.path() / "client_folders_v1.json", rig.clock};
    NoArchive archive;
    ThreadPoolExecutor background{2, "chat-test"};
    LlmStandIn llm;
    HttpClient http{llm.clientOptions()};
    UserDefaults defaults{std::filesystem::path()};
    AIConsent consent{defaults, main.executor()};
    AIChatEngine engine{{http, background, main.executor(), consent, nullptr, [] { return AIProvider::claude; },
                         {llm.baseUrl(), llm.baseUrl(), llm.baseUrl()}}};
    std::shared_ptr<MemorySecretBackend> secrets = std::make_shared<MemorySecretBackend>();
    KeychainStore keychain{secrets, nullptr};
    AIConnectionsManager ai{keychain, defaults, engine, nullptr};
    ShareService share{{rig.account, keychain, defaults}};
    LibraryChatStore chats{rig.dir.path() / "ask_conversations_v1.json", rig.clock};
    TeamsStandIn teamsPeer;
    HttpClient teamsHttp{teamsPeer.clientOptions()};
    HttpTeamsWebhookDispatcher teams{teamsHttp, background, rig.clock};
    VdirCalendarStore calendarStore{rig.dir.path() / "Calendars"};
    CalendarManager calendar{{calendarStore, {}, rig.clock, background, "UTC"}};
    std::string memory;
    std::vector<QUrl> opened;
    bool openAccepts = true;
};

// The lines the visible context strips under `area` show, top first.
inline QStringList stripTexts(QWidget* area) {
    QStringList out;
    for (auto* strip : area->findChildren<NembitChatContextStrip*>())
        if (strip->isVisibleTo(area)) out << strip->notice()->findChild<NembitText*>()->plainText();
    return out;
}

// The links an answer is drawn with: (linked text, address).
inline std::vector<std::pair<QString, QString>> drawnLinks(NembitChatTurn* turn) {
    std::vector<std::pair<QString, QString>> out;
    if (!turn || !turn->prose()) return out;
    QTextDocument* document = turn->prose()->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().isAnchor() || !fragment.charFormat().anchorHref().isEmpty())
                out.emplace_back(fragment.text(), fragment.charFormat().anchorHref());
        }
    return out;
}

// Clicks the drawn text `text` in an answer, as the user would.
inline bool clickText(NembitChatTurn* turn, const QString& text) {
    QTextBrowser* prose = turn->prose();
    QTextDocument* document = prose->document();
    const QTextCursor found = document->find(text);
    if (found.isNull()) return false;
    QTextCursor middle(document);
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    const QRect rect = prose->cursorRect(middle);
    const QPoint at(rect.center().x(), rect.center().y());
    QTest::mouseClick(prose->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    return true;
}

// Clicks the shown text `text` of a label (a question's bubble), as the user would.
inline bool clickLabelText(QLabel* label, const QString& text) {
    QTextDocument* document = label ? label->findChild<QTextDocument*>() : nullptr;
    if (!document) return false;
    const QTextCursor found = document->find(text);
    if (found.isNull()) return false;
    const int middle = (found.selectionStart() + found.selectionEnd()) / 2;
    const QTextBlock block = document->findBlock(middle);
    const QTextLine line = block.layout()->lineForTextPosition(middle - block.position());
    if (!line.isValid()) return false;
    const QPointF inDocument = document->documentLayout()->blockBoundingRect(block).topLeft() +
                               QPointF(line.cursorToX(middle - block.position()), line.y() + line.height() / 2);
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier,
                      label->contentsRect().topLeft() + inDocument.toPoint());
    return true;
}

} // namespace nembit::test

QT_BEGIN_NAMESPACE
// Readable failures for the texts the screens show.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE
