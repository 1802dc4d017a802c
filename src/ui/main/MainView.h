#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"
#include "library/ClientFolder.h"
#include "ui/kit/NembitPaper.h"
#include "ui/main/LibraryServices.h"
#include "ui/main/NavigationItem.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>

#include <optional>
#include <utility>

class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;

namespace nembit {

class AskNembitView;
class ClientFolderEditor;
class HomeFeedView;
class IconButton;
class ImportProgress;
class ReminderFollowNotice;
class Sidebar;
class TodosView;
class UnsavedNotice;
class NembitRecordControl;
class NembitText;

// The main window's content: the toolbar, the sidebar and the detail column
// that shows the current destination. It owns navigation: the screens it
// hosts ask it to move, and only the sidebar writes the selection itself.
class MainView : public NembitPaper {
    Q_OBJECT
public:
    // Narrower than this, the sidebar folds away so the screen beside it keeps
    // room for its own side pane; the toggle still shows it.
    static constexpr int foldSidebarBelow = 1100;

    // While the library is not wired in (tests of the app shell), only the shell shows.
    explicit MainView(QWidget* parent = nullptr);
    MainView(LibraryServices services, std::optional<NavigationItem> selection, QWidget* parent = nullptr);
    ~MainView() override;

    // A short note in the toolbar, such as the library still opening. The toolbar keeps its height
    // with or without it, so nothing below moves when it comes or goes.
    void setToolbarNote(QWidget* note);

    const std::optional<NavigationItem>& selection() const { return selection_; }
    void setSelection(std::optional<NavigationItem> selection);
    // The recording the window is on: the one open, or the one whose row in the feed holds the keyboard.
    std::optional<Uuid> recordingInView() const;

    // ---- Navigation actions handed to the hosted screens
    void newClient();
    void editClient(const ClientFolder& folder);
    void confirmDeleteClient(const ClientFolder& folder);
    void askAboutClient(const ClientFolder& folder);
    void continueInChat(const ClientFolder& folder, const QString& prompt);
    void openRecording(const Uuid& id);
    void openCitedMoment(const Uuid& id, double time);
    void openClient(const ClientFolder& folder);
    void openStudio();
    void goHome();

    // ---- Toolbar
    void toggleSidebar();
    void importAudio();
    void toggleRecording();
    void importPicked(const QStringList& files);
    void deleteClient();

    const std::optional<Uuid>& askFolderId() const { return askFolderId_; }
    const std::optional<QString>& askHandedPrompt() const { return askHandedPrompt_; }
    const std::optional<std::pair<Uuid, double>>& citedMoment() const { return citedMoment_; }
    bool sidebarShown() const;

    Sidebar* sidebar() const { return sidebar_; }
    QWidget* currentScreen() const;
    HomeFeedView* feed() const;
    TodosView* todos() const;
    AskNembitView* askPage() const;
    ClientFolderEditor* folderSheet() const;
    QMessageBox* deleteClientAlert() const { return deleteAlert_; }
    QFileDialog* fileImporter() const { return fileImporter_; }
    IconButton* sidebarToggle() const { return sidebarToggle_; }
    IconButton* importButton() const { return importButton_; }
    // None without a capture coordinator.
    ImportProgress* importProgress() const { return importProgress_; }
    // Shown while some of the user's data cannot be written.
    UnsavedNotice* saveProblem() const { return saveProblem_; }
    // Shown while reminders cannot be written as their to-dos changed; none without a follower.
    ReminderFollowNotice* reminderProblem() const { return reminderProblem_; }
    QAbstractButton* recordButton() const { return recordButton_; }
    NembitText* recordText() const { return recordText_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildShell();
    void showDetail(const std::optional<NavigationItem>& previous);
    QWidget* makeDetail(const NavigationItem& item);
    QWidget* standIn(const QString& title, const QString& sentence, bool withBack);
    QString greeting() const;
    void refreshToolbar();
    void syncFileImporter();

    LibraryServices services_;
    QVBoxLayout* column_;
    std::optional<NavigationItem> selection_;
    std::optional<Uuid> askFolderId_;
    std::optional<std::pair<Uuid, double>> citedMoment_;
    std::optional<QString> askHandedPrompt_;
    std::optional<ClientFolder> folderToDelete_;

    Sidebar* sidebar_ = nullptr;
    // Folded by a narrow window rather than by the user, so widening brings it back.
    bool sidebarFolded_ = false;
    bool narrow_ = false;
    QStackedWidget* detail_ = nullptr;
    QWidget* current_ = nullptr;
    QHBoxLayout* toolbarLayout_ = nullptr;
    IconButton* sidebarToggle_ = nullptr;
    IconButton* importButton_ = nullptr;
    QAbstractButton* recordButton_ = nullptr;
    NembitRecordControl* recordControl_ = nullptr;
    NembitText* recordText_ = nullptr;
    QPointer<ClientFolderEditor> folderSheet_;
    QPointer<QMessageBox> deleteAlert_;
    QPointer<QFileDialog> fileImporter_;
    ImportProgress* importProgress_ = nullptr;
    UnsavedNotice* saveProblem_ = nullptr;
    ReminderFollowNotice* reminderProblem_ = nullptr;
    std::vector<Connection> connections_;
};

} // namespace nembit
