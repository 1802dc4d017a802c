#pragma once

#include "app/Toast.h"
#include "base/Signal.h"
#include "base/Uuid.h"
#include "ui/transcript/FramedSheet.h"

#include <functional>
#include <memory>
#include <optional>

class QComboBox;
class QListWidget;

namespace nembit {

class NembitButton;
class NembitNotice;
class NembitText;
class RecordingDelivery;
class RecordingStore;

// Exports a recording of the library in any of the six formats, copies its
// Markdown, or sends its notes to Teams or the user's webhook. The recordings
// are listed newest first, each as its title over its date; the one the sheet
// was opened for stands picked, else the newest.
class RecordingExportSheet : public FramedSheet {
    Q_OBJECT
public:
    // Asks where to save; an empty answer means the user cancelled.
    using ChooseFile = std::function<QString(QWidget* parent, const QString& suggestedPath, const QString& filter)>;

    // `delivery` may be null when sending is not wired into this build. `pick`: the recording the
    // sheet opens for (the one open, or chosen in the feed); none picks the newest.
    RecordingExportSheet(RecordingStore& store, std::unique_ptr<RecordingDelivery> delivery,
                            ChooseFile chooseFile = {}, QWidget* parent = nullptr,
                            std::optional<Uuid> pick = std::nullopt);
    ~RecordingExportSheet() override;

    // Each item's text is the recording's title; its date is under this role.
    static constexpr int dateRole = Qt::UserRole + 2;
    QListWidget* recordingList() const { return list_; }
    QComboBox* formatPicker() const { return formats_; }
    NembitButton* exportButton() const { return export_; }
    NembitButton* copyButton() const { return copy_; }
    NembitButton* teamsButton() const { return teams_; }
    NembitButton* webhookButton() const { return webhook_; }
    NembitNotice* notice() const { return notice_; }
    NembitButton* doneButton() const { return done_; }
    // Shown in the list's place while the library holds no recording.
    NembitText* emptyLine() const { return empty_; }

private:
    void reload();
    void refreshButtons();
    void exportSelected();
    void copyMarkdown();
    void send(bool toTeams);
    void showToast(const Toast& toast);
    const struct AudioRecordingSession* selected() const;

    RecordingStore& store_;
    std::unique_ptr<RecordingDelivery> delivery_;
    ChooseFile chooseFile_;
    QListWidget* list_ = nullptr;
    QComboBox* formats_ = nullptr;
    NembitButton* export_ = nullptr;
    NembitButton* copy_ = nullptr;
    NembitButton* teams_ = nullptr;
    NembitButton* webhook_ = nullptr;
    NembitNotice* notice_ = nullptr;
    NembitButton* done_ = nullptr;
    NembitText* empty_ = nullptr;
    Connection storeChanged_;
    std::optional<Uuid> pick_;
    // A recording has been picked, by default or by the user, since the sheet opened.
    bool hadPick_ = false;
};

} // namespace nembit
