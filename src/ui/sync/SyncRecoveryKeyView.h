#pragma once

#include "base/Clock.h"

#include <QDialog>

#include <functional>

class QClipboard;

namespace nembit {

class NembitButton;
class NembitText;

// The recovery key, shown once after sync is turned on with a new key: a
// window-modal sheet that no Escape or close closes; only "I have saved it"
// does, through `saved`. Copying marks the text as a secret for clipboard
// managers, keeps it out of the selection buffer, and clears it after two
// minutes when the clipboard still holds it. A save that fails says so on the
// sheet, which stays open.
class SyncRecoveryKeyView : public QDialog {
    Q_OBJECT
public:
    static constexpr double kClipboardSeconds = 120;

    SyncRecoveryKeyView(const QString& key, Clock& clock, std::function<void()> saved, QWidget* parent = nullptr);

    NembitText* keyView() const { return key_; }
    NembitButton* copyButton() const { return copy_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* savedButton() const { return saved_; }
    // Why the last save failed; hidden after a save that worked.
    NembitText* saveProblem() const { return saveProblem_; }
    void copy();
    // Writes the recovery key file, private to this user; false, and the reason
    // on the sheet, when it could not be written.
    bool saveTo(const QString& path);
    // Closes the sheet; the only way it closes.
    void finish();

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void fitHeight();

    QString text_;
    Clock& clock_;
    std::function<void()> onSaved_;
    NembitText* key_;
    NembitButton* copy_;
    NembitButton* save_;
    NembitButton* saved_;
    NembitText* saveProblem_;
    bool finishing_ = false;
};

} // namespace nembit
