/*
 * Builds and runs the dialog that asks for consent to send data. The constructor lays out a
 * scrolling explanation above a fixed block of two buttons, then sizes the dialog from both. All
 * wording that depends on the question comes from the question and its destination. A button
 * closes the dialog as accepted and then calls the answer callback; Escape or the window's close
 * button ends in rejected() and leaves the callback alone.
 */
#include "ui/ai/AIConsentSheet.h"

#include "app/NembitLinks.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

// The length is passed on because a string view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// Returned without a parent; the layout it is added to gives it one, and with that an owner.
NembitText* wrapped(const QString& text, const NembitTypeSpec& spec, const NembitDynamicColour& colour) {
    auto* view = new NembitText(text, spec, colour);
    view->setWordWrap(true);
    return view;
}

constexpr int kInset = 24;
constexpr int kMaximumContentWidth = 520;

} // namespace

// The callback may be empty, in which case a button just closes the sheet. The parent is the
// window the sheet blocks, and its height limits the sheet's.
AIConsentSheet::AIConsentSheet(AIConsentQuestion question, std::function<void(bool)> onAnswer, QWidget* parent)
    : QDialog(parent), question_(std::move(question)), onAnswer_(std::move(onAnswer)) {
    setObjectName(QStringLiteral("aiConsent.sheet"));
    setWindowModality(Qt::WindowModal);
    setWindowTitle(q(question_.title()));
    setMinimumSize(minimumWidth, minimumHeight);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the holder follow the width of the scroll area, so the text wraps again on a resize
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFocusPolicy(Qt::NoFocus);
    // Left transparent, like the content and the holder, so the colour from paintEvent() shows
    // through.
    scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(scroll);

    // Kept in explanation_ because fitTo() measures its layout.
    auto* content = explanation_ = new QWidget;
    content->setAutoFillBackground(false);
    content->setMaximumWidth(kMaximumContentWidth);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* holder = new QWidget;
    auto* holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(0, 0, 0, 0);
    // Fills the width up to its maximum, then stays at the leading edge.
    holderRow->addWidget(content, 1);
    holderRow->addStretch(0);
    scroll->setWidget(holder);
    holder->setAutoFillBackground(false); // setWidget turned it on; the sheet paints the paper

    auto* icon = new QLabel;
    // Drawn at the screen's pixel ratio to stay sharp. It is decoration, so it is hidden from
    // screen readers, as are the bullets below.
    icon->setPixmap(NembitSymbol::pixmap(symbolName(), NembitTheme::ink().current(), 28, devicePixelRatioF()));
    NembitAccessibility::hide(icon);
    column->addWidget(icon);

    title_ = wrapped(q(question_.title()), NembitTypeSpec::title2, NembitTheme::ink());
    NembitAccessibility::markHeading(title_);
    column->addWidget(title_);

    auto* sent = new QVBoxLayout;
    sent->setSpacing(8);
    sent->addWidget(new NembitSectionLabel(QStringLiteral("What is sent")));
    for (const auto& entry : aiDestination::whatIsSent(question_.destination)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* bullet = new NembitText(QStringLiteral("\u2022"), NembitTypeSpec::body, NembitTheme::ink());
        NembitAccessibility::hide(bullet);
        row->addWidget(bullet, 0, Qt::AlignTop);
        auto* text = wrapped(q(entry), NembitTypeSpec::body, NembitTheme::ink());
        // Remembered in display order, which is the order sentItems() returns.
        items_.append(text);
        row->addWidget(text, 1);
        sent->addLayout(row);
    }
    column->addLayout(sent);

    column->addWidget(wrapped(q(aiDestination::whereItGoes(question_.destination)), NembitTypeSpec::callout,
                              NembitTheme::inkSecondary()));
    column->addWidget(wrapped(q(question_.footnote()), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));

    auto* privacy = new NembitButton(QStringLiteral("Privacy policy"), {NembitButtonStyle::Kind::quiet, true});
    privacy->setObjectName(QStringLiteral("aiConsent.privacy"));
    connect(privacy, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(q(NembitLinks::privacyPolicy))); });
    column->addWidget(privacy, 0, Qt::AlignLeft);

    // The answer stays in view below the explanation, however far that scrolls.
    auto* answers = answers_ = new QWidget(this);
    answers->setObjectName(QStringLiteral("aiConsent.answers"));
    auto* buttons = new QVBoxLayout(answers);
    buttons->setContentsMargins(kInset, 8, kInset, kInset);
    buttons->setSpacing(8);
    outer->addWidget(answers);
    // An upload question covers a single recording, so its button says so; otherwise the consent
    // is for the destination.
    allow_ = new NembitButton(isUpload() ? QStringLiteral("Send this recording") : QStringLiteral("Allow"),
                              {NembitButtonStyle::Kind::primary, false});
    allow_->setObjectName(QStringLiteral("aiConsent.allow"));
    decline_ = new NembitButton(QStringLiteral("Don't allow"), {NembitButtonStyle::Kind::quiet, false});
    decline_->setObjectName(QStringLiteral("aiConsent.decline"));
    for (NembitButton* button : {allow_, decline_}) {
        // Both buttons stretch to the same full width, whatever the length of their labels.
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        buttons->addWidget(button);
    }
    // Must come after everything has been added, since it measures the finished explanation and
    // the answer block.
    fitTo(parent);
    connect(allow_, &QAbstractButton::clicked, this, [this] { answerWith(true); });
    connect(decline_, &QAbstractButton::clicked, this, [this] { answerWith(false); });
}

void AIConsentSheet::fitTo(const QWidget* parent) {
    // As wide as the text column, and as tall as the explanation needs but no
    // taller than the window it hangs from, so the buttons never fall below it.
    const int width = kMaximumContentWidth + style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    QLayout* explanation = explanation_->layout();
    // Wrapped text grows taller as it gets narrower, so the height is asked for at the full column
    // width; the plain size hint would assume another width.
    const int textHeight = explanation->hasHeightForWidth() ? explanation->totalHeightForWidth(kMaximumContentWidth)
                                                            : explanation->totalSizeHint().height();
    const int wanted = textHeight + answers_->sizeHint().height();
    // Without a parent there is no window to fit into, so the wanted height stands.
    const int room = parent ? parent->window()->height() : wanted;
    // The minimum is applied last. If 610 is wanted, a window 700 high gives 610, one 560 high
    // gives 560, and one 400 high gives 460.
    resize(width, std::max(minimumHeight, std::min(wanted, room)));
}

// The waveform symbol marks destinations that receive audio; the others get a text bubble.
QString AIConsentSheet::symbolName() const {
    return aiDestination::receivesAudio(question_.destination) ? QStringLiteral("waveform.badge.exclamationmark")
                                                                : QStringLiteral("text.bubble");
}

QStringList AIConsentSheet::sentItems() const {
    QStringList list;
    for (const NembitText* item : items_) list << item->plainText();
    return list;
}

// The callback is copied before closing, so the call below does not depend on the sheet's members,
// which closing or answering may bring to an end.
void AIConsentSheet::answerWith(bool allowed) {
    // A button's answer is not a dismissal: close without rejected().
    auto answer = onAnswer_;
    // Closing comes before answering, so the sheet is already hidden if the answer leads straight
    // to another question.
    done(QDialog::Accepted);
    if (answer) answer(allowed);
}

// Fills the whole sheet with the current paper colour, looked up on each paint so that it follows
// a theme change.
void AIConsentSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

} // namespace nembit
