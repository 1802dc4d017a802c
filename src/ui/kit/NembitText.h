#pragma once

#include "ui/kit/NembitAppearanceTracker.h"

#include "ui/kit/NembitTypeSpec.h"

#include <QLabel>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QTextDocument;

namespace nembit {

class NembitDynamicColour;

// A piece of text in one of the kit's styles and theme colours. Wrapping text
// gets the style's line height; single-line text is truncated at the end.
class NembitText : public QLabel {
    Q_OBJECT
public:
    NembitText(const QString& text, const NembitTypeSpec& spec, const NembitDynamicColour& colour,
               QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    QString plainText() const { return text_; }
    void setSpec(const NembitTypeSpec& spec);
    void setColour(const NembitDynamicColour& colour);
    void setItalic(bool italic);
    // Overrides the style's weight (tags use medium, tiles semibold).
    void setWeight(std::optional<double> weight);
    void setSingleLine(bool singleLine);
    bool isSingleLine() const { return singleLine_; }
    // Wrapping text whose words may be longer than any line (a title typed
    // without spaces): a word that fits no line breaks anywhere, so the text
    // never asks for more width than it is given.
    void setBreaksLongWords(bool breaks);
    // Single-line text may shrink down to this fraction of its size to fit.
    void setMinimumScale(double scale);
    // Wrapping text shown in at most this many lines, the last one cut short with an ellipsis;
    // 0 for as many lines as the text takes.
    void setMaximumLines(int lines);
    int maximumLines() const { return maximumLines_; }
    const NembitTypeSpec& spec() const { return spec_; }
    QColor colour() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    // How far the font's brackets, descenders and tall marks reach past its
    // ascent and descent, and the text's own glyphs with them (a script the
    // face lacks comes from a taller face), so one line keeps room for all.
    QMargins inkOverhang() const;
    // The text laid out at `width` as the long-word mode draws it.
    std::unique_ptr<QTextDocument> laidOut(int width) const;
    // The lines shown at `width` when the lines are limited, the last one shortened to fit.
    QStringList limitedLines(int width) const;
    double lineHeight() const;

    // QLabel lays its text out anew each time a layout asks for its height,
    // and a page asks every label on any change of its height; the answers
    // hold while what they depend on stays the same.
    struct HeightsForWidths {
        QString text;
        QFont font;
        Qt::TextFormat format = Qt::AutoText;
        bool wrap = false;
        int margin = 0;
        int indent = 0;
        Qt::Alignment alignment;
        QMargins contents;
        std::vector<std::pair<int, int>> answers; // width, height
    };
    bool heightsHoldFor(const HeightsForWidths& heights) const;
    // The overhang of the text and font it was measured for: shaping a line asks for its faces.
    struct Overhang {
        QString text;
        QFont font;
        QMargins margins;
        bool measured = false;
    };

    QString text_;
    NembitTypeSpec spec_;
    mutable HeightsForWidths heights_;
    mutable Overhang overhang_;
    const NembitDynamicColour* colour_;
    bool italic_ = false;
    std::optional<double> weight_;
    bool singleLine_ = false;
    bool breaksLongWords_ = false;
    double minimumScale_ = 1.0;
    int maximumLines_ = 0;
    bool restyling_ = false;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
