#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include <QWidget>

namespace nembit {

// The kit's sheet-panel look for content as long as a whole transcript: the
// soft shadow is painted in the panel's own margins, only where it is exposed,
// instead of through an effect that renders the whole panel on every paint.
class TranscriptPanel : public QWidget {
    Q_OBJECT
public:
    TranscriptPanel(QWidget* content, int padding, QWidget* parent = nullptr);
    QWidget* content() const { return content_; }
    // The card inside the shadow's margins.
    QRect cardRect() const;
    // Extra leading padding inside the card.
    void setLeadingPadding(int padding);

    static constexpr int shadowSide = 8;
    static constexpr int shadowBelow = 20;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_;
    int padding_;
};

} // namespace nembit
