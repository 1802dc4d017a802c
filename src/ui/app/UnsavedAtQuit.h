#pragma once

#include "base/Signal.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace nembit {

class RecordingStore;
class SaveProblems;

// Before the app quits: the library's write under way is given a moment to
// end, and while some of the user's work is not written the user is told what
// quitting now could lose and may stay. A question left open goes by itself,
// and the quit with it, once everything is saved.
class UnsavedAtQuit : public QObject {
    Q_OBJECT
public:
    // `store` may be none: only the other saves count then.
    UnsavedAtQuit(SaveProblems& problems, RecordingStore* store, QObject* parent = nullptr);
    ~UnsavedAtQuit() override;

    // True when the quit may go on now. Otherwise `decided` runs later, on the
    // main thread: true to quit, false when the user stays. When `ask` is false
    // (nobody could answer, as at the end of the desktop session) nothing is
    // asked and nothing waited for. The question shows over `over`, or on its own.
    bool mayQuitNow(bool ask, QWidget* over, std::function<void(bool quit)> decided);
    // Whether a wait or a question is under way.
    bool pending() const { return bool(decided_); }
    // Ends it with a quit, as when the session ends meanwhile.
    void quitNow();
    // The question while it is open.
    QMessageBox* question() const { return question_; }

    // The headline and what each unsaved save says, with what a quit could lose; empty when nothing is unsaved.
    QString unsavedText() const;

private:
    bool somethingUnsaved() const;
    void decideAfterWrite();
    void ask();
    void end(bool quit);

    SaveProblems& problems_;
    RecordingStore* store_;
    QWidget* over_ = nullptr;
    std::function<void(bool)> decided_;
    QPointer<QMessageBox> question_;
    Connection problemsChanged_;
    Connection storeChanged_;
    // Counts the checks, so that a wait of an earlier one ends unheard.
    int check_ = 0;
};

} // namespace nembit
