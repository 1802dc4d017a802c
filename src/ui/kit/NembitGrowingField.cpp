/*
 * Keeps a text field's height equal to its count of wrapped lines, within a limit. A change in the
 * document's size or in the widget's own size leads to fit, which counts the lines again and sets
 * the height and scroll bar.
 */
#include "ui/kit/NembitGrowingField.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>

namespace nembit {

NembitGrowingField::NembitGrowingField(int maximumLines, QWidget* parent)
    : QPlainTextEdit(parent), maximumLines_(maximumLines) {
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this, [this] { fit(); });
    fit();
}

int NembitGrowingField::visibleLines() const {
    int lines = 0;
    // A paragraph counts once for each line it wraps to, and at least once if it is empty or not
    // laid out yet.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::clamp(lines, 1, maximumLines_);
}

void NembitGrowingField::fit() {
    const int lineHeight = fontMetrics().lineSpacing();
    // Three lines at a spacing of 20 with a frame of 1 give 3 * 20 + 2 + 2 = 64.
    setFixedHeight(visibleLines() * lineHeight + 2 * frameWidth() + 2);
    // The count is clamped, so a text that just fills the limit looks the same here as a longer
    // one; the as-needed policy settles which of them gets a bar.
    setVerticalScrollBarPolicy(visibleLines() >= maximumLines_ ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

void NembitGrowingField::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    // A new width can wrap the text differently and so change the line count.
    fit();
}

} // namespace nembit
