#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Date.h"
#include "base/Uuid.h"

#include <QAbstractButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace nembit {

struct ActionItem;
struct AudioRecordingSession;
class DetailLine;
class NembitButton;
class NembitNotice;
class NembitText;
class RecordingStore;

// One to-do of the side panel: the tick box, the task (after its assignee) and
// the due words; a click anywhere on it ticks the to-do off or on.
class TodoTickRow : public QAbstractButton {
    Q_OBJECT
public:
    TodoTickRow(const ActionItem& item, QWidget* parent = nullptr);
    QLabel* taskView() const { return task_; }
    NembitText* dueView() const { return due_; }
    bool isCompleted() const { return completed_; }
    QSize sizeHint() const override;
    // The task line as rich text: the assignee in semibold, then the task.
    static QString taskLine(const ActionItem& item);

protected:
    void paintEvent(QPaintEvent*) override {}

private:
    QLabel* task_;
    NembitText* due_ = nullptr;
    bool completed_;
};

// The recording screen's side column: the recording's facts with its archive
// and Teams state, then its to-dos, ticked off here. Redrawn from the session
// the screen hands it each time; it keeps nothing of its own.
class RecordingFacts : public QWidget {
    Q_OBJECT
public:
    // The screen's flows the buttons start, each for the session shown.
    struct Actions {
        std::function<void()> archive;
        std::function<void()> sendToTeams;
        std::function<void()> addToReminders;
        std::function<void()> addFollowUpToCalendar;
    };

    RecordingFacts(RecordingStore& store, Actions actions, QWidget* parent = nullptr);
    ~RecordingFacts() override;

    void present(const AudioRecordingSession& session, bool isArchiving, bool isDispatchingTeams);

    // "5 Mar 2026, 14:07" in the computer's time zone.
    static QString factDateText(Date date);
    // "62m 05s": whole minutes, never wrapped into hours.
    static QString factDurationText(double seconds);

    const std::vector<DetailLine*>& factRows() const { return factRows_; }
    // "Back up to your archive" before the first back-up, its "Again" after.
    NembitButton* archiveButton() const { return archiveButton_; }
    // A scroll bar of `width` beside the panel sits in its trailing padding,
    // so the panel's content keeps its width whether or not the bar shows.
    void makeRoomForScrollBar(int width);
    NembitNotice* archiveNotice() const { return archiveNotice_; }
    // Only once the notes went to Teams.
    NembitNotice* teamsNotice() const { return teamsNotice_; }
    NembitButton* teamsAgainButton() const { return teamsAgain_; }
    // "2 of 5 done"; none without to-dos.
    NembitText* doneCount() const { return doneCount_; }
    // Teams, Reminders and Calendar.
    const std::vector<QAbstractButton*>& sendButtons() const { return sendButtons_; }
    const std::vector<TodoTickRow*>& todoRows() const { return todoRows_; }
    // "No to-dos in these notes."; none when there are to-dos.
    NembitText* noTodos() const { return noTodos_; }

private:
    QWidget* makeFacts(const AudioRecordingSession& session, bool isArchiving, bool isDispatchingTeams);
    QWidget* makeTodos(const AudioRecordingSession& session, bool isDispatchingTeams);
    static void start(const std::function<void()>& flow);

    RecordingStore& store_;
    Actions actions_;
    QVBoxLayout* column_;
    std::vector<DetailLine*> factRows_;
    NembitButton* archiveButton_ = nullptr;
    NembitNotice* archiveNotice_ = nullptr;
    NembitNotice* teamsNotice_ = nullptr;
    NembitButton* teamsAgain_ = nullptr;
    NembitText* doneCount_ = nullptr;
    std::vector<QAbstractButton*> sendButtons_;
    std::vector<TodoTickRow*> todoRows_;
    NembitText* noTodos_ = nullptr;
    // What the column was last drawn from. Drawn again only when that changes: a save of a long transcript,
    // which changes nothing here, does not wait on it.
    struct Drawn;
    std::unique_ptr<Drawn> drawn_;
};

} // namespace nembit
