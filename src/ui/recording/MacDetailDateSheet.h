#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Date.h"

#include <QDialog>

#include <functional>

class QDateEdit;
class QTimeEdit;

namespace nembit {

class NembitButton;

// Changes when a recording was made: one date and time, edited day and time
// apart under the British order and 24-hour clock, handed back on Save. It
// stores nothing itself.
class MacDetailDateSheet : public QDialog {
    Q_OBJECT
public:
    MacDetailDateSheet(Date initialDate, std::function<void(Date)> onSave, QWidget* parent = nullptr);

    Date draft() const { return draft_; }
    void save();

    QDateEdit* datePicker() const { return date_; }
    QTimeEdit* timePicker() const { return time_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDraft(const QDateTime& local);

    Date draft_;
    std::function<void(Date)> onSave_;
    QDateEdit* date_;
    QTimeEdit* time_;
    NembitButton* save_;
    NembitButton* cancel_;
};

} // namespace nembit
