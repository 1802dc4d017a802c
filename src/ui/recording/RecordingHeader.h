#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Uuid.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QMenu;
class QStackedWidget;
class QAbstractButton;

namespace nembit {

struct AudioRecordingSession;
class ClientFolderStore;
class IconButton;
class NembitTag;
class NembitButton;
class NembitText;
class RecordingStore;

// The top of the recording screen: the title renamed in place, the star, the
// date line and the chips (client, template, "Start project", calendar event).
// Rename, star and client save the store's current copy of the session; the
// date line and the template and project chips open the screen's sheets.
class RecordingHeader : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> changeDate;
        std::function<void()> chooseTemplate;
        std::function<void()> startProject;
    };

    // Without `folders` the client menu offers "No client" alone.
    RecordingHeader(RecordingStore& store, ClientFolderStore* folders, const Uuid& recordingId, Actions actions,
                       QWidget* parent = nullptr);

    // Shows the session as it stands now.
    void present(const AudioRecordingSession& session);

    void beginRenaming();
    void commitTitle();
    void cancelRenaming();
    void toggleStar();
    void assignClient(const Uuid& folderId);
    void clearClient();
    bool isEditingTitle() const { return isEditingTitle_; }

    // "42 min", "1 hr 5 min", "45 secs".
    static QString durationText(double seconds);
    // Date, time, length and source device, joined by middle dots.
    static QString dateLine(const AudioRecordingSession& session);

    QAbstractButton* titleButton() const { return titleButton_; }
    NembitText* titleView() const { return title_; }
    QLineEdit* titleField() const { return field_; }
    NembitButton* saveButton() const { return save_; }
    NembitButton* cancelButton() const { return cancel_; }
    IconButton* starButton() const { return star_; }
    QAbstractButton* dateButton() const { return dateButton_; }
    NembitText* dateView() const { return date_; }
    // The chips as they stand after the last `present`.
    QAbstractButton* clientChip() const { return clientChip_; }
    NembitTag* clientTag() const { return clientTag_; }
    // Rebuilt from the folders each time it opens.
    QMenu* clientMenu() const { return clientMenu_; }
    QAbstractButton* templateChip() const { return templateChip_; }
    NembitTag* templateTag() const { return templateTag_; }
    QAbstractButton* startProjectChip() const { return startProjectChip_; }
    // None when the session has no calendar event.
    NembitTag* calendarTag() const { return calendarTag_; }

private:
    void setEditing(bool editing);
    void fillClientMenu();
    void saveClient(std::optional<Uuid> folderId);

    RecordingStore& store_;
    ClientFolderStore* folders_;
    Uuid recordingId_;
    Actions actions_;
    bool isEditingTitle_ = false;

    QStackedWidget* titleRow_;
    QAbstractButton* titleButton_;
    NembitText* title_;
    IconButton* star_;
    QLineEdit* field_;
    NembitButton* save_;
    NembitButton* cancel_;
    QAbstractButton* dateButton_;
    NembitText* date_;
    QWidget* chips_;
    QAbstractButton* clientChip_;
    NembitTag* clientTag_ = nullptr;
    QMenu* clientMenu_;
    QAbstractButton* templateChip_;
    NembitTag* templateTag_ = nullptr;
    QAbstractButton* startProjectChip_;
    NembitTag* calendarTag_ = nullptr;
};

} // namespace nembit
