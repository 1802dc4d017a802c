#pragma once

#include <QWidget>

#include <optional>
#include <string>

class QProgressBar;

namespace nembit {

class AppSettings;
class Executor;
class NembitButton;
class NembitText;
class OnDeviceSpeechEngine;

// The accurate on-device model in the settings: whether it is on this computer and how much room
// it takes, its download with a progress bar, and its deletion.
class OnDeviceModelSection : public QWidget {
    Q_OBJECT
public:
    OnDeviceModelSection(OnDeviceSpeechEngine& engine, AppSettings& settings, Executor& background,
                         QWidget* parent = nullptr);

    QString noteText() const;
    NembitButton* downloadButton() const { return download_; }
    NembitButton* deleteButton() const { return delete_; }

    // Reads the model's state from the disk again.
    void refresh();

private:
    void startDownload();
    void deleteModel();
    void show(std::optional<QString> note, bool warning);

    OnDeviceSpeechEngine& engine_;
    AppSettings& settings_;
    Executor& background_;
    NembitText* note_ = nullptr;
    QProgressBar* bar_ = nullptr;
    NembitButton* download_ = nullptr;
    NembitButton* delete_ = nullptr;
    std::optional<double> progress_;
    std::optional<std::string> problem_;
};

} // namespace nembit
