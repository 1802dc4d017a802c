/*
 * Holds the interface and state of the chat about one recording. The presenter passes the
 * services, a copy of the recording and its callbacks; the first show event then leads to start(),
 * which fills an empty conversation. From there send() opens a question and replyArrived() closes
 * it, both changing messages_ and redrawing through the private render methods. The accessors hand
 * out child widgets without giving up ownership.
 */
#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "base/Signal.h"
#include "chat/Citations.h"
#include "library/AudioRecordingSession.h"
#include "library/ChatMessage.h"
#include "ui/main/LibraryServices.h"

#include <QMessageBox>
#include <QWidget>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace nembit {

class NembitToastSlot;
class NembitChatComposer;
class NembitChatTurn;
class NembitText;

// The sheet in which the user asks the AI about one recording. The
// conversation is kept in the recording; every checked citation plays the
// recording from its moment. Its presenter puts it in a sheet and gives the
// action that closes that sheet. Main thread.
class MeetingAIChatSheet : public QWidget {
    Q_OBJECT
public:
    using Seek = std::function<void(double seconds)>;

    // Sent as maxTokens with every question, which limits how long an answer can be.
    static constexpr int answerTokens = 4096;

    // An empty onSeek turns citations into a toast instead of playback, and an empty dismiss
    // leaves closing to the presenter.
    MeetingAIChatSheet(LibraryServices services, AudioRecordingSession recording,
                          std::vector<ChatMessage> messages, std::optional<QString> openingPrompt, Seek onSeek,
                          std::function<void()> dismiss, QWidget* parent = nullptr);
    ~MeetingAIChatSheet() override;

    // ---- Operations
    // Runs once, when the sheet first appears: greeting, stored chat, opening prompt.
    void start();
    void submitInput();
    void send(const QString& question);
    void clearChat();
    void openCitation(const QUrl& url);
    void seek(double seconds);
    // The answer actions.
    void sendToTeams(const std::string& answer);
    void copyAnswer(const std::string& answer);
    void scheduleFollowUp(const std::string& answer);

    // ---- State
    const std::vector<ChatMessage>& messages() const { return messages_; }
    // Empty until start() has added a greeting, and it stays empty when the constructor was given
    // messages.
    const std::optional<Uuid>& greetingId() const { return greetingId_; }
    bool isThinking() const { return isThinking_; }
    const Citations::Reading& reading(const Uuid& messageId) const;
    const std::optional<Toast>& toast() const;
    void setToast(std::optional<Toast> toast);
    bool canSend() const;

    // ---- Parts, for tests
    NembitText* titleView() const { return title_; }
    NembitText* aiLine() const { return aiLine_; }
    NembitText* aiModel() const { return aiModel_; }
    QAbstractButton* clearButton() const { return clear_; }
    QAbstractButton* shareButton() const { return share_; }
    QAbstractButton* doneButton() const { return done_; }
    QWidget* stripArea() const { return strips_; }
    QList<NembitChatTurn*> turns() const;
    QList<QAbstractButton*> suggestionButtons() const;
    QWidget* suggestionsView() const { return suggestions_; }
    NembitChatComposer* composer() const { return composer_; }
    NembitToastSlot* toastSlot() const { return toast_; }
    // Null until the user first asks to clear the chat, and again once the alert has been deleted.
    QMessageBox* clearAlert() const { return clearAlert_; }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void render();
    void renderHeader();
    void renderConversation();
    void renderSuggestions();
    void saveMessages();
    void replyArrived(std::string reply);
    std::vector<ChatMessage> withoutGreeting() const;
    bool isAnswer(const ChatMessage& message) const;
    QWidget* actionRow(const std::string& answer, QWidget* parent);
    Citations::Source source() const;

    LibraryServices services_;
    // A copy from when the sheet was made and not refreshed afterwards, so prompts and the title
    // reflect the recording as it was then.
    AudioRecordingSession recording_;
    std::optional<QString> openingPrompt_;
    Seek onSeek_;
    std::function<void()> dismiss_;

    // In display order, with the greeting first when there is one.
    std::vector<ChatMessage> messages_;
    // Keyed by message id, for assistant messages other than the greeting. Fill in an entry before
    // rendering its message, or its citations are drawn from an empty reading.
    std::map<Uuid, Citations::Reading> readings_;
    // True from send() until replyArrived(), on success and failure alike.
    bool isThinking_ = false;
    bool hasSentOpening_ = false;
    std::optional<Uuid> greetingId_;
    // The count at the last redraw, compared with the new one to decide whether to scroll.
    std::size_t shownMessageCount_ = 0;
    bool started_ = false;

    // The widgets below are made once in the constructor and belong to their Qt parents, so
    // nothing here deletes them.
    NembitText* title_ = nullptr;
    NembitText* aiLine_ = nullptr;
    NembitText* aiModel_ = nullptr;
    QAbstractButton* clear_ = nullptr;
    QAbstractButton* share_ = nullptr;
    QAbstractButton* done_ = nullptr;
    QWidget* strips_ = nullptr;
    QVBoxLayout* stripColumn_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* conversation_ = nullptr;
    NembitToastSlot* toast_ = nullptr;
    QWidget* suggestions_ = nullptr;
    NembitChatComposer* composer_ = nullptr;
    // Guarded because Qt may delete the alert while this pointer still refers to it.
    QPointer<QMessageBox> clearAlert_;
    // The connected callbacks capture this sheet, so the connections are held alongside it.
    std::vector<Connection> connections_;
};

} // namespace nembit
