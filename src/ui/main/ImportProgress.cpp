#include "ui/main/ImportProgress.h"

#include "capture/CaptureCoordinator.h"
#include "capture/ImportOutcome.h"
#include "ui/kit/NembitChatThinking.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitToastView.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

namespace nembit {

namespace {

// The toast's width with its own side margins, and its room from the screen's foot. At the trailing corner it
// keeps off the screens' own toasts, which stand in their main columns.
constexpr int kToastWidth = 392;
constexpr int kFoot = 16;
// The stage is one line in the toolbar, shortened rather than pushing the toolbar's buttons.
constexpr int kWorkingWidth = 420;

} // namespace

ImportProgress::ImportProgress(CaptureCoordinator& coordinator, QWidget* screens, QWidget* window)
    : QObject(window), coordinator_(coordinator), screens_(screens) {
    working_ = new NembitChatThinking(QString(), window);
    working_->setObjectName(QStringLiteral("importStage"));
    working_->textView()->setSingleLine(true);
    working_->setMaximumWidth(kWorkingWidth);
    result_ = new NembitToastSlot(QMargins(), QWIDGETSIZE_MAX, window);
    result_->setObjectName(QStringLiteral("importResult"));
    result_->installEventFilter(this);
    if (screens_) screens_->installEventFilter(this);
    connections_.push_back(coordinator_.changed.connect([this] {
        // A new run puts away the end of the one before.
        if (coordinator_.isImporting() && result_->toast()) result_->setToast(std::nullopt);
        refresh();
    }));
    connections_.push_back(coordinator_.importEnded.connect([this](const ImportOutcome& outcome) {
        if (screenTells_) return;
        result_->setToast(outcome.toast());
        place();
    }));
    refresh();
}

void ImportProgress::setScreenTellsImports(bool tells) {
    screenTells_ = tells;
    // What the Record screen shows of an import there is the last word on it.
    if (tells) result_->setToast(std::nullopt);
    refresh();
}

void ImportProgress::refresh() {
    const bool importing = coordinator_.isImporting() && !screenTells_;
    if (importing) {
        const QString stage = QString::fromStdString(coordinator_.statusMessage());
        working_->textView()->setPlainText(stage);
        working_->setAccessibleName(stage);
        // The stage may name the file, whose name is the user's: shown as typed.
        NembitPlainText::setToolTip(working_, stage);
    }
    working_->setVisible(importing);
}

bool ImportProgress::eventFilter(QObject* watched, QEvent* event) {
    // The screens moved or resized, or the toast came, went or asks for another height.
    const bool screensMoved = watched == screens_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move);
    const bool toastChanged = watched == result_ && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show);
    if (screensMoved || toastChanged) place();
    return QObject::eventFilter(watched, event);
}

void ImportProgress::place() {
    if (!screens_ || result_->isHidden()) return;
    const QRect area = screens_->geometry();
    const int width = std::min(kToastWidth, area.width());
    const int wanted = result_->hasHeightForWidth() ? result_->heightForWidth(width) : result_->sizeHint().height();
    // Held inside the screens, its top (with Dismiss) on screen however long it is.
    const int height = std::max(0, std::min(wanted, area.height() - 2 * kFoot));
    result_->setGeometry(area.right() + 1 - width, area.bottom() + 1 - kFoot - height, width, height);
    result_->raise();
}

} // namespace nembit
