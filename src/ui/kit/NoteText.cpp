/*
 * Shows a note as a rich text label by turning styled runs into escaped HTML. `restyle` is the
 * single path to the screen: it chooses the source text, sets font and colours and rebuilds the
 * HTML. It runs at construction, when a link handler is set and when the appearance changes,
 * because colours and anchors are written into the HTML and do not update by themselves.
 */
#include "ui/kit/NoteText.h"

#include "outputs/MarkdownExport.h"
#include "outputs/StyledText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"

#include <QEvent>
#include <QUrl>

namespace nembit {

namespace {

// Escaping comes before the line breaks, or the <br> tags would be escaped too: "a<b" and a
// newline become "a&lt;b<br>".
QString escapedPiece(std::string_view bytes) {
    QString html = QString::fromUtf8(bytes.data(), qsizetype(bytes.size())).toHtmlEscaped();
    html.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    return html;
}

} // namespace

NoteText::NoteText(std::string_view text, Format format, const NembitTypeSpec& spec, QWidget* parent)
    : QLabel(parent), text_(text), format_(format), spec_(spec) {
    setWordWrap(true);
    setAlignment(Qt::AlignLeading | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Selectable, never followed: there are no anchors, and links would stay inert even so.
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setOpenExternalLinks(false);
    restyle();
}

NoteText::NoteText(StyledText styled, const NembitTypeSpec& spec, QWidget* parent)
    : NoteText(std::string_view(), Format::plain, spec, parent) {
    styled_ = std::move(styled);
    // The delegated constructor has already styled an empty text, so the label must be built again
    // now that `styled_` is set.
    restyle();
}

void NoteText::setLinkHandler(std::function<void(const QUrl&)> open) {
    // Read before the assignment, so that replacing a handler does not add a second connection and
    // call it twice for one click.
    const bool first = !openLink_;
    openLink_ = std::move(open);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    if (first)
        connect(this, &QLabel::linkActivated, this, [this](const QString& link) {
            if (openLink_) openLink_(QUrl(link));
        });
    restyle();
}

// Run offsets count UTF-8 bytes. Runs must be in order and must not overlap, since `at` marks how
// far the text has been written. With "see docs now" and a strong run from 4 to 8, the pieces are
// "see ", "<b>docs</b>" and " now".
QString NoteText::html(const StyledText& text, double lineHeight, bool links, const QColor& linkColour) {
    // Rich text colours an anchor from the application's palette, whatever the label's.
    const QString anchorStyle =
        linkColour.isValid() ? QStringLiteral(" style=\"color:%1\"").arg(linkColour.name()) : QString();
    QString body;
    std::size_t at = 0;
    const std::string_view all = text.text;
    auto plainUpTo = [&](std::size_t end) {
        if (end > at) body += escapedPiece(all.substr(at, end - at));
    };
    for (const StyledText::Run& run : text.runs) {
        if (run.start >= all.size() || run.end <= run.start) continue;
        plainUpTo(run.start);
        // A run that reaches past the text is cut at its end.
        const std::size_t end = std::min(run.end, all.size());
        QString piece = escapedPiece(all.substr(run.start, end - run.start));
        // Without links a link's target is dropped; its words stay, styled like the rest.
        if (links && !run.link.empty())
            piece = QStringLiteral("<a href=\"%1\"%2>%3</a>")
                        .arg(QString::fromStdString(run.link).toHtmlEscaped(), anchorStyle, piece);
        if (run.code) piece = QStringLiteral("<code>") + piece + QStringLiteral("</code>");
        if (run.strikethrough) piece = QStringLiteral("<s>") + piece + QStringLiteral("</s>");
        if (run.underline) piece = QStringLiteral("<u>") + piece + QStringLiteral("</u>");
        if (run.emphasis) piece = QStringLiteral("<i>") + piece + QStringLiteral("</i>");
        if (run.strong) piece = QStringLiteral("<b>") + piece + QStringLiteral("</b>");
        body += piece;
        at = end;
    }
    plainUpTo(all.size());
    // The body goes in last, so a "%1" in a note is not taken for a placeholder. The anchor above
    // fills its three places in one call for the same reason, as links often hold "%20".
    return QStringLiteral("<div style=\"line-height:%1px; white-space:pre-wrap\">%2</div>")
        .arg(lineHeight, 0, 'f', 1)
        .arg(body);
}

void NoteText::restyle() {
    const NembitTypeModifier modifier(spec_);
    setFont(modifier.font());
    QPalette p = palette();
    p.setColor(QPalette::WindowText, NembitTheme::ink().current());
    p.setColor(QPalette::Text, NembitTheme::ink().current());
    // Tinted runs take the text colour too.
    p.setColor(QPalette::Link, NembitTheme::ink().current());
    p.setColor(QPalette::LinkVisited, NembitTheme::ink().current());
    setPalette(p);
    // Text styled by the screen wins over `text_` and `format_`; plain text gets no runs and is
    // only escaped.
    StyledText styled = styled_                                 ? *styled_
                        : format_ == Format::inlineMarkdown ? MarkdownExport::attributedInlineMarkdown(text_)
                                                            : StyledText{text_, {}};
    plain_ = QString::fromStdString(styled.text);
    setTextFormat(Qt::RichText);
    setText(html(styled, spec_.leading * modifier.size, bool(openLink_), NembitTheme::ink().current()));
}

void NoteText::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // `restyle` sets the font and palette, which can send change events back here, so an
    // unconditional call could re-enter it.
    if (appearance_.changed(event)) restyle();
}

} // namespace nembit
