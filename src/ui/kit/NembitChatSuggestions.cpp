/*
 * Makes one button per suggestion, in the given order, and lays them out in a wrapping flow. A
 * click passes that button's suggestion to onPick_. The set of buttons is fixed at construction.
 */
#include "ui/kit/NembitChatSuggestions.h"

#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitTagFlow.h"

#include <QAbstractButton>
#include <QVBoxLayout>

namespace nembit {

namespace {

// A chromeless button whose face is a tag.
class TagButton : public QAbstractButton {
public:
    TagButton(const QString& text, QWidget* parent) : QAbstractButton(parent), tag_(new NembitTag(text, {}, false, {}, this)) {
        setText(text);
        // Lets clicks pass through the tag to the button beneath it, which would otherwise miss
        // them.
        tag_->setAttribute(Qt::WA_TransparentForMouseEvents);
        setAccessibleName(text);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return tag_->sizeHint(); }

protected:
    // No layout manages the tag, so it is stretched over the button here.
    void resizeEvent(QResizeEvent*) override { tag_->setGeometry(rect()); }
    // QAbstractButton leaves this pure virtual; the tag, a child widget, paints the face by
    // itself.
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
    auto* strip = new QWidget(this);
    auto* flow = new NembitTagFlow(8, strip);
    flow->setContentsMargins(16, 0, 16, 0);
    for (const QString& suggestion : suggestions) {
        auto* button = new TagButton(suggestion, strip);
        button->setEnabled(!isDisabled);
        // Captures a copy of the suggestion, as the click comes long after the loop has ended.
        connect(button, &QAbstractButton::clicked, this, [this, suggestion] {
            if (onPick_) onPick_(suggestion);
        });
        flow->addWidget(button);
        buttons_ << button;
    }
    outer->addWidget(strip);
}

} // namespace nembit
