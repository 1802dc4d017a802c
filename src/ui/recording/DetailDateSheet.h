#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Date.h"

#include <QWidget>

#include <functional>

class QDateEdit;
class QTimeEdit;

namespace nembit {

class NembitButton;

// Changes when a recording was made: one date and time, edited day and time
// apart under the British order and 24-hour clock, handed back on Save. It
// stores nothing itself; `dismiss` closes whatever shows it.
class DetailDateSheet : public QWidget {
    Q_OBJECT
public:
    DetailDateSheet(Date initialDate, std::function<void(Date)> onSave, std::function<void()> dismiss,
                       QWidget* parent = nullptr);

    Date draft() const { return draft_; }
    void save();
    void cancel();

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
    std::function<void()> dismiss_;
    QDateEdit* date_;
    QTimeEdit* time_;
    NembitButton* save_;
    NembitButton* cancel_;
};

} // namespace nembit
