#pragma once

#include <QPlainTextEdit>

namespace nembit {

// A plain-text field as tall as its wrapped lines, from one up to a most;
// beyond that it scrolls inside.
class NembitGrowingField : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit NembitGrowingField(int maximumLines, QWidget* parent = nullptr);

    int visibleLines() const;
    void fit();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int maximumLines_;
};

} // namespace nembit
