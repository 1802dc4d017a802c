#pragma once

#include "base/Signal.h"
#include "pocket/link/PocketFile.h"
#include "pocket/transfer/PocketUSBImporter.h"
#include "pocket/transfer/USBVolumeAudioFile.h"
#include "ui/kit/NembitPaper.h"

#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace nembit {

class AppSettings;
class CaptureCoordinator;
class Executor;
class NembitButton;
class NembitStatusMark;
class NembitText;
class PocketFileRow;
class PocketHardwareAudioProvider;
class TranscriptionQueue;

// What the devices screen shows and calls: the app's shared objects in
// production, a test's own in tests.
struct DevicesServices {
    // None: the Pocket card is not in this build and its card is left out.
    PocketHardwareAudioProvider* pocket = nullptr;
    // None: no queue line.
    TranscriptionQueue* queue = nullptr;
    // None: nothing can be imported.
    CaptureCoordinator* coordinator = nullptr;
    AppSettings* settings = nullptr;
    // The capture panel on top; none leaves it out.
    std::function<QWidget*(QWidget* parent)> makeCapturePanel;
    // Where the volume scan looks, and where it runs (never the main thread).
    PocketUSBScanPlaces usbPlaces;
    Executor* scanExecutor = nullptr;
};

// Every way of getting audio in on one page: the capture panel, the Pocket
// card with its files, and the audio files on mounted drives.
class DevicesView : public NembitPaper {
    Q_OBJECT
public:
    explicit DevicesView(DevicesServices services, QWidget* parent = nullptr);
    ~DevicesView() override;

    void scanUSBDrives();
    bool isScanningUSB() const { return scanning_; }
    const std::vector<USBVolumeAudioFile>& usbFiles() const { return usbFiles_; }
    // The delete question while it is open.
    QMessageBox* deleteConfirmation() const { return confirmation_; }
    // How many times the card's file rows were built; they are built only when the list changes.
    int fileRowBuilds() const { return fileRowBuilds_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildPocketCard();
    QWidget* buildUSBCard();
    void refreshPocket();
    void rebuildFileRows();
    // Each row's delete button, waiting while its deletion runs, and its mark when its copy failed;
    // the marks only when they changed or the rows are new.
    void refreshRows(bool rebuilt);
    void rebuildUSBRows();
    void refreshImportButtons();
    void askToDelete(const PocketFile& file);

    DevicesServices services_;
    std::vector<Connection> connections_;
    QPointer<QMessageBox> confirmation_;

    NembitStatusMark* mark_ = nullptr;
    NembitText* status_ = nullptr;
    QWidget* battery_ = nullptr;
    QLabel* batterySymbol_ = nullptr;
    NembitText* batteryText_ = nullptr;
    NembitButton* connect_ = nullptr;
    NembitButton* refresh_ = nullptr;
    NembitButton* syncAll_ = nullptr;
    QCheckBox* deleteAfter_ = nullptr;
    // Says that the switch above was not saved.
    NembitText* deleteAfterUnsaved_ = nullptr;
    NembitText* activity_ = nullptr;
    QWidget* files_ = nullptr;
    NembitText* fileCount_ = nullptr;
    QVBoxLayout* fileRows_ = nullptr;
    std::vector<PocketFile> shownFiles_;
    std::map<std::string, PocketFileRow*> rowsById_;
    std::map<std::string, std::string> markedNotCopied_;
    int fileRowBuilds_ = 0;

    NembitButton* scan_ = nullptr;
    NembitText* usbEmpty_ = nullptr;
    QWidget* usbList_ = nullptr;
    QVBoxLayout* usbRows_ = nullptr;
    std::vector<NembitButton*> importButtons_;
    std::vector<USBVolumeAudioFile> usbFiles_;
    bool scanning_ = false;
};

} // namespace nembit
