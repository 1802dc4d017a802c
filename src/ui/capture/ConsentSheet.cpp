/*
 * Asks for consent before recording and passes the answer to the coordinator. The presenter
 * listens to the coordinator's changed signal and compares two facts, whether consent is pending
 * and whether a sheet is up, then opens or closes a sheet to make them agree. The sheet turns its
 * buttons into QDialog's accept and reject, and those signals make the coordinator calls. The
 * coordinator is held by reference and must outlive both objects.
 */
#include "ui/capture/ConsentSheet.h"

#include "capture/ConsentReminder.h"
#include "capture/CaptureCoordinator.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace nembit {

namespace {

// Passes the length along with the pointer, since a string_view need not end in a null character.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

NembitText* wrapped(std::string_view text, const NembitTypeSpec& spec, const NembitDynamicColour& colour) {
    auto* view = new NembitText(q(text), spec, colour);
    view->setWordWrap(true);
    return view;
}

// The quoted script: sunken ground with an ink bar at its leading edge.
class QuoteBlock : public QWidget {
public:
    QuoteBlock() {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(16, 12, 16, 12);
        column->setSpacing(8);
        column->addWidget(new NembitSectionLabel(q(ConsentReminder::scriptHeading)));
        auto* script = wrapped(ConsentReminder::script, NembitTypeSpec::reading, NembitTheme::ink());
        script->setItalic(true);
        column->addWidget(script);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = NembitPainting::rounded(QRectF(rect()), NembitPainting::panelRadius);
        // The clip makes the square-cornered bar, 2 pixels wide, follow the rounded corners of the
        // panel.
        painter.setClipPath(shape);
        painter.fillPath(shape, NembitTheme::sunken().current());
        painter.fillRect(QRectF(0, 0, 2, height()), NembitTheme::ink().current());
    }
};

} // namespace

ConsentSheet::ConsentSheet(CaptureCoordinator& coordinator, QWidget* parent)
    : QDialog(parent), coordinator_(coordinator) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(q(ConsentReminder::title));
    setFixedWidth(480);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    // The layout keeps the dialog at its size hint, so the height follows the wrapped text and the
    // user cannot resize the sheet.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = wrapped(ConsentReminder::title, NembitTypeSpec::title2, NembitTheme::ink());
    NembitAccessibility::markHeading(title);
    column->addWidget(title);
    column->addWidget(wrapped(ConsentReminder::instruction, NembitTypeSpec::reading, NembitTheme::ink()));
    column->addWidget(wrapped(ConsentReminder::lawNote, NembitTypeSpec::callout, NembitTheme::inkSecondary()));
    column->addWidget(new QuoteBlock);
    column->addWidget(wrapped(ConsentReminder::footnote, NembitTypeSpec::footnote, NembitTheme::inkSecondary()));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    notYet_ = new NembitButton(q(ConsentReminder::notYetButton), {NembitButtonStyle::Kind::quiet, true});
    agree_ = new NembitButton(q(ConsentReminder::agreeButton), {NembitButtonStyle::Kind::primary, true});
    buttons->addWidget(notYet_);
    buttons->addWidget(agree_);
    column->addLayout(buttons);
    for (QWidget* w : findChildren<QWidget*>()) {
        if (auto* text = qobject_cast<NembitText*>(w)) text->setFixedWidth(480 - 48);
    }

    // The sheet opens on its default answer; Return, like Space, presses the focused button at once (the
    // app's keyboard rule), as a click does: the first words after it are recorded. Escape rejects.
    agree_->setFocus(Qt::OtherFocusReason);
    connect(notYet_, &QAbstractButton::clicked, this, [this] { reject(); });
    connect(agree_, &QAbstractButton::clicked, this, [this] { accept(); });
    // The coordinator is called from the dialog's own signals, not from the buttons. Escape and
    // closing the window both end in reject(), so they decline just as the button does, and no way
    // out leaves the question unanswered.
    connect(this, &QDialog::rejected, this, [this] { coordinator_.declineConsent(); });
    connect(this, &QDialog::accepted, this, [this] { coordinator_.acceptConsent(); });
}

void ConsentSheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), NembitTheme::paper().current());
}

ConsentSheetPresenter::ConsentSheetPresenter(CaptureCoordinator& coordinator, QWidget* window)
    : QObject(window), coordinator_(coordinator), window_(window) {
    changed_ = coordinator_.changed.connect([this] { sync(); });
    // Consent may already be pending when the presenter is built, and no further signal would
    // announce it.
    sync();
}

// The connected lambda captures this, so it must not run once the presenter is gone.
ConsentSheetPresenter::~ConsentSheetPresenter() { changed_.disconnect(); }

void ConsentSheetPresenter::sync() {
    // The changed signal can arrive many times during one wait; the sheet_ test keeps a second
    // sheet from opening over the first.
    if (coordinator_.consentPending() && !sheet_ && window_) {
        sheet_ = new ConsentSheet(coordinator_, window_);
        // Deletion on close clears the QPointer, which lets a later request build a new sheet.
        // open() returns at once, so sync() does not wait for the answer.
        sheet_->setAttribute(Qt::WA_DeleteOnClose);
        sheet_->open();
    } else if (!coordinator_.consentPending() && sheet_) {
        // Answered elsewhere: close without answering again.
        ConsentSheet* sheet = sheet_;
        // Cleared before closing, so a nested sync() finds no sheet to close again.
        sheet_ = nullptr;
        // Closing a dialog rejects it. Without the block, rejected would reach declineConsent()
        // and overrule an answer already given.
        sheet->blockSignals(true);
        sheet->close();
    }
}

} // namespace nembit
