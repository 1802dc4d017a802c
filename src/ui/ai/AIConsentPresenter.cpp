/*
 * Keeps at most one consent sheet on a window in step with the shared consent state. Showing the
 * window registers it as a presenter and hiding it withdraws it. Each change signal, and each
 * registration, runs sync(), which closes a sheet that no longer fits and opens one if this window
 * leads. Answers go back to the consent object.
 */
#include "ui/ai/AIConsentPresenter.h"

#include "ai/AIConsent.h"
#include "ui/ai/AIConsentSheet.h"

#include <QEvent>
#include <QWidget>

namespace nembit {

AIConsentPresenter::AIConsentPresenter(AIConsent& consent, QWidget* window)
    : QObject(window), consent_(consent), window_(window) {
    changed_ = consent_.changed.connect([this] { sync(); });
    window->installEventFilter(this);
    // A window that is already visible sends no further Show event to register on.
    if (window->isVisible()) attach();
}

AIConsentPresenter::~AIConsentPresenter() {
    // Disconnected first, so that detaching below cannot call sync() on a half-destroyed object.
    changed_.disconnect();
    if (sheet_) {
        sheet_->blockSignals(true);
        sheet_->deleteLater();
    }
    if (presenter_) consent_.detachPresenter(*presenter_);
}

AIConsentSheet* AIConsentPresenter::sheet() const { return sheet_; }

bool AIConsentPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        if (event->type() == QEvent::Show && !presenter_) {
            attach();
        } else if (event->type() == QEvent::Hide && !event->spontaneous() && presenter_) {
            // Closed (not minimised): a hidden window can show no question.
            const int presenter = *presenter_;
            // Cleared before detaching, so a sync() set off by the detach already sees this window
            // as no presenter.
            presenter_.reset();
            consent_.detachPresenter(presenter);
        }
    }
    return QObject::eventFilter(watched, event);
}

void AIConsentPresenter::attach() {
    presenter_ = consent_.attachPresenter();
    // Called by hand, because a change signalled inside attachPresenter() would arrive before the
    // id is stored.
    sync();
}

void AIConsentPresenter::sync() {
    const auto question = consent_.question();
    const bool leads = presenter_ && consent_.leadPresenter() == presenter_;
    if (sheet_ && (!question || !leads || sheet_->question().id() != question->id())) {
        // Answered, replaced or handed to another window: close without answering again.
        AIConsentSheet* old = sheet_;
        sheet_ = nullptr;
        // Closing a dialog emits rejected(), which would run closedWithoutAnswer() and answer the
        // next question by mistake.
        old->blockSignals(true);
        old->close();
        old->deleteLater();
    }
    if (!question || !leads || sheet_ || !window_) return;
    // Copied into the callback, so a click answers the question that was shown even if the current
    // one has changed.
    const AIConsentQuestion asked = *question;
    sheet_ = new AIConsentSheet(asked, [this, asked](bool allowed) {
        if (asked.upload) consent_.answerUpload(*asked.upload, allowed);
        else consent_.answer(asked.destination, allowed);
    }, window_);
    connect(sheet_, &QDialog::rejected, this, [this] { closedWithoutAnswer(); });
    sheet_->open();
}

void AIConsentPresenter::closedWithoutAnswer() {
    // Deleted later, since this runs inside the sheet's own signal.
    if (sheet_) sheet_->deleteLater();
    sheet_ = nullptr;
    const auto question = consent_.question();
    if (!question) return;
    if (question->upload) consent_.answerUpload(*question->upload, false);
    else consent_.dismiss(question->destination);
}

} // namespace nembit
