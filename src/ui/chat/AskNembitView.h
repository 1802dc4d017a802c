/*
 * Holds the state of one chat with the recording library and the widgets that show it. The
 * transcript, the thinking flag, the optional status texts and the citation readings, keyed by
 * message id, sit beside plain pointers to the page's parts. Control enters through the two
 * setters and the operations; the state accessors only read. Scope and handed question are kept as
 * the page's own copies, and changes travel back to the main window through callbacks in Inputs.
 */
#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"
#include "base/Uuid.h"
#include "chat/Citations.h"
#include "chat/LibraryConversation.h"
#include "library/ChatMessage.h"
#include "ui/kit/NembitPaper.h"
#include "ui/main/LibraryServices.h"

#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QComboBox;
class QMessageBox;
class QScrollArea;
class QVBoxLayout;

namespace nembit {

class NembitChatComposer;
class NembitChatSuggestions;
class NembitChatTurn;
class NembitText;
struct AudioRecordingSession;
// The incomplete type is enough to declare a by-value return such as contextFor(), but defining or
// calling it needs the full type.
struct MeetingLibraryContext;

// The main window's page for asking across every recording or one client's:
// the chat column (status, conversation, suggestions, composer) and the side
// panel (new chat, scope, recent chats). Main thread.
class AskNembitView : public NembitPaper {
    Q_OBJECT
public:
    // What the main window shares with the page: its Ask scope and handed
    // question (written back through the setters) and opening a recording.
    struct Inputs {
        std::optional<Uuid> folderId;
        std::optional<QString> handedPrompt;
        // An empty std::function throws when called, so a caller of these three must know they
        // were supplied or test them first.
        std::function<void(const std::optional<Uuid>&)> setFolderId;
        std::function<void(const std::optional<QString>&)> setHandedPrompt;
        std::function<void(const Uuid& recordingId, double seconds)> onOpenRecording;
    };

    static constexpr int totalBudget = 24000;
    static constexpr int excerptBudget = 2000;
    static constexpr int answerTokens = 4096;
    static constexpr int recentChatLimit = 30;

    AskNembitView(LibraryServices services, Inputs inputs, QWidget* parent = nullptr);
    ~AskNembitView() override;

    // ---- The bindings, changed by the main window or the picker
    const std::optional<Uuid>& folderId() const { return folderId_; }
    void setFolderId(const std::optional<Uuid>& folderId);
    const std::optional<QString>& handedPrompt() const { return handedPrompt_; }
    void setHandedPrompt(const std::optional<QString>& prompt);

    // ---- Operations
    void ask(const QString& question);
    void openConversation(const LibraryConversation& conversation);
    void startNewChat();
    void openCitedRecording(const Uuid& recordingId, double seconds);
    // Any link opened from the conversation.
    void openLink(const QUrl& url);
    void confirmDelete(const LibraryConversation& conversation);

    // ---- State, as the screen shows it
    const Uuid& conversationId() const { return conversationId_; }
    const std::vector<ChatMessage>& messages() const { return messages_; }
    bool isThinking() const { return isThinking_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    const std::optional<QString>& lastCoverage() const { return lastCoverage_; }
    const std::optional<QString>& citationStatus() const { return citationStatus_; }
    // Returns a reference, so copy the reading if it must outlive changes to the page's stored
    // readings.
    const Citations::Reading& reading(const Uuid& messageId) const;
    // The pointers do not own the sessions; use them at once instead of keeping them across a
    // change to the library.
    std::vector<const AudioRecordingSession*> scopedRecordings() const;
    bool canAsk() const;
    QString statusText() const;
    QString composerPrompt() const;

    // ---- Parts, for tests and the window
    QWidget* statusArea() const { return statusArea_; }
    QList<NembitChatTurn*> turns() const;
    QList<NembitText*> introTexts() const;
    NembitChatSuggestions* suggestions() const { return suggestions_; }
    NembitChatComposer* composer() const { return composer_; }
    QAbstractButton* newChatButton() const { return newChat_; }
    QComboBox* scopePicker() const { return picker_; }
    NembitText* scopeCount() const { return scopeCount_; }
    QList<QAbstractButton*> chatRows() const;
    NembitText* emptyChatsText() const { return emptyChats_; }
    QMessageBox* deleteAlert() const { return deleteAlert_; }

private:
    void buildChatColumn(QWidget* column);
    void buildSidePanel(QWidget* panel);
    void render();
    void renderStatus();
    void renderConversation();
    void renderSidePanel();
    void renderChatList();
    void runHandedPrompt();
    // The answer is taken by value so that its text can be moved onward, while the context is only
    // borrowed for the call.
    void answerArrived(const MeetingLibraryContext& context, std::string answer);
    void deleteConfirmed(const LibraryConversation& conversation);
    std::optional<QString> folderName(const std::optional<Uuid>& folderId) const;
    MeetingLibraryContext contextFor(const std::string& question) const;

    LibraryServices services_;
    Inputs inputs_;
    // Separate from the values in inputs_: assigning here does not change those, nor tell the main
    // window anything.
    std::optional<Uuid> folderId_;
    std::optional<QString> handedPrompt_;

    // A new page has a fresh id before any message exists, so conversationId() is usable from
    // construction on.
    Uuid conversationId_ = Uuid::random();
    bool reopening_ = false;
    std::vector<ChatMessage> messages_;
    bool isThinking_ = false;
    // An unset optional means there is no text, which is distinct from a text that is empty.
    std::optional<QString> errorMessage_;
    std::optional<QString> lastCoverage_;
    // Inserting into a std::map leaves references to other entries valid, which suits reading()
    // returning by reference; a container that moves its elements would not.
    std::map<Uuid, Citations::Reading> readings_;
    std::optional<QString> citationStatus_;

    // Null until assigned, and the accessors pass them on unchecked.
    QWidget* statusArea_ = nullptr;
    QVBoxLayout* statusColumn_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* conversation_ = nullptr;
    NembitChatSuggestions* suggestions_ = nullptr;
    NembitChatComposer* composer_ = nullptr;
    QAbstractButton* newChat_ = nullptr;
    QComboBox* picker_ = nullptr;
    NembitText* scopeCount_ = nullptr;
    QVBoxLayout* chatList_ = nullptr;
    QWidget* chatListHost_ = nullptr;
    NembitText* emptyChats_ = nullptr;
    // Becomes null by itself when the box is destroyed, so deleteAlert() cannot return a dangling
    // pointer.
    QPointer<QMessageBox> deleteAlert_;
    std::size_t shownMessageCount_ = 0;
    // Declared last and therefore destroyed first, while the fields above still exist. A member
    // added below would be gone before the connections are.
    std::vector<Connection> connections_;
};

} // namespace nembit
