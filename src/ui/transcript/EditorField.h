#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "ui/kit/NembitAppearanceTracker.h"

#include <QPointer>
#include <QString>
#include <QWidget>

class QPlainTextEdit;

namespace nembit {

// A framed multi-line plain-text editor in the reading style, never shorter
// than its smallest height. Its text scrolls inside the frame once it is
// longer than the field; a field that grows with its text does so up to what
// the page around it shows, less room for what stands under the field.
//
// A very long line is held as paragraphs of a few sentences, each standing
// where a space (or, in a text without spaces, nothing) stood, so a key lays
// out one paragraph, not the line; the text the field gives back, copies and
// drags is the text as typed, those paragraphs joined as they stood.
class EditorField : public QWidget {
    Q_OBJECT
public:
    EditorField(const QString& text, int minHeight, QWidget* parent = nullptr);

    QString text() const;
    // The text of the document's [from, to), as text() gives it.
    QString textBetween(int from, int to) const;
    void setText(const QString& text);
    QPlainTextEdit* editor() const { return editor_; }
    void setGrowsWithText(int roomBelow);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    // The lines its text takes at that width, within the field's smallest height and what the page shows less
    // the room kept below; only the lines up to that limit are laid out, however long the text.
    int heightForWidth(int width) const override;

Q_SIGNALS:
    void textChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void restyle();
    void fill(const QString& text);
    void textChangedSize();
    // The height of the text laid out `width` wide, counted no further than `limit`.
    int textHeight(int width, int limit) const;
    // The viewport of the scrolled page the field stands in, if any.
    QWidget* page() const;

    QPlainTextEdit* editor_;
    // Below zero: the field keeps its smallest height and its text scrolls.
    int roomBelow_ = -1;
    // The last height worked out, kept until the text, the width, the limit or the font change.
    struct Measured {
        int width = -1;
        int limit = -1;
        int revision = -1;
        QFont font;
        int height = 0;
    };
    mutable Measured measured_;
    QPointer<QWidget> watchedPage_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
