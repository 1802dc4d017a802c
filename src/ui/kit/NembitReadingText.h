#pragma once

#include "ui/kit/NembitAppearanceTracker.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QBasicTimer>
#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>
#include <utility>
#include <vector>

namespace nembit {

class NembitDynamicColour;

// A long text to read, in one of the kit's styles and theme colours, as tall
// as its lines at the width it is given. The keyboard stops on it and moves a
// caret through it to select, and screen readers read it by character, word
// and line, as they read a stock document.
//
// The text is laid out from its start in pieces of a few lines, each piece
// starting where a line of the whole paragraph would, so it wraps as one
// paragraph does: what is shown is laid out before it is painted, and the
// rest a little at a time between frames, its height estimated meanwhile. A
// transcript of hours so opens, and takes an edit, within a frame; an edit
// keeps the pieces before it.
class NembitReadingText : public QWidget {
    Q_OBJECT
public:
    // Room inside the edges for the focus ring, which is drawn inside the view.
    static constexpr int ringRoom = 5;

    NembitReadingText(const NembitTypeSpec& spec, const NembitDynamicColour& colour, QWidget* parent = nullptr);
    ~NembitReadingText() override;

    void setPlainText(const QString& text);
    QString plainText() const { return text_; }

    // The selection runs from the anchor to the caret, which the keyboard and the pointer move.
    int caret() const { return caret_; }
    int anchor() const { return anchor_; }
    QString selectedText() const;
    void select(int anchor, int caret);

    // How much of the text, from its start, is laid out at the present width.
    qsizetype laidOutLength() const;

    // The character at `position` in this widget's coordinates, the position nearest `point`, and
    // the line shown around `position` as [start, end) of the text.
    QRect characterRect(int position) const;
    int positionAt(QPointF point) const;
    std::pair<int, int> lineAround(int position) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    struct Paragraph;
    struct Piece;

    void restyle();
    void splitParagraphs();
    int textWidth(int width) const;
    // Lays out anew at the widget's own width when it is laid out at another.
    void atShownWidth() const;
    // Drops the pieces past what the text's first `unchanged` characters decide, or all at a new width.
    void relayoutFrom(int unchanged) const;
    // Lays out the next piece; false once the whole text is laid out.
    bool layOutPiece() const;
    // Lays out until the text is laid out to `line` and past `position`, for at most `budgetMs`.
    void layOutTo(int line, int position, double budgetMs) const;
    int estimatedLines(int textWidth) const;
    int linesNow() const;
    const Piece* pieceAt(int position) const;
    const Piece* pieceOfLine(int line) const;
    void moveCaret(int position, bool keepAnchor);
    void selectionChanged(int oldAnchor, int oldCaret);
    void copySelection() const;
    int wordStart(int position, int direction) const;
    std::pair<int, int> wordAround(int position) const;

    NembitTypeSpec spec_;
    const NembitDynamicColour* colour_;
    QString text_;
    QFont font_;
    double lineHeight_ = 0;
    std::vector<Paragraph> paragraphs_;
    // What is laid out, at `laidWidth_`: the pieces from the start of the text, one after the other.
    mutable std::vector<Piece> pieces_;
    mutable int laidWidth_ = -1;
    mutable int laidLines_ = 0;
    mutable bool complete_ = false;
    // The height a layout was last told at the laid-out width, so the finished layout can correct it.
    mutable int toldHeight_ = -1;
    // A short text's heights at the widths last asked about.
    mutable std::vector<std::pair<int, int>> heights_;
    mutable QBasicTimer layOutLater_;
    int anchor_ = 0;
    int caret_ = 0;
    // The x the caret keeps to while it moves up and down.
    double goalX_ = -1;
    bool caretShown_ = false;
    QBasicTimer blink_;
    QBasicTimer tripleClick_;
    bool dragging_ = false;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
