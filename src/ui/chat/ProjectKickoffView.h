#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "ai/AIProvider.h"
#include "app/Toast.h"
#include "base/Signal.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolder.h"
#include "ui/chat/MeetingAIChatSheet.h"
#include "ui/main/LibraryServices.h"

#include <QWidget>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QAbstractButton;
class QDialog;
class QPlainTextEdit;
class QVBoxLayout;

namespace nembit {

class NembitToastSlot;
class NembitRow;
class NembitText;

// The "Start a project" sheet: the project brief of one recording or of one
// client's recordings, continued in the app's own chat, opened in an outside
// chat page, copied or mailed, previewed and edited. It sends nothing itself.
// Its presenter puts it in a sheet and gives the action that closes that sheet.
class ProjectKickoffView : public QWidget {
    Q_OBJECT
public:
    // Recording mode.
    ProjectKickoffView(LibraryServices services, AudioRecordingSession recording, std::function<void()> dismiss,
                          QWidget* parent = nullptr);
    // Client mode: the client's recordings newest first; `onContinueInChat` hands the brief to the Ask page.
    ProjectKickoffView(LibraryServices services, ClientFolder folder,
                          std::vector<AudioRecordingSession> folderRecordings,
                          std::function<void(const QString& brief)> onContinueInChat, std::function<void()> dismiss,
                          QWidget* parent = nullptr);
    ~ProjectKickoffView() override;

    // ---- Derived
    QString brief() const;
    bool hasTranscript() const;
    bool canContinueInChat() const;
    QString continueSubtitle() const;
    bool includeTranscript() const { return includeTranscript_; }
    bool hasEdited() const { return hasEdited_; }
    bool showingEditor() const { return showingEditor_; }

    // ---- Actions
    void toggleTranscript();
    void continueInChat();
    void openIn(AIProvider provider);
    void copyBrief();
    void shareBrief();
    void toggleEditor();
    void resetBrief();
    void setToast(std::optional<Toast> toast);
    const std::optional<Toast>& toast() const;

    // ---- Parts, for tests
    QAbstractButton* transcriptSwitch() const { return transcriptSwitch_; }
    NembitText* transcriptCaption() const { return transcriptCaption_; }
    QAbstractButton* askRow() const { return askRow_; }
    NembitRow* askRowView() const { return askRowView_; }
    QAbstractButton* providerRow(AIProvider provider) const { return providerRows_.at(provider); }
    QAbstractButton* copyRow() const { return copyRow_; }
    NembitRow* copyRowView() const { return copyRowView_; }
    QAbstractButton* previewRow() const { return previewRow_; }
    NembitRow* previewRowView() const { return previewRowView_; }
    QPlainTextEdit* editor() const { return editor_; }
    QAbstractButton* resetButton() const { return reset_; }
    QAbstractButton* doneButton() const { return done_; }
    NembitToastSlot* toastSlot() const { return toast_; }
    MeetingAIChatSheet* chatSheet() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void render();
    std::string derivedBrief() const;

    LibraryServices services_;
    std::optional<AudioRecordingSession> recording_;
    std::optional<ClientFolder> folder_;
    std::vector<AudioRecordingSession> folderRecordings_;
    std::function<void(const QString&)> onContinueInChat_;
    std::function<void()> dismiss_;

    bool includeTranscript_ = false;
    QString editedBrief_;
    bool hasEdited_ = false;
    bool showingEditor_ = false;

    QAbstractButton* transcriptSwitch_ = nullptr;
    NembitText* transcriptLabel_ = nullptr;
    NembitText* transcriptCaption_ = nullptr;
    QAbstractButton* askRow_ = nullptr;
    NembitRow* askRowView_ = nullptr;
    std::map<AIProvider, QAbstractButton*> providerRows_;
    QAbstractButton* copyRow_ = nullptr;
    NembitRow* copyRowView_ = nullptr;
    QAbstractButton* previewRow_ = nullptr;
    NembitRow* previewRowView_ = nullptr;
    QWidget* editorBlock_ = nullptr;
    QPlainTextEdit* editor_ = nullptr;
    QAbstractButton* reset_ = nullptr;
    QAbstractButton* done_ = nullptr;
    NembitToastSlot* toast_ = nullptr;
    QPointer<QDialog> chat_;
    bool filling_ = false;
    std::vector<Connection> connections_;
};

} // namespace nembit
