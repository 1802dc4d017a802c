#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/ToastState.h"
#include "base/Signal.h"
#include "library/TodoList.h"
#include "ui/main/LibraryServices.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;
class QScrollArea;

namespace nembit {

class Deferred;
class MenuButton;
class ScreenTitle;
class SegmentedControl;
class SidePane;
class NembitButton;
class NembitSearchField;
class NembitText;

// Every recording's to-dos in one list, filtered by status, client and search,
// with the selected to-do beside it and exports of what is shown.
class TodosView : public QWidget {
    Q_OBJECT
public:
    TodosView(LibraryServices services, std::function<void(const Uuid&)> onOpenRecording,
                 QWidget* parent = nullptr);
    ~TodosView() override;

    // What is shown, newest recording first, and how many of them are open.
    const std::vector<TodoList::Entry>& entries() const { return entries_; }
    std::size_t openCount() const;

    void setFilter(TodoList::Status status);
    void setSearchText(const QString& text);
    void setFolder(std::optional<Uuid> folderId);
    void select(const TodoList::Entry& entry);
    void toggle(const TodoList::Entry& entry);
    const std::optional<TodoList::Entry>& selectedTodo() const { return selectedTodo_; }

    QString briefText() const;
    QString proposedBriefName() const;
    void copyBrief();
    void saveBrief();
    void shareBrief();
    // The brief's file name for a client (or "nembit"): the name as written, made a single safe file name.
    static QString briefFileName(const QString& client);
    void addOpenToReminders();
    // Chooses where a brief is saved; by default the save panel. An empty answer cancels.
    std::function<QString(const QString& proposedName)> chooseSavePath;

    const std::optional<Toast>& toast() const { return toast_.current(); }
    ScreenTitle* screenTitle() const { return title_; }
    NembitButton* remindersButton() const { return reminders_; }
    MenuButton* briefMenu() const { return brief_; }
    MenuButton* clientMenu() const { return client_; }
    QWidget* sidePane() const;
    NembitText* emptyTitle() const { return emptyTitle_; }
    QList<QWidget*> rowWidgets() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void scheduleRefresh();
    void refresh();
    void refreshPane();
    void refreshToast();

    LibraryServices services_;
    std::function<void(const Uuid&)> onOpenRecording_;
    TodoList::Status filter_ = TodoList::Status::open;
    QString searchText_;
    std::optional<Uuid> folderId_;
    std::optional<TodoList::Entry> selectedTodo_;
    ToastState toast_;
    std::vector<TodoList::Entry> entries_;

    ScreenTitle* title_;
    MenuButton* brief_;
    NembitButton* reminders_;
    NembitSearchField* search_;
    SegmentedControl* status_;
    MenuButton* client_;
    QWidget* toastBox_;
    QVBoxLayout* toastLayout_;
    QScrollArea* scroll_;
    QVBoxLayout* list_;
    QWidget* listBody_;
    QWidget* empty_;
    NembitText* emptyTitle_;
    SidePane* pane_;
    Deferred* refreshLater_;
    std::vector<Connection> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nembit
