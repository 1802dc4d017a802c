#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"

#include <QObject>
#include <QPointer>

#include <vector>

class QWidget;

namespace nembit {

class CaptureCoordinator;
class NembitChatThinking;
class NembitToastSlot;

// An import of audio files as the user meets it on every screen of the main
// window but the Record screen, which shows it itself: its stage in the
// toolbar while it runs, then how it ended in a toast at the foot of the screen.
class ImportProgress : public QObject {
    Q_OBJECT
public:
    // The toast floats over `screens`, a child of `window`.
    ImportProgress(CaptureCoordinator& coordinator, QWidget* screens, QWidget* window);

    // The stage, for the toolbar to hold.
    NembitChatThinking* working() const { return working_; }
    NembitToastSlot* result() const { return result_; }

    // The screen shown tells of imports itself: the stage stands back, and an end there is not told again here.
    void setScreenTellsImports(bool tells);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    void place();

    CaptureCoordinator& coordinator_;
    QPointer<QWidget> screens_;
    NembitChatThinking* working_;
    NembitToastSlot* result_;
    bool screenTells_ = false;
    std::vector<Connection> connections_;
};

} // namespace nembit
