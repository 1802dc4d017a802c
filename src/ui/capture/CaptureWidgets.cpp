/*
 * Small widgets and helpers for capture screens: an outlined box, a button that takes its look
 * from its content, and the two halves of a source picker. One helper copies the provider's state
 * into the combo box, the other carries the user's pick back. The provider stays the owner of the
 * choice.
 */
#include "ui/capture/CaptureWidgets.h"

#include "capture/SystemAudioProvider.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitTheme.h"

#include <QComboBox>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

namespace nembit {

OutlinedBox::OutlinedBox(bool filled, QWidget* parent) : QWidget(parent), filled_(filled) {}

void OutlinedBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    NembitPainting::box(painter, QRectF(rect()), NembitPainting::controlRadius,
                        filled_ ? NembitTheme::surface().current() : QColor(Qt::transparent),
                        NembitTheme::outline().current(), NembitPainting::hairline);
}

// The row has no margins and the size policy is fixed, so the clickable area matches the content's
// size hint. Tab reaches the button, but a click leaves the focus where it was.
PlainButton::PlainButton(QWidget* content, QWidget* parent) : QAbstractButton(parent), row_(new QHBoxLayout(this)) {
    row_->setContentsMargins(0, 0, 0, 0);
    row_->setSpacing(0);
    if (content) row_->addWidget(content);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize PlainButton::sizeHint() const { return row_->sizeHint(); }
QSize PlainButton::minimumSizeHint() const { return row_->minimumSize(); }

// Empty on purpose: QAbstractButton leaves painting pure virtual, and the content widget paints
// itself.
void PlainButton::paintEvent(QPaintEvent*) {}

void PlainButton::setKeepsFocusWhileDisabled(bool keeps) { NembitKeyboard::setKeepsFocusWhileDisabled(this, keeps); }

// Returning true tells Qt the focus move is dealt with, so a button disabled while focused keeps
// the keyboard.
bool PlainButton::focusNextPrevChild(bool next) {
    return NembitKeyboard::keepsFocus(this) || QAbstractButton::focusNextPrevChild(next);
}

void PlainButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Only a dimmed button carries an effect: effects cost an offscreen pass.
        const qreal opacity = NembitButtonStyle::opacity(isEnabled(), false);
        if (opacity < 1.0) {
            auto* effect = new QGraphicsOpacityEffect(this);
            effect->setOpacity(opacity);
            setGraphicsEffect(effect);
        } else {
            // Qt deletes the installed effect when it is replaced or set to null, so none pile up.
            setGraphicsEffect(nullptr);
        }
    }
    QAbstractButton::changeEvent(event);
    NembitKeyboard::enabledAgain(this, event);
}

void showSystemAudioSources(QComboBox* picker, const SystemAudioProvider& system) {
    const auto sources = system.availableSources();
    QStringList names;
    for (const auto& source : sources) names << QString::fromStdString(source.name);
    QStringList shown;
    for (int i = 0; i < picker->count(); ++i) shown << picker->itemText(i);
    // Names are compared in order, so an unchanged list is not torn down.
    if (shown != names) {
        picker->clear();
        picker->addItems(names);
    }
    const auto selected = system.selectedSource();
    // With no match the current index stays as it is. Setting it here does not emit activated, so
    // showing a choice never writes it back.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (sources[i] == selected) picker->setCurrentIndex(int(i));
    }
}

void connectSystemAudioPicker(QComboBox* picker, SystemAudioProvider& system) {
    QObject::connect(picker, &QComboBox::activated, picker, [&system](int index) {
        // The sources are read afresh, and the index is checked because the list may have shrunk
        // since the picker was filled. The lambda holds a reference, so the provider must outlive
        // the picker.
        const auto sources = system.availableSources();
        if (index >= 0 && index < int(sources.size())) system.setSelectedSource(sources[std::size_t(index)]);
    });
}

} // namespace nembit
