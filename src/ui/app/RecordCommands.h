#pragma once

#include "base/Signal.h"

#include <QObject>

#include <functional>

class QAction;
class QMenu;

namespace nembit {

class CaptureCoordinator;

// The recording commands of the File menu. Their titles and enabled states
// follow the capture coordinator's published state; without a coordinator
// the capture commands stay off.
class RecordCommands : public QObject {
    Q_OBJECT
public:
    struct Actions {
        // Opens the scene with the given id.
        std::function<void(const QString&)> openWindow;
        // Brings a main window forward, opening one when none is open.
        std::function<void()> bringMainWindowForward;
        std::function<bool()> consentReminder;
    };

    RecordCommands(CaptureCoordinator* coordinator, Actions actions, QObject* parent = nullptr);

    QAction* recordAction() const { return record_; }
    QAction* importAction() const { return import_; }
    QAction* dictationAction() const { return dictation_; }
    QAction* findMyAction() const { return findMy_; }
    // The group in menu order, separator included.
    void addTo(QMenu* menu) const;

    void toggleRecording();
    void importAudioFile();
    void openWindowWithID(const QString& id);

private:
    void refresh();

    CaptureCoordinator* coordinator_;
    Actions actions_;
    QAction* record_;
    QAction* import_;
    QAction* dictation_;
    QAction* findMy_;
    Connection changed_;
};

} // namespace nembit
