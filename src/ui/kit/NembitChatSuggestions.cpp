#include "ui/kit/NembitChatSuggestions.h"

#include "ui/kit/NembitTag.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

namespace {

// A chromeless button whose face is a tag.
class TagButton : public QAbstractButton {
public:
    TagButton(const QString& text, QWidget* parent) : QAbstractButton(parent), tag_(new NembitTag(text, {}, false, {}, this)) {
        setText(text);
        tag_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return tag_->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent*) override { tag_->setGeometry(rect()); }
    void paintEvent(QPaintEvent*) override {}

private:
    NembitTag* tag_;
};

} // namespace

NembitChatSuggestions::NembitChatSuggestions(const QStringList& suggestions, bool isDisabled,
                                             std::function<void(const QString&)> onPick, QWidget* parent)
    : QWidget(parent), onPick_(std::move(onPick)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 8, 0, 8);
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    auto* strip = new QWidget;
    strip->setAutoFillBackground(false);
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(8);
    int height = 0;
    for (const QString& suggestion : suggestions) {
        auto* button = new TagButton(suggestion, strip);
        button->setEnabled(!isDisabled);
        connect(button, &QAbstractButton::clicked, this, [this, suggestion] {
            if (onPick_) onPick_(suggestion);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        buttons_ << button;
        height = std::max(height, button->sizeHint().height());
    }
    row->addStretch(1);
    scroll_->setWidget(strip);
    strip->setAutoFillBackground(false);
    scroll_->setFixedHeight(std::max(height, strip->sizeHint().height()));
    outer->addWidget(scroll_);
}

} // namespace nembit
