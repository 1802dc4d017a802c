#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "app/Toast.h"
#include "base/Clock.h"
#include "library/AudioRecordingSession.h"
#include "ui/kit/NembitGrowingField.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMessageBox;
class QMenu;
class QPlainTextEdit;
class QToolButton;

namespace nembit {

class NembitButton;
class NembitText;
class RecordingStore;

// The "Notes and photos" card of the notes tab: the user's typed notes,
// saved by themselves a moment after typing stops, and photos kept as JPEG
// files in the library's Attachments folder. Every change goes through the
// store's current copy of the session.
class DetailNotesCard : public QWidget {
    Q_OBJECT
public:
    static constexpr double kNotesSaveDelay = 0.6;
    static constexpr int kJpegQuality = 85;
    static constexpr int kThumbnail = 96;

    // Chooses image files for "Add photo…"; none when the user cancels.
    using ChooseFiles = std::function<QStringList(QWidget* owner)>;

    DetailNotesCard(RecordingStore& store, Clock& clock, const AudioRecordingSession& recording,
                       std::function<void(Toast)> onToast, QWidget* parent = nullptr);
    ~DetailNotesCard() override;

    // The store's current copy, each time the screen redraws. Another
    // recording replaces the draft with its notes and saves nothing.
    void present(const AudioRecordingSession& recording);
    void setChooseFiles(ChooseFiles choose) { chooseFiles_ = std::move(choose); }

    void saveNotes(const QString& text);
    void addPhotos();
    // Keeps local files whose names say they are images and imports them;
    // whether any were kept. Addresses of other machines are never fetched.
    bool acceptDrop(const QList<QUrl>& urls);
    void importPhotos(const std::vector<std::filesystem::path>& files);
    void askToRemovePhoto(const std::string& fileName);
    void removePhoto(const std::string& fileName);
    void openPhoto(const std::filesystem::path& file);
    void showInFileManager(const std::filesystem::path& file);

    QString draft() const;
    QPlainTextEdit* notesField() const { return field_; }
    NembitButton* addButton() const { return add_; }
    NembitText* emptyText() const { return empty_; }
    const QList<QToolButton*>& thumbnails() const { return thumbnails_; }
    // The menu a thumbnail shows; the caller owns it.
    QMenu* thumbnailMenu(const std::string& fileName, QWidget* parent);
    QMessageBox* removalAlert() const { return alert_; }
    const std::optional<std::string>& removing() const { return removing_; }
    bool isDropTarget() const { return isDropTarget_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void draftChanged();
    void flushDraft();
    std::string savedNotes() const;
    void rebuildStrip();
    std::filesystem::path folder() const;

    RecordingStore& store_;
    Clock& clock_;
    AudioRecordingSession recording_;
    std::function<void(Toast)> onToast_;
    ChooseFiles chooseFiles_;
    NembitGrowingField* field_;
    NembitButton* add_;
    NembitText* empty_;
    QWidget* strip_;
    QList<QToolButton*> thumbnails_;
    std::optional<std::vector<std::string>> shownNames_;
    std::optional<std::string> removing_;
    QMessageBox* alert_ = nullptr;
    bool isDropTarget_ = false;
    bool settingDraft_ = false;
    TimerHandle pendingSave_;
};

} // namespace nembit
