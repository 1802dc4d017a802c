#include "ui/kit/NembitChatThinking.h"

#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVariantAnimation>

namespace nembit {

namespace {

// An indeterminate spinner at the small control size: a turning arc.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent), animation_(new QVariantAnimation(this)) {
        setFixedSize(16, 16);
        animation_->setStartValue(0.0);
        animation_->setEndValue(360.0);
        animation_->setDuration(1000);
        animation_->setLoopCount(-1);
        connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
            angle_ = value.toDouble();
            update();
        });
        animation_->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(NembitTheme::inkSecondary().current(), 2, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.drawArc(QRectF(2, 2, 12, 12), int(-angle_ * 16), 270 * 16);
    }

private:
    QVariantAnimation* animation_;
    double angle_ = 0;
};

} // namespace

NembitChatThinking::NembitChatThinking(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new Spinner(this), 0, Qt::AlignVCenter);
    text_ = new NembitText(text, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    row->addWidget(text_, 1, Qt::AlignVCenter);
}

} // namespace nembit
