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
// when narrow, optionally after a symbol, a turning progress arc or a
// recording light.
class NembitButton : public QAbstractButton {
    Q_OBJECT
public:
    NembitButton(const QString& text, NembitButtonStyle style, QWidget* parent = nullptr);

    void setStyle(NembitButtonStyle style);
    NembitButtonStyle buttonStyle() const { return style_; }
    void setSystemImage(const QString& name);
    // While busy, a turning arc at the mini control size stands where the symbol goes.
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    // A dot in the recording red, 8 points before the caption.
    void setRecLight(bool on);
    // The label's width is that of the widest of these captions, so the button
    // keeps its size when its caption changes; a caption shown busy reserves
    // with any symbol name.
    void setReservedCaptions(const QList<QPair<QString, QString>>& captions);
    double currentOpacity() const { return opacity_; }
    // Keeps the keyboard while disabled, as one that waits on what it started does.
    void setKeepsFocusWhileDisabled(bool keeps);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void animatePressed();
    int captionWidth(const QString& text, bool hasSymbol) const;
    int leadingWidth(bool hasSymbol) const;

    NembitButtonStyle style_;
    QString systemImage_;
    bool busy_ = false;
    bool recLight_ = false;
    double spinAngle_ = 0;
    QVariantAnimation* spin_ = nullptr;
    QList<QPair<QString, QString>> reserved_;
    double opacity_ = 1.0;
    QVariantAnimation* animation_;
};

} // namespace nembit
