#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"
#include "outputs/ShareSheetModel.h"
#include "ui/kit/NembitPaper.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QAbstractButton;
class QLineEdit;
class QMessageBox;
class QVBoxLayout;

namespace nembit {

class NembitButton;
class NembitGrowingField;
class NembitTag;
class NembitText;
class NembitToastSlot;
class NembitUnderlineTabs;

// The "Share notes" sheet of one recording: the parts to share, then an
// e-mail (through the service, a draft in the mail program, or the text) or an
// end-to-end encrypted private link. Its presenter puts it in a window-modal
// dialog and gives the action that closes it. Main thread.
class ShareSheet : public NembitPaper {
    Q_OBJECT
public:
    ShareSheet(ShareSheetModel::Dependencies deps, AudioRecordingSession recording, std::vector<ChatMessage> chat,
               ShareSheetModel::Mode mode, std::function<void()> dismiss, QWidget* parent = nullptr);
    ~ShareSheet() override;

    ShareSheetModel& model() { return *model_; }
    // "Share as text": the notes on the clipboard, or in a file the user chose.
    void copySharedText();
    void saveSharedText(const QString& path);

    // ---- Parts, for tests
    NembitUnderlineTabs* tabs() const { return tabs_; }
    QList<QAbstractButton*> contentRows() const { return contentRows_; }
    QLineEdit* recipientsField() const { return recipients_; }
    NembitGrowingField* noteField() const { return note_; }
    NembitButton* sendButton() const { return send_; }
    QAbstractButton* mailButton() const { return mail_; }
    QAbstractButton* shareTextButton() const { return shareText_; }
    QLineEdit* passcodeField() const { return passcode_; }
    QList<NembitTag*> expiryTags() const { return expiryTags_; }
    NembitButton* makeLinkButton() const { return makeLink_; }
    QWidget* createdLinkBlock() const { return createdBlock_; }
    NembitText* createdLinkText() const { return createdText_; }
    QWidget* linksBlock() const { return linksBlock_; }
    QList<QAbstractButton*> turnOffButtons() const { return turnOffButtons_; }
    QMessageBox* turnOffAlert() const { return alert_; }
    NembitToastSlot* toastSlot() const { return toast_; }
    NembitText* signedOutNote() const { return signedOutNote_; }
    NembitText* emailPrivacyNote() const { return emailNote_; }
    QAbstractButton* doneButton() const { return done_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildIncludeCard(QWidget* parent);
    QWidget* buildEmailSection(QWidget* parent);
    QWidget* buildLinkSection(QWidget* parent);
    void render();
    void renderLinks();
    void renderAlert();
    void shareAsText();

    std::unique_ptr<ShareSheetModel> model_;
    std::function<void()> dismiss_;
    Connection modelChanged_;
    bool started_ = false;
    std::function<void()> syncIncludeRows_;

    NembitUnderlineTabs* tabs_ = nullptr;
    QList<QAbstractButton*> contentRows_;
    QWidget* emailSection_ = nullptr;
    QWidget* linkSection_ = nullptr;
    QLineEdit* recipients_ = nullptr;
    NembitGrowingField* note_ = nullptr;
    NembitButton* send_ = nullptr;
    QAbstractButton* mail_ = nullptr;
    QAbstractButton* shareText_ = nullptr;
    NembitText* emailNote_ = nullptr;
    QLineEdit* passcode_ = nullptr;
    QList<NembitTag*> expiryTags_;
    QList<QAbstractButton*> expiryButtons_;
    NembitButton* makeLink_ = nullptr;
    QWidget* createdBlock_ = nullptr;
    NembitText* createdText_ = nullptr;
    QAbstractButton* sendLink_ = nullptr;
    QWidget* linksBlock_ = nullptr;
    QVBoxLayout* linksColumn_ = nullptr;
    QList<QAbstractButton*> turnOffButtons_;
    std::vector<SharedLinkRecord> shownLinks_;
    QPointer<QMessageBox> alert_;
    NembitToastSlot* toast_ = nullptr;
    NembitText* signedOutNote_ = nullptr;
    QAbstractButton* done_ = nullptr;
};

} // namespace nembit
