/*
 * Lays out a header and a content column in a modal dialog of fixed width, and optionally ends the
 * content with a problem text and a button line. The problem text and buttons go into the same
 * column as the children, so `addButtonLine` belongs after the last `add`. Return is handled by
 * the sheet itself through `confirm_`, while other keys go on to QDialog.
 */
#include "ui/settings/SettingsSheet.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace nembit {

SettingsSheet::SettingsSheet(const QString& title, const std::optional<QString>& subtitle, int width, QWidget* parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    // Only the width is fixed; the height can follow the wrapped texts. A width of 480 leaves 480
    // - 24 - 24 = 432 for the content.
    setFixedWidth(width);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Highlight, NembitTheme::ink().current());
    setPalette(palette);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    title_ = new NembitText(title, NembitTypeSpec::title2, NembitTheme::ink(), this);
    title_->setWordWrap(true);
    header->addWidget(title_);
    if (subtitle) {
        subtitle_ = new NembitText(*subtitle, NembitTypeSpec::callout, NembitTheme::inkSecondary(), this);
        subtitle_->setWordWrap(true);
        header->addWidget(subtitle_);
    }
    column->addLayout(header);
    content_ = new QVBoxLayout;
    content_->setSpacing(16);
    column->addLayout(content_);
}

void SettingsSheet::add(QWidget* child) { content_->addWidget(child); }

// Creates the hidden problem text first, so it sits above the buttons. Cancel is connected here,
// but the confirming button does nothing until the caller connects it.
SettingsSheet::ButtonLine SettingsSheet::addButtonLine(const QString& confirmTitle, bool destructive) {
    problem_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::warn(), this);
    problem_->setWordWrap(true);
    problem_->hide();
    content_->addWidget(problem_);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addStretch(1);
    auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, this);
    auto* confirm = new NembitButton(
        confirmTitle, {destructive ? NembitButtonStyle::Kind::destructive : NembitButtonStyle::Kind::primary, true}, this);
    // A destructive confirmation has no key of its own.
    confirm_ = destructive ? nullptr : confirm;
    line->addWidget(cancel);
    line->addWidget(confirm);
    const ButtonLine buttons{cancel, confirm};
    content_->addLayout(line);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    return buttons;
}

// Does nothing until `addButtonLine` has made the problem text. An empty string still counts as a
// problem and shows an empty line; only nullopt hides it.
void SettingsSheet::showProblem(const std::optional<QString>& problem) {
    if (!problem_) return;
    problem_->setPlainText(problem.value_or(QString()));
    problem_->setVisible(problem.has_value());
}

void SettingsSheet::keyPressEvent(QKeyEvent* event) {
    // Return confirms through the confirming button, so a disabled one does nothing.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (confirm_ && confirm_->isEnabled()) confirm_->click();
        // Accepted even when no button was pressed, so the key does not travel on to QDialog,
        // which would look for a default button to click.
        event->accept();
        return;
    }
    // Escape reaches QDialog here, which rejects the sheet.
    QDialog::keyPressEvent(event);
}

void SettingsSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
