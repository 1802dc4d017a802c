/*
 * Builds four menu actions and keeps the record and import ones in step with the capture
 * coordinator. The coordinator's changed signal runs refresh(), and a triggered capture action
 * checks its enabled state again before it calls the coordinator. The other two pass a scene id to
 * the openWindow callback and need no coordinator.
 */
#include "ui/app/RecordCommands.h"

#include "capture/CaptureCoordinator.h"

#include <QAction>
#include <QMenu>

namespace nembit {

RecordCommands::RecordCommands(CaptureCoordinator* coordinator, Actions actions, QObject* parent)
    : QObject(parent), coordinator_(coordinator), actions_(std::move(actions)) {
    record_ = new QAction(this);
    record_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
    connect(record_, &QAction::triggered, this, &RecordCommands::toggleRecording);
    import_ = new QAction(QStringLiteral("Import audio file…"), this);
    import_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_I));
    connect(import_, &QAction::triggered, this, &RecordCommands::importAudioFile);
    dictation_ = new QAction(QStringLiteral("Quick dictation"), this);
    dictation_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D));
    connect(dictation_, &QAction::triggered, this, [this] { openWindowWithID(QStringLiteral("dictation")); });
    findMy_ = new QAction(QStringLiteral("Find my Pocket card"), this);
    connect(findMy_, &QAction::triggered, this, [this] { openWindowWithID(QStringLiteral("findmy")); });
    // The application context lets a shortcut work from whichever of the app's windows is active.
    for (QAction* action : {record_, import_, dictation_, findMy_}) action->setShortcutContext(Qt::ApplicationShortcut);
    if (coordinator_) changed_ = coordinator_->changed.connect([this] { refresh(); });
    // Gives the record action its first title and turns both capture actions off when there is no
    // coordinator.
    refresh();
}

void RecordCommands::addTo(QMenu* menu) const {
    menu->addAction(record_);
    menu->addAction(import_);
    menu->addSeparator();
    menu->addAction(dictation_);
    menu->addAction(findMy_);
}

void RecordCommands::refresh() {
    const bool recording = coordinator_ && coordinator_->isRecording();
    record_->setText(recording ? QStringLiteral("Stop recording") : QStringLiteral("Start recording"));
    // A running recording does not disable this action, since the same action then stops it.
    record_->setEnabled(coordinator_ && !coordinator_->isStartingRecording() && !coordinator_->isProcessing() &&
                        !coordinator_->consentPending() && !coordinator_->isCopyingFromCard());
    // Pending consent or a card copy alone leaves import enabled.
    import_->setEnabled(coordinator_ && !coordinator_->isRecording() && !coordinator_->isProcessing());
}

void RecordCommands::toggleRecording() {
    // Repeated here because the method is public: a direct call does not pass through the action,
    // which Qt keeps from triggering while disabled.
    if (!coordinator_ || !record_->isEnabled()) return;
    if (coordinator_->isRecording()) {
        coordinator_->stopRecording();
        return;
    }
    // The consent sheet shows in a main window, so one has to be there for it; a copy off the card asks nothing.
    if (actions_.consentReminder && actions_.consentReminder() && !coordinator_->consentAskedThisLaunch() &&
        coordinator_->captureMode() != CaptureMode::pocketCard && actions_.bringMainWindowForward)
        actions_.bringMainWindowForward();
    coordinator_->startRecording();
}

void RecordCommands::importAudioFile() {
    if (!coordinator_ || !import_->isEnabled()) return;
    coordinator_->setShowingFileImporter(true);
}

void RecordCommands::openWindowWithID(const QString& id) {
    if (actions_.openWindow) actions_.openWindow(id);
}

} // namespace nembit
