#pragma once

#include "ui/kit/NembitAppearanceTracker.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QTextEdit>

#include <memory>
#include <utility>
#include <vector>

class QTextDocument;

namespace nembit {

class NembitDynamicColour;

// A long text to read, in one of the kit's styles and theme colours, as tall
// as its lines at the width it is given. The keyboard stops on it and moves a
// caret through it to select, and screen readers read it by character, word
// and line, as they read a stock document.
class NembitReadingText : public QTextEdit {
    Q_OBJECT
public:
    // Room inside the edges for the focus ring, which is drawn inside the view.
    static constexpr int ringRoom = 5;

    NembitReadingText(const NembitTypeSpec& spec, const NembitDynamicColour& colour, QWidget* parent = nullptr);
    ~NembitReadingText() override;

    void setPlainText(const QString& text);
    QString plainText() const { return text_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();

    NembitTypeSpec spec_;
    const NembitDynamicColour* colour_;
    QString text_;
    // A copy of the document laid out at the widths a layout asks about, and its answers.
    mutable std::unique_ptr<QTextDocument> probe_;
    mutable std::vector<std::pair<int, int>> heights_;
    NembitAppearanceTracker appearance_;
};

} // namespace nembit
