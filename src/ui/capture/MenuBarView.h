#pragma once

#include "base/Signal.h"
#include "ui/capture/CaptureWidgets.h"
#include "ui/kit/NembitPaper.h"
#include "ui/capture/MainWindowForward.h"

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;

namespace nembit {

class AppSettings;
class CaptureCoordinator;
class NembitNotice;
class NembitRecLight;
class NembitRecordControl;
class NembitText;

// The panel of the tray icon: recording state and clock, the system-audio
// source and microphone switch, the level, the record button, and ways to
// quick dictation, the main window and quitting.
class MenuBarView : public NembitPaper {
    Q_OBJECT
public:
    // What the panel asks of the application.
    struct Actions {
        OpenWindow openWindow;
        std::function<void()> activate;
        std::function<void()> quit;
    };

    MenuBarView(CaptureCoordinator& coordinator, AppSettings& settings, Actions actions,
                   QWidget* parent = nullptr);
    ~MenuBarView() override;

    QWidget* recordingGroup() const { return group_; }
    NembitRecLight* recLight() const { return recLight_; }
    NembitText* clockView() const { return clock_; }
    QComboBox* sourcePicker() const { return source_; }
    QCheckBox* includeMicrophoneToggle() const { return includeMic_; }
    QWidget* levelBar() const { return levelBar_; }
    double levelFraction() const { return fraction_; }
    NembitText* statusView() const { return status_; }
    PlainButton* recordButton() const { return record_; }
    NembitNotice* endedEarlyNotice() const { return ended_; }
    PlainButton* dictationButton() const { return dictation_; }
    PlainButton* openButton() const { return open_; }
    PlainButton* quitButton() const { return quit_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    // The clock and the level alone, as they move while recording.
    void refreshClock();
    void refreshLevel();
    void recordPressed();

    CaptureCoordinator& coordinator_;
    AppSettings& settings_;
    Actions actions_;
    QWidget* group_;
    NembitRecLight* recLight_;
    NembitText* clock_;
    QComboBox* source_;
    QCheckBox* includeMic_;
    QWidget* levelBar_;
    double fraction_ = 0;
    NembitText* status_;
    PlainButton* record_;
    NembitRecordControl* recordControl_;
    NembitText* recordText_;
    NembitNotice* ended_;
    PlainButton* dictation_;
    PlainButton* open_;
    PlainButton* quit_;
    bool updating_ = false;
    std::vector<Connection> connections_;
};

} // namespace nembit
