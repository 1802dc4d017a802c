#pragma once

#include <QAbstractButton>

namespace nembit {

class NembitTag;

// A plain button that looks like a tag, dimmed with the tag while disabled.
class NembitTagButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit NembitTagButton(const QString& text, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    NembitTag* tag() const { return tag_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    NembitTag* tag_;
};

} // namespace nembit
