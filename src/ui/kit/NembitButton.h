#pragma once

#include <QAbstractButton>

class QVariantAnimation;

namespace nembit {

// The kit's push button look: a kind and a size.
struct NembitButtonStyle {
    enum class Kind { primary, quiet, destructive };
    Kind kind = Kind::primary;
    bool compact = false;

    int horizontalPadding() const { return compact ? 12 : 16; }
    int minimumHeight() const { return compact ? 32 : 44; }
    // 0.45 when disabled, else 0.82 while pressed and 1 when not.
    static double opacity(bool enabled, bool pressed);
};

// A push button drawn in the kit's style: one line of label text, truncated
// when narrow, optionally after a symbol.
class NembitButton : public QAbstractButton {
    Q_OBJECT
public:
    NembitButton(const QString& text, NembitButtonStyle style, QWidget* parent = nullptr);

    void setStyle(NembitButtonStyle style);
    NembitButtonStyle buttonStyle() const { return style_; }
    void setSystemImage(const QString& name);
    // The label's width is that of the widest of these captions, so the button
    // keeps its size when its caption changes.
    void setReservedCaptions(const QList<QPair<QString, QString>>& captions);
    double currentOpacity() const { return opacity_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void animatePressed();
    int captionWidth(const QString& text, const QString& symbol) const;

    NembitButtonStyle style_;
    QString systemImage_;
    QList<QPair<QString, QString>> reserved_;
    double opacity_ = 1.0;
    QVariantAnimation* animation_;
};

} // namespace nembit
