#pragma once

#include "base/Signal.h"
#include "app/TranscriptionEngineMode.h"
#include "ui/capture/CaptureWidgets.h"

#include <QStringList>

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QHBoxLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace nembit {

class AppSettings;
class ClientFolderStore;
class CaptureCoordinator;
class SegmentedControl;
class NembitButton;
class NembitNotice;
class NembitRecLight;
class NembitRecordControl;
class NembitSpinner;
class NembitTag;
class NembitText;
class PocketHardwareAudioProvider;
class WaveformVisualizerView;

// Fixed values shown in place of the coordinator's live ones (for previews).
struct CapturePreview {
    bool isRecording = false;
    double elapsed = 0;
    float level = 0;
    std::string status;
};

// The "Record a meeting" screen: what to record, which template and client,
// the record card with clock and level bars, and audio-file import by drop
// or open panel. Holds no recording logic; it shows and drives the coordinator.
class CaptureView : public QWidget {
    Q_OBJECT
public:
    // The engine that will really transcribe a recording of the chosen mode.
    using EffectiveMode = std::function<TranscriptionEngineMode(TranscriptionEngineMode chosen)>;

    CaptureView(CaptureCoordinator& coordinator, ClientFolderStore& folders, AppSettings& settings,
                   EffectiveMode effective, std::optional<CapturePreview> preview = std::nullopt,
                   QWidget* parent = nullptr);
    ~CaptureView() override;
    // The card that "Copy from card" copies from: its line then says what the copy will do now.
    void setCardSource(PocketHardwareAudioProvider* card);

    // For tests and the shell.
    NembitText* sentenceView() const { return sentence_; }
    NembitNotice* screenBanner() const { return screenBanner_; }
    NembitNotice* microphoneBanner() const { return micBanner_; }
    SegmentedControl* modeControl() const { return mode_; }
    NembitButton* refreshAppsButton() const { return refreshApps_; }
    NembitButton* microphoneMenuButton() const { return micMenuButton_; }
    QMenu* microphoneMenu() const { return micMenu_; }
    NembitText* microphoneLine() const { return micLine_; }
    QComboBox* sourcePicker() const { return sourcePicker_; }
    QCheckBox* includeMicrophoneToggle() const { return includeMic_; }
    const std::vector<std::pair<PlainButton*, NembitTag*>>& templateTags() const { return templates_; }
    QComboBox* clientPicker() const { return clientPicker_; }
    NembitText* clockView() const { return clock_; }
    NembitRecLight* recLight() const { return recLight_; }
    WaveformVisualizerView* levelView() const { return level_; }
    NembitText* statusView() const { return status_; }
    NembitText* cardLine() const { return cardLine_; }
    NembitSpinner* spinner() const { return spinner_; }
    NembitNotice* errorNotice() const { return errorNotice_; }
    NembitNotice* endedEarlyNotice() const { return endedNotice_; }
    PlainButton* recordButton() const { return record_; }
    NembitButton* importButton() const { return import_; }
    QWidget* dropOverlay() const { return overlay_; }
    // The open panel while it is up.
    QFileDialog* openPanel() const { return openPanel_; }

    static QStringList audioFileFilters();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void build();
    QWidget* buildSettingsCard();
    QWidget* buildRecordCard();
    void refresh();
    // The clock and the level alone, as they move while recording.
    void refreshClock();
    void refreshLevel();
    void refreshMicrophoneMenu();
    void refreshTemplates();
    void refreshClients();
    void showOpenPanel();
    bool recording() const;

    CaptureCoordinator& coordinator_;
    ClientFolderStore& folders_;
    AppSettings& settings_;
    EffectiveMode effective_;
    std::optional<CapturePreview> preview_;

    QVBoxLayout* column_ = nullptr;
    NembitText* sentence_ = nullptr;
    QWidget* banners_ = nullptr;
    NembitNotice* screenBanner_ = nullptr;
    NembitNotice* micBanner_ = nullptr;
    SegmentedControl* mode_ = nullptr;
    NembitButton* refreshApps_ = nullptr;
    QWidget* micBlock_ = nullptr;
    NembitButton* micMenuButton_ = nullptr;
    QMenu* micMenu_ = nullptr;
    NembitText* micLine_ = nullptr;
    QWidget* sourceRow_ = nullptr;
    NembitText* cardLine_ = nullptr;
    QComboBox* sourcePicker_ = nullptr;
    QCheckBox* includeMic_ = nullptr;
    QHBoxLayout* templateRow_ = nullptr;
    std::vector<std::pair<PlainButton*, NembitTag*>> templates_;
    std::vector<std::string> templateNames_;
    QComboBox* clientPicker_ = nullptr;
    NembitText* clock_ = nullptr;
    NembitRecLight* recLight_ = nullptr;
    WaveformVisualizerView* level_ = nullptr;
    NembitSpinner* spinner_ = nullptr;
    NembitText* status_ = nullptr;
    NembitNotice* errorNotice_ = nullptr;
    NembitNotice* endedNotice_ = nullptr;
    PlainButton* record_ = nullptr;
    NembitRecordControl* recordControl_ = nullptr;
    NembitText* recordText_ = nullptr;
    NembitButton* import_ = nullptr;
    QWidget* overlay_ = nullptr;
    QFileDialog* openPanel_ = nullptr;
    bool updating_ = false;
    PocketHardwareAudioProvider* card_ = nullptr;
    std::vector<Connection> connections_;
};

} // namespace nembit
