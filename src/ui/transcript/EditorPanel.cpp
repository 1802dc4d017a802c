#include "ui/transcript/EditorPanel.h"

#include "ui/kit/NembitButton.h"
#include "ui/transcript/EditorField.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace nembit {

EditorPanel::EditorPanel(const QString& text, int minHeight, int spacing, const QString& saveTitle,
                               QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    field_ = new EditorField(text, minHeight, this);
    column->addWidget(field_);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, this);
    save_ = new NembitButton(saveTitle, {NembitButtonStyle::Kind::primary, true}, this);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    column->addLayout(buttons);
    // A long text grows the field only so far that its buttons still show under it.
    field_->setGrowsWithText(spacing + save_->sizeHint().height() + 16);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, cancel_, &QAbstractButton::click);
    bindSaveKeys(this, save_);
    field_->installEventFilter(this);
    connect(field_->editor(), &QPlainTextEdit::cursorPositionChanged, this, [this] { followLater(); });
}

QScrollArea* EditorPanel::page() const {
    for (QWidget* up = parentWidget(); up; up = up->parentWidget())
        if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget() && area->widget()->isAncestorOf(this))
            return area;
    return nullptr;
}

void EditorPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    QScrollArea* area = page();
    QWidget* shown = area ? area->viewport() : nullptr;
    if (shown == watchedPage_) return;
    if (watchedPage_) watchedPage_->removeEventFilter(this);
    watchedPage_ = shown;
    if (shown) shown->installEventFilter(this);
}

bool EditorPanel::eventFilter(QObject* watched, QEvent* event) {
    // A field that grew, or a page that a notice under it made shorter, may have moved what is typed out of view.
    if (event->type() == QEvent::Resize && (watched == field_ || watched == watchedPage_)) followLater();
    return QWidget::eventFilter(watched, event);
}

void EditorPanel::followLater() {
    if (followQueued_) return;
    followQueued_ = true;
    // Once the layout this change set off has placed everything.
    QMetaObject::invokeMethod(this, [this] {
        followQueued_ = false;
        follow();
    }, Qt::QueuedConnection);
}

void EditorPanel::follow() {
    QWidget* focus = QApplication::focusWidget();
    QScrollArea* area = page();
    if (!area || !isVisible() || !focus || !isAncestorOf(focus)) return;
    // Laid out now, so the page moves in the frame that shows the change.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // A field made shorter keeps the caret in its own view too.
    field_->editor()->ensureCursorVisible();
    QWidget* content = area->widget();
    QRect shown(mapTo(content, QPoint()), size());
    if (shown.height() > area->viewport()->height()) {
        QPlainTextEdit* editor = field_->editor();
        const QRect caret = editor->cursorRect();
        shown = QRect(editor->viewport()->mapTo(content, caret.topLeft()), caret.size()).adjusted(0, -12, 0, 12);
    }
    // The least move that shows it whole, its top first where it cannot.
    QScrollBar* bar = area->verticalScrollBar();
    int value = bar->value();
    if (shown.bottom() + 1 > value + area->viewport()->height()) value = shown.bottom() + 1 - area->viewport()->height();
    if (shown.top() < value) value = shown.top();
    bar->setValue(value);
}

void EditorPanel::bindSaveKeys(QWidget* owner, QAbstractButton* save) {
    for (auto key : {Qt::CTRL | Qt::Key_Return, Qt::CTRL | Qt::Key_Enter}) {
        auto* shortcut = new QShortcut(QKeySequence(key), owner);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        QObject::connect(shortcut, &QShortcut::activated, save, [save] {
            if (save->isEnabled()) save->click();
        });
    }
}

} // namespace nembit
