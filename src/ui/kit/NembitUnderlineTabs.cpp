#include "ui/kit/NembitUnderlineTabs.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitFocusRing.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>

#include <cmath>

namespace nembit {

namespace {

// Room at each side of a title for the focus ring, which is drawn inside the tab: the ring
// goes round the title and covers none of it.
const int kRingRoom = int(std::ceil(NembitFocusRing::width + 1.5)) + 1;
// Titles stand this far apart, ring room included.
constexpr int kTitleSpacing = 20;

// A title over a 2-point underline as wide as it, sitting at the bottom of a 44-point frame.
class UnderlineTab : public QAbstractButton {
public:
    UnderlineTab(const QString& title, QWidget* parent) : QAbstractButton(parent) {
        setText(title);
        setCheckable(true);
        setFont(NembitTypeModifier(NembitTypeSpec::label).font());
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return {metrics.horizontalAdvance(text()) + 1 + 2 * kRingRoom,
                std::max(NembitPainting::controlHeight, metrics.height() + 8 + 2)};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QFontMetrics metrics(font());
        const double underlineTop = height() - 2;
        const double textTop = underlineTop - 8 - metrics.height();
        painter.setFont(font());
        painter.setPen((isChecked() ? NembitTheme::ink() : NembitTheme::inkSecondary()).current());
        const QRectF title(kRingRoom, textTop, width() - 2 * kRingRoom, metrics.height());
        painter.drawText(title, Qt::AlignCenter | Qt::TextSingleLine, text());
        if (isChecked()) painter.fillRect(QRectF(title.left(), underlineTop, title.width(), 2), NembitTheme::ink().current());
    }
};

} // namespace

NembitUnderlineTabs::NembitUnderlineTabs(std::vector<Tab> tabs, QVariant selection, QWidget* parent)
    : QWidget(parent), tabs_(std::move(tabs)), selection_(std::move(selection)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(kTitleSpacing - 2 * kRingRoom);
    for (const auto& [value, title] : tabs_) {
        auto* button = new UnderlineTab(title, this);
        const QVariant tabValue = value;
        connect(button, &QAbstractButton::clicked, this, [this, tabValue] { setSelection(tabValue); });
        row->addWidget(button, 0, Qt::AlignBottom);
        buttons_ << button;
    }
    row->addStretch(1);
    setMinimumHeight(NembitPainting::controlHeight);
    rule_ = new NembitRule(0, this);
    NembitAccessibility::markTabs(this, buttons_);
    sync();
}

void NembitUnderlineTabs::setSelection(const QVariant& value) {
    const bool changed = value != selection_;
    selection_ = value;
    sync();
    if (changed) Q_EMIT selectionChanged(value);
}

QAbstractButton* NembitUnderlineTabs::selectedButton() const {
    for (int i = 0; i < buttons_.size(); ++i)
        if (tabs_[std::size_t(i)].first == selection_) return buttons_[i];
    return nullptr;
}

void NembitUnderlineTabs::sync() {
    for (int i = 0; i < buttons_.size(); ++i) buttons_[i]->setChecked(tabs_[std::size_t(i)].first == selection_);
}

void NembitUnderlineTabs::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Drawn over the tabs, across the lower part of the selected underline.
    rule_->setGeometry(0, height() - 1, width(), 1);
    rule_->raise();
}

} // namespace nembit
