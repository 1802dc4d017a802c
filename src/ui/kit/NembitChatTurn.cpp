#include "ui/kit/NembitChatTurn.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace nembit {

namespace {

class Bubble : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        NembitPainting::box(painter, rect(), NembitPainting::controlRadius, NembitTheme::sunken(),
                            NembitTheme::rule(), 0.5);
    }
};

} // namespace

NembitChatTurn::NembitChatTurn(const QString& markdown, bool isUser, QWidget* footer, double proseSize,
                               QWidget* parent)
    : QWidget(parent), markdown_(markdown), isUser_(isUser), proseSize_(proseSize) {
    if (isUser_) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        row->addSpacing(leadingGap);
        row->addStretch(1);
        auto* bubble = new Bubble(this);
        auto* inner = new QVBoxLayout(bubble);
        inner->setContentsMargins(12, 10, 12, 10);
        bubbleText_ = new NembitText(markdown, NembitTypeSpec::body, NembitTheme::ink(), bubble);
        bubbleText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
        inner->addWidget(bubbleText_);
        row->addWidget(bubble, 0);
        // A user turn never shows a footer.
        delete footer;
        return;
    }
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    prose_ = new QTextBrowser(this);
    prose_->setFrameShape(QFrame::NoFrame);
    prose_->setOpenExternalLinks(true);
    prose_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    prose_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    prose_->viewport()->setAutoFillBackground(false);
    prose_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    stack->addWidget(prose_);
    if (footer) {
        footer_ = footer;
        footer->setParent(this);
        stack->addWidget(footer);
    }
    restyle();
}

void NembitChatTurn::restyle() {
    if (!prose_) return;
    QTextDocument parsed;
    parsed.setMarkdown(markdown_, QTextDocument::MarkdownNoHTML);
    std::unique_ptr<QTextDocument> styled = styledMarkdownRuns(parsed, NembitTypeSpec::reading, proseSize_);
    NembitTypeModifier(NembitTypeSpec::reading).apply(styled.get());
    styled->setDocumentMargin(0);
    styled->setParent(prose_);
    QPalette p = prose_->palette();
    p.setColor(QPalette::Text, NembitTheme::ink());
    p.setColor(QPalette::Link, NembitTheme::ink());
    p.setColor(QPalette::Base, Qt::transparent);
    prose_->setPalette(p);
    QTextDocument* old = prose_->document();
    prose_->setDocument(styled.release());
    if (old && old->parent() == prose_) old->deleteLater();
    fitProse();
}

void NembitChatTurn::fitProse() {
    if (!prose_) return;
    QTextDocument* document = prose_->document();
    document->setTextWidth(prose_->viewport()->width());
    prose_->setFixedHeight(int(std::ceil(document->size().height())) + 2);
}

void NembitChatTurn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitProse();
}

void NembitChatTurn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ApplicationPaletteChange) restyle();
}

} // namespace nembit
