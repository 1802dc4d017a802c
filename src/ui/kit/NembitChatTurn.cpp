/*
 * Shows one chat message in a form fixed at construction: a question in a bubble, or an answer in
 * a text browser with an optional footer below. For an answer, restyle() parses the markdown,
 * builds a styled document from it and hands that to the browser, and does so again when the
 * appearance changes. A question's text is set once, and fitProse() measures it to size the
 * bubble. prose_ is set only for answers, and the later handlers use it to tell the two forms
 * apart.
 */
#include "ui/kit/NembitChatTurn.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NoteText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <utility>

namespace nembit {

namespace {

// The prose takes the height its text needs at the width it is given.
class ProseView : public QTextBrowser {
public:
    explicit ProseView(QWidget* parent) : QTextBrowser(parent) {
        QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        // Measures on a clone, because setting a text width on the shown document would lay it out
        // anew in the middle of a size query. The frame is taken off the width on both sides and
        // added back to the height.
        std::unique_ptr<QTextDocument> probe(document()->clone());
        probe->setTextWidth(width - 2 * frameWidth());
        return int(std::ceil(probe->size().height())) + 2 * frameWidth();
    }
    QSize sizeHint() const override { return {width(), heightForWidth(width())}; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QTextBrowser::resizeEvent(event);
        // The size hint depends on the current width, so the layout has to ask for it again after
        // a resize.
        updateGeometry();
    }
};

// As wide as its text asks, never wider, and as narrow as the turn needs:
// the text wraps to the width the turn leaves it.
class Bubble : public QWidget {
public:
    using QWidget::QWidget;
    void setNaturalWidth(int width) {
        natural_ = width;
        // The cap stops the row from stretching the bubble past its text; it can still get
        // narrower, and then the text wraps.
        setMaximumWidth(width);
        updateGeometry();
    }
    QSize sizeHint() const override { return {natural_, heightForWidth(natural_)}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        NembitPainting::box(painter, rect(), NembitPainting::controlRadius, NembitTheme::sunken(),
                            NembitTheme::rule(), 0.5);
    }

private:
    int natural_ = 0;
};

} // namespace

NembitChatTurn::NembitChatTurn(const QString& markdown, bool isUser, QWidget* footer, double proseSize,
                               QWidget* parent)
    : NembitChatTurn(markdown, isUser, footer, proseSize, Links{}, parent) {}

// Takes over `footer` in either form: an answer adopts it as a child, a user turn deletes it
// before the constructor returns. A caller must not touch the pointer after passing it to a user
// turn. Null is accepted.
NembitChatTurn::NembitChatTurn(const QString& markdown, bool isUser, QWidget* footer, double proseSize, Links links,
                               QWidget* parent)
    : QWidget(parent), markdown_(markdown), links_(std::move(links)), isUser_(isUser), proseSize_(proseSize) {
    if (isUser_) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        // The fixed gap is kept even when the question is long, so the bubble never spans the full
        // width; the stretch after it pushes a short bubble to the far side.
        row->addSpacing(leadingGap);
        row->addStretch(1);
        auto* bubble = new Bubble(this);
        auto* inner = new QVBoxLayout(bubble);
        inner->setContentsMargins(12, 10, 12, 10);
        bubbleText_ = links_.question
                          ? new NoteText(links_.question(markdown.toStdString()), NembitTypeSpec::body, bubble)
                          : new NoteText(markdown.toStdString(), NoteText::Format::inlineMarkdown, NembitTypeSpec::body,
                                         bubble);
        if (links_.open) bubbleText_->setLinkHandler(links_.open);
        inner->addWidget(bubbleText_);
        row->addWidget(bubble, 0);
        bubble_ = bubble;
        // A user turn never shows a footer.
        delete footer;
        fitProse();
        return;
    }
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(12);
    prose_ = new ProseView(this);
    prose_->setFrameShape(QFrame::NoFrame);
    // The keyboard stops on the answer to read and select it; a screen reader names it so.
    prose_->setAccessibleName(QStringLiteral("Answer"));
    if (links_.open) {
        // Without this the browser would follow the link itself and replace the answer with the
        // target. Now a click only emits anchorClicked.
        prose_->setOpenLinks(false);
        prose_->setOpenExternalLinks(false);
        connect(prose_, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { links_.open(url); });
    } else {
        prose_->setOpenExternalLinks(true);
    }
    // The view asks for the full height of its text, so it has nothing to scroll.
    prose_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    prose_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    prose_->viewport()->setAutoFillBackground(false);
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
    // With this flag, HTML tags in the message are not treated as markup.
    parsed.setMarkdown(markdown_, QTextDocument::MarkdownNoHTML);
    // Runs before the styled document is built, so that one starts from whatever the callback
    // leaves in `parsed`.
    if (links_.prepare) links_.prepare(parsed);
    std::unique_ptr<QTextDocument> styled = styledMarkdownRuns(parsed, NembitTypeSpec::reading, proseSize_);
    NembitTypeModifier(NembitTypeSpec::reading).apply(styled.get());
    styled->setDocumentMargin(0);
    styled->setParent(prose_);
    QPalette p = prose_->palette();
    p.setColor(QPalette::Text, NembitTheme::ink());
    p.setColor(QPalette::Link, NembitTheme::ink());
    p.setColor(QPalette::Base, Qt::transparent);
    prose_->setPalette(p);
    // The browser deletes only a document it made itself; the previous styled one is ours.
    QTextDocument* previous = styledDocument_;
    styledDocument_ = styled.release();
    prose_->setDocument(styledDocument_);
    // Only now has the browser moved to the new document; deleting the old one sooner would leave
    // it pointing at freed memory.
    delete previous;
    fitProse();
}

void NembitChatTurn::fitProse() {
    if (prose_) {
        prose_->updateGeometry();
        return;
    }
    if (!bubbleText_ || !bubble_) return;
    // The text's own width, bold runs and all, on one line per paragraph.
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(bubbleText_->font());
    document.setHtml(bubbleText_->text());
    const QMargins padding = bubble_->layout()->contentsMargins();
    // The ideal width is rounded up so that no line wraps for want of a fraction: 180.3 becomes
    // 181, plus 1 and the paddings of 12 and 12, which makes 206.
    static_cast<Bubble*>(bubble_)->setNaturalWidth(int(std::ceil(document.idealWidth())) + 1 + padding.left() +
                                                   padding.right());
}

void NembitChatTurn::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A bubble's natural width depends on its text alone, so a resize calls for no new measuring
    // there.
    if (prose_) fitProse();
}

void NembitChatTurn::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (!appearance_.changed(event)) return;
    restyle();
    // restyle() does nothing for a question, so its bubble is measured here; an answer was already
    // fitted inside restyle().
    if (!prose_) fitProse();
}

} // namespace nembit
