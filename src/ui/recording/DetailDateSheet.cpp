/*
 * Edits one moment through two fields, a day and a time, that both write into a single draft. Each
 * field's change replaces its own part of the draft, read in local time, and setDraft turns the
 * result back into a Date. Save commits pending typing, passes the draft to the save callback and
 * then dismisses; Cancel only dismisses. Return and Escape do the same as the two buttons.
 */
#include "ui/recording/DetailDateSheet.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/transcript/SheetHeader.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <cmath>

namespace nembit {

namespace {

QDateTime localOf(Date date) {
    // Rounded, not truncated, because a decimal fraction of a second is seldom exact in a double:
    // 1.005 * 1000.0 comes out just under 1005 and would be cut to 1004.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date.unixSeconds() * 1000.0)), Qt::LocalTime);
}

} // namespace

DetailDateSheet::DetailDateSheet(Date initialDate, std::function<void(Date)> onSave,
                                       std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), draft_(initialDate), onSave_(std::move(onSave)), dismiss_(std::move(dismiss)) {
    setObjectName(QStringLiteral("DetailDateSheet"));
    setWindowTitle(QStringLiteral("Date and time"));
    setFixedSize(340, 230);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    column->addWidget(new SheetHeader(QStringLiteral("Date and time"), QStringLiteral("When this was recorded"),
                                         nullptr, this));

    // British order of day, month and year and the 24-hour clock, whatever the region.
    const QLocale british(QLocale::English, QLocale::UnitedKingdom);
    const QDateTime start = localOf(initialDate);
    // Both fields get their starting values in the constructor, before their signals are
    // connected, so filling them does not touch the draft.
    date_ = new QDateEdit(start.date(), this);
    date_->setObjectName(QStringLiteral("date"));
    date_->setLocale(british);
    date_->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    date_->setAccessibleName(QStringLiteral("Date"));
    time_ = new QTimeEdit(start.time(), this);
    time_->setObjectName(QStringLiteral("time"));
    time_->setLocale(british);
    time_->setDisplayFormat(QStringLiteral("HH:mm"));
    time_->setAccessibleName(QStringLiteral("Time"));
    connect(date_, &QDateEdit::dateChanged, this, [this](QDate day) {
        // The time comes from the draft and not from the time field, which shows no seconds:
        // moving 14:05:37 to another day keeps the 37.
        const QDateTime now = localOf(draft_);
        setDraft(QDateTime(day, now.time(), Qt::LocalTime));
    });
    connect(time_, &QTimeEdit::timeChanged, this, [this](QTime clock) {
        const QDateTime now = localOf(draft_);
        // Only the hours and minutes change; the seconds stay as they were.
        const QTime kept(clock.hour(), clock.minute(), now.time().second(), now.time().msec());
        setDraft(QDateTime(now.date(), kept, Qt::LocalTime));
    });

    auto* grid = new QGridLayout;
    grid->setContentsMargins(20, 20, 20, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    grid->addWidget(new NembitText(QStringLiteral("Date"), NembitTypeSpec::callout, NembitTheme::inkSecondary(), this),
                    0, 0);
    grid->addWidget(date_, 0, 1, Qt::AlignLeft);
    grid->addWidget(new NembitText(QStringLiteral("Time"), NembitTypeSpec::callout, NembitTheme::inkSecondary(), this),
                    1, 0);
    grid->addWidget(time_, 1, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    column->addStretch(1);

    auto* footer = new SheetFooter(this);
    footer->row()->addStretch(1);
    cancel_ = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, this);
    cancel_->setObjectName(QStringLiteral("cancel"));
    save_ = new NembitButton(QStringLiteral("Save"), {NembitButtonStyle::Kind::primary, true}, this);
    save_->setObjectName(QStringLiteral("save"));
    connect(cancel_, &QAbstractButton::clicked, this, &DetailDateSheet::cancel);
    connect(save_, &QAbstractButton::clicked, this, &DetailDateSheet::save);
    footer->row()->addWidget(cancel_);
    footer->row()->addWidget(save_);
    column->addWidget(footer);
}

void DetailDateSheet::setDraft(const QDateTime& local) {
    // An invalid combination leaves the last good draft in place.
    if (!local.isValid()) return;
    draft_ = Date::fromUnixSeconds(double(local.toMSecsSinceEpoch()) / 1000.0);
}

void DetailDateSheet::save() {
    // What is typed but not yet committed by the field counts too.
    date_->interpretText();
    // If the typed text changes a field's value, its change signal runs setDraft before
    // interpretText returns, so both calls have to come before the draft is read. With no edits
    // the callback receives the initial date exactly, without a trip through milliseconds.
    time_->interpretText();
    if (onSave_) onSave_(draft_);
    // Dismissing comes last, once the draft has been handed over.
    if (dismiss_) dismiss_();
}

void DetailDateSheet::cancel() {
    if (dismiss_) dismiss_();
}

void DetailDateSheet::keyPressEvent(QKeyEvent* event) {
    // Key_Return is the main key and Key_Enter the one on the keypad. The sheet sees a key only
    // when the focused child has left it unhandled.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        cancel();
        return;
    }
    // Other keys go to the base class, so that they can travel on to the parent.
    QWidget::keyPressEvent(event);
}

void DetailDateSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // A plain QWidget subclass has to paint its own background; the child widgets are drawn on
    // top.
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
