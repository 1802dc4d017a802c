#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitPaper.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <vector>

class QLineEdit;
#include <QMessageBox>
class QUrl;
class QWidget;

namespace nembit {

class AppSettings;
class Clock;
class FindMyCoordinatePanel;
class FindMyRadar;
class NembitButton;
class NembitStatusMark;
class NembitText;
class PocketCardTile;
class PocketHardwareAudioProvider;
class PocketLink;
class PocketLocationTracker;

// What the find-my-card window shows and calls: the app's shared objects in
// production, a test's own in tests.
struct FindMyServices {
    PocketLink* link = nullptr;
    // None: no location source in this build; the empty card shows.
    PocketLocationTracker* tracker = nullptr;
    // None: no battery reading and no copy to wait for.
    PocketHardwareAudioProvider* provider = nullptr;
    AppSettings* settings = nullptr;
    Clock* clock = nullptr;
    // None: the desktop's animation setting.
    std::function<bool()> reduceMotion;
    // Opens a link in the desktop's handler; false when nothing took it. None: the desktop's.
    std::function<bool(const QUrl&)> openURL;
    // The app's shared objects.
    static FindMyServices production();
};

// The find-my-card window's content: the card and its state, how it trusts
// devices, where it was last seen beside its live distance, a lost-and-found
// message to send or copy, and forgetting the card.
class FindMyView : public NembitPaper {
    Q_OBJECT
public:
    explicit FindMyView(FindMyServices services, QWidget* parent = nullptr);
    ~FindMyView() override;

    // The message for a finder, as it stands now.
    QString message() const;
    // The forget question while it is open.
    QMessageBox* forgetConfirmation() const { return confirmation_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildLocation();
    QWidget* buildProximity();
    QWidget* buildContact();
    QWidget* buildForget();
    void refresh();
    void refreshLocation();
    bool connected() const;
    void openDirections();
    void shareMessage();
    void copyMessage();
    void askToForget();
    bool openURL(const QUrl& url);

    FindMyServices services_;
    bool polling_ = false;
    bool hadRecord_ = false;
    std::vector<Connection> connections_;
    QPointer<QMessageBox> confirmation_;

    PocketCardTile* tile_ = nullptr;
    NembitText* name_ = nullptr;
    NembitStatusMark* mark_ = nullptr;
    NembitText* state_ = nullptr;
    NembitText* batteryDot_ = nullptr;
    NembitText* battery_ = nullptr;
    NembitText* age_ = nullptr;
    QWidget* mapCard_ = nullptr;
    QWidget* emptyCard_ = nullptr;
    FindMyCoordinatePanel* map_ = nullptr;
    NembitText* address_ = nullptr;
    NembitText* coordinates_ = nullptr;
    NembitText* rssi_ = nullptr;
    FindMyRadar* radar_ = nullptr;
    NembitText* level_ = nullptr;
    NembitText* hint_ = nullptr;
    NembitButton* search_ = nullptr;
    QLineEdit* contact_ = nullptr;
    NembitText* copied_ = nullptr;
    NembitText* forgetStatus_ = nullptr;
    NembitButton* forget_ = nullptr;
};

} // namespace nembit
