#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "account/CalendarManager.h"
#include "app/ToastState.h"
#include "base/Signal.h"
#include "library/ClientFolder.h"
#include "library/HomeFeed.h"
#include "ui/main/LibraryServices.h"
#include "ui/main/NoteRow.h"

#include <QAbstractButton>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <chrono>
#include <optional>
#include <vector>

class QMenu;
class QBoxLayout;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace nembit {

class AddRecordingsSheet;
class DayHeading;
class Deferred;
class MenuButton;
class NoteRow;
class PreviewPlayer;
class SidePane;
class NembitButton;
class NembitNotice;
class NembitSearchField;
class NembitText;

// The library screen: every recording, or one client's, by day, with search,
// a category filter, previews, row menus, the back-up action and today's
// calendar. The main window supplies the actions that leave the screen.
class HomeFeedView : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(const AudioRecordingSession&)> onSelectRecording;
        std::function<void()> onOpenStudio;
        std::function<void(const ClientFolder&)> onAskClient;
        std::function<void(const ClientFolder&, const QString&)> onContinueInChat;
        std::function<void(const ClientFolder&)> onEditClient;
        std::function<void(const ClientFolder&)> onDeleteClient;
    };

    HomeFeedView(LibraryServices services, std::optional<Uuid> folderId, QString folderTitle, Actions actions,
                    QWidget* parent = nullptr);
    ~HomeFeedView() override;

    // Another client's feed in the same view: keeps search, filter and dialogs.
    void setFolder(std::optional<Uuid> folderId, QString folderTitle);
    const std::optional<Uuid>& folderId() const { return folderId_; }

    // ---- What tests and the window drive
    void setSearchText(const QString& text);
    void setCategory(NotesCategory category);
    NotesCategory category() const { return category_; }
    const HomeFeedModel& model() const { return model_; }
    // How long a turn searches the texts not folded yet (a few milliseconds); zero searches one recording a turn.
    void setSearchSlice(std::chrono::nanoseconds slice);
    QList<NoteRow*> rows() const;
    NoteRow* row(const Uuid& id) const;
    // Gives the keyboard focus to the recording's row, making the rows down to it first.
    void focusRecording(const Uuid& id);
    // The recording whose row holds the window's keyboard focus, if one does.
    std::optional<Uuid> focusedRecording() const;
    QStringList dayTitles() const;
    // The context menu of a recording's row, built afresh.
    QMenu* rowContextMenu(const AudioRecordingSession& recording);
    PreviewPlayer* preview() const { return preview_; }

    void askToDelete(const AudioRecordingSession& recording);
    void askToRename(const AudioRecordingSession& recording);
    QMessageBox* deleteDialog() const { return deleteDialog_; }
    QDialog* renameDialog() const { return renameDialog_; }
    QLineEdit* renameField() const { return renameField_; }
    QAbstractButton* renameButton() const { return renameButton_; }
    void deleteRecording();
    void renameRecording();
    void showAddRecordings();
    AddRecordingsSheet* addRecordingsSheet() const;
    QDialog* kickoffSheet() const { return kickoffSheet_; }

    void syncAndBackUp();
    bool isSyncing() const { return isSyncing_; }
    const std::optional<Toast>& syncResult() const { return syncResult_.current(); }
    void importAudio();
    void loadUpcomingMeeting();
    bool calendarChecked() const { return calendarChecked_; }

    NembitText* titleView() const { return title_; }
    QWidget* swatchView() const { return swatch_; }
    QString subtitleText() const;
    NembitSearchField* searchField() const { return search_; }
    MenuButton* filterMenu() const { return filter_; }
    NembitButton* dictateButton() const { return dictate_; }
    NembitButton* importButton() const { return import_; }
    NembitButton* syncButton() const { return sync_; }
    QWidget* clientHeader() const { return clientHeader_; }
    QWidget* emptyState() const { return empty_; }
    // Shown in the list's place while a search has no whole answer yet.
    QWidget* searchingState() const { return searchingLine_; }
    NembitText* emptyTitle() const { return emptyTitle_; }
    NembitText* emptyMessage() const { return emptyMessage_; }
    QList<NembitButton*> emptyButtons() const { return emptyButtons_; }
    QWidget* calendarCard() const { return calendarCard_; }
    NembitNotice* previewNotice() const { return previewNotice_; }
    NembitNotice* networkNotice() const { return networkNotice_; }
    NembitNotice* queueNotice() const { return queueNotice_; }
    QWidget* syncLine() const { return syncLine_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    std::optional<ClientFolder> folder() const;
    void scheduleRefresh();
    void refresh();
    void refreshQuery();
    void refreshHeader();
    // The outside AI and speech companies that may receive content now.
    int aiDestinationCount() const;
    void refreshClientHeader();
    void refreshList();
    // The answer kept on screen, each row as its recording now stands: one that left the scope, the
    // category, its day or the library goes. False when none of its rows is left.
    bool refreshKeptAnswer();
    // Up to `count` more rows, or fewer once they fill `height` past the widgets of the list made before,
    // or, `timed`, once the turn's time for rows is spent.
    void appendRows(int count, int height = QWIDGETSIZE_MAX, bool timed = false);
    // The list's widget at the next place: the one there before when it is of the kind, else a spare.
    DayHeading* placeHeading(const QString& title, Date day, bool first);
    NoteRow* placeRow(const AudioRecordingSession& recording);
    NoteRow* makeRow(const AudioRecordingSession& recording, const NoteRow::Inputs& inputs);
    // While the library is read, one spare row a turn, until the view's worth is ready.
    void makeSpareRow();
    // Draw a row and a scroll bar off screen once, so the list's first frame finds the letters, symbols and
    // scroll bar parts it draws cached.
    void drawRowOffScreen(NoteRow* row);
    void drawScrollBarOffScreen();
    // Makes the layout hold the list's widgets in order, moving none that stay in place.
    void layOutList();
    bool wantsRows() const;
    void fillViewport();
    void refreshNotices();
    void refreshSyncLine();
    void refreshCalendarCard();
    void refreshActionRow();
    QWidget* buildCalendarCard();
    NoteRow::Inputs rowInputs(const AudioRecordingSession& recording) const;
    void openKickoff(const ClientFolder& client);

    LibraryServices services_;
    std::optional<Uuid> folderId_;
    QString folderTitle_;
    Actions actions_;
    HomeFeed::Days days_;
    HomeFeedModel model_;
    PreviewPlayer* preview_;

    QString searchText_;
    NotesCategory category_ = NotesCategory::all;
    bool isSyncing_ = false;
    std::optional<QString> syncStatus_;
    ToastState syncResult_;
    std::optional<CalendarManager::Meeting> upcomingMeeting_;
    bool calendarChecked_ = false;
    std::optional<AudioRecordingSession> recordingToDelete_;
    std::optional<AudioRecordingSession> recordingToRename_;

    QVBoxLayout* mainColumn_;
    QBoxLayout* header_;
    QBoxLayout* emptyButtonsLayout_;
    NembitNotice* networkNotice_;
    QWidget* swatch_;
    NembitText* title_;
    NembitText* count_;
    NembitText* length_;
    NembitText* lengthDot_;
    // The capture state the action row and calendar card were last built for.
    int coordinatorState_ = -1;
    NembitText* privacy_;
    NembitButton* dictate_;
    NembitButton* import_;
    NembitButton* sync_;
    QWidget* clientHeader_;
    NembitSearchField* search_;
    MenuButton* filter_;
    QWidget* syncLine_;
    QVBoxLayout* syncLineLayout_;
    NembitNotice* previewNotice_;
    NembitNotice* queueNotice_;
    QScrollArea* scroll_;
    QWidget* listBody_;
    QVBoxLayout* list_;
    // The rows shown so far, group by group: rows are made as the list scrolls.
    std::vector<std::pair<std::size_t, std::size_t>> built_;
    std::size_t builtCount_ = 0;
    std::size_t totalRows_ = 0;
    // The list's day headings and rows in order, and while it is made again, the list before.
    // A keystroke fills the same widgets in place: made afresh, they cost more than the search.
    std::vector<QWidget*> listed_;
    std::vector<QWidget*> before_;
    // Widgets out of the list, hidden, to be used again.
    std::vector<DayHeading*> spareHeadings_;
    std::vector<NoteRow*> spareRows_;
    // What the calendar card was last built from.
    QString calendarShown_;
    QScrollArea* emptyScroll_;
    QWidget* empty_;
    QWidget* searchingLine_;
    NembitText* emptySymbolText_ = nullptr;
    NembitText* emptyTitle_;
    NembitText* emptyMessage_;
    QWidget* emptyActions_;
    QList<NembitButton*> emptyButtons_;
    SidePane* side_;
    QWidget* calendarCard_;
    QVBoxLayout* calendarLayout_;

    QPointer<QMessageBox> deleteDialog_;
    QPointer<QDialog> renameDialog_;
    QPointer<QLineEdit> renameField_;
    QPointer<QAbstractButton> renameButton_;
    QPointer<AddRecordingsSheet> addSheet_;
    QPointer<QDialog> kickoffSheet_;

    Deferred* refreshLater_;
    Deferred* queryLater_;
    // Goes on with a search that has texts left to look through.
    Deferred* searchLater_;
    std::chrono::nanoseconds searchSlice_;
    // What the list shows the whole answer to. Searched again after the library changed (details read in, a
    // recording edited), that answer stays on screen until the new one is whole, and no row is added
    // meanwhile; asked anything else, the list says it is searching.
    struct Asked {
        QString query;
        std::optional<Uuid> folderId;
        NotesCategory category = NotesCategory::all;
        friend bool operator==(const Asked&, const Asked&) = default;
    };
    std::optional<Asked> answerShown_;
    bool keepingAnswer_ = false;
    Deferred* fillLater_;
    Deferred* spareLater_;
    int offScreenDrawings_ = 0;
    // The list was made again with only the rows in view; the others follow its first frame.
    bool fillAfterPaint_ = false;
    QTimer* foldLater_;
    std::vector<Connection> connections_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace nembit
