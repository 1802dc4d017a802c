#include "ui/transcript/EditorPanel.h"

#include "ui/kit/NembitButton.h"
#include "ui/transcript/EditorField.h"

#include <QHBoxLayout>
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
