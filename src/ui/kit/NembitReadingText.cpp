#include "ui/kit/NembitReadingText.h"

#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QEvent>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cmath>

namespace nembit {

NembitReadingText::NembitReadingText(const NembitTypeSpec& spec, const NembitDynamicColour& colour, QWidget* parent)
    : QTextEdit(parent), spec_(spec), colour_(&colour) {
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setFocusPolicy(Qt::StrongFocus);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewportMargins(ringRoom, ringRoom, ringRoom, ringRoom);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    restyle();
}

NembitReadingText::~NembitReadingText() = default;

void NembitReadingText::setPlainText(const QString& text) {
    if (text == text_) return;
    text_ = text;
    restyle();
}

void NembitReadingText::restyle() {
    const NembitTypeModifier modifier(spec_);
    QPalette p = palette();
    p.setColor(QPalette::Text, colour_->current());
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    document()->setDefaultFont(modifier.font());
    QTextEdit::setPlainText(text_);
    // The style's line height, on every line.
    QTextBlockFormat lines;
    lines.setLineHeight(spec_.leading * modifier.size, QTextBlockFormat::FixedHeight);
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    all.mergeBlockFormat(lines);
    probe_.reset();
    heights_.clear();
    updateGeometry();
}

int NembitReadingText::heightForWidth(int width) const {
    for (const auto& [w, h] : heights_)
        if (w == width) return h;
    if (!probe_) probe_.reset(document()->clone());
    probe_->setTextWidth(std::max(1, width - 2 * ringRoom));
    const int height = int(std::ceil(probe_->size().height())) + 2 * ringRoom;
    // A layout asks at a few widths at most; a window being resized asks at many.
    if (heights_.size() == 4) heights_.erase(heights_.begin());
    heights_.emplace_back(width, height);
    return height;
}

QSize NembitReadingText::sizeHint() const {
    const int width = this->width() > 0 ? this->width() : 400;
    return {width, heightForWidth(width)};
}

QSize NembitReadingText::minimumSizeHint() const { return {fontMetrics().averageCharWidth() * 4, 0}; }

void NembitReadingText::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    // A new width wraps the text anew, and with it the height it asks for.
    updateGeometry();
}

void NembitReadingText::changeEvent(QEvent* event) {
    QTextEdit::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

} // namespace nembit
