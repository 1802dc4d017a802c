#pragma once

#include "base/Signal.h"
#include "pocket/link/PocketDiscoveryReport.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

class QCheckBox;
#include <QLineEdit>
class QProgressBar;
class QVBoxLayout;

namespace nembit {

class AppSettings;
class NembitButton;
class NembitStatusMark;
class NembitRecLight;
class NembitText;
class PocketHardwareAudioProvider;
class PocketLink;
class SettingsRow;
class SettingsSection;

// What the Pocket sections show and call.
struct PocketSettingsServices {
    PocketLink* link = nullptr;
    // None: nothing is known of the card's battery, storage or recording.
    PocketHardwareAudioProvider* provider = nullptr;
    AppSettings* settings = nullptr;
    // Whether sync runs on this computer; none: it does not.
    std::function<bool()> syncOn;
    // Told when sync may have turned on or off; none: the sections do not follow it.
    Signal<>* syncChanged = nullptr;
    // Opens the find-my-card window.
    std::function<void()> openFindMy;
    // How long a copied key stays on the clipboard.
    int clipboardKeepMs = 60'000;
};

// The Pocket card's share of the Connections tab: the card and its
// connection, nearby devices, what is on the card, the pairing key, and
// letting the card go.
class PocketSettingsSections : public QWidget {
    Q_OBJECT
public:
    explicit PocketSettingsSections(PocketSettingsServices services, QWidget* parent = nullptr);
    ~PocketSettingsSections() override;

    QMessageBox* forgetConfirmation() const { return forgetQuestion_; }
    QMessageBox* pairingMessage() const { return pairingMessage_; }
    // The key entry while it is open, and its field.
    QMessageBox* keyEntry() const { return keyEntry_; }
    QLineEdit* keyField() const { return keyField_; }
    int nearbyBuilds() const { return nearbyBuilds_; }

private:
    QWidget* buildCard();
    QWidget* buildOnCard();
    QWidget* buildPairing();
    QWidget* buildSecurity();
    void refresh();
    void refreshNearby();
    bool connected() const;
    void copyKey();
    void enterKey();
    void saveKey(const QString& typed);
    void askToForget();

    PocketSettingsServices services_;
    std::vector<Connection> connections_;
    QVBoxLayout* column_ = nullptr;

    NembitText* title_ = nullptr;
    NembitStatusMark* mark_ = nullptr;
    NembitRecLight* recLight_ = nullptr;
    NembitText* status_ = nullptr;
    NembitButton* search_ = nullptr;
    QLineEdit* name_ = nullptr;
    QCheckBox* deleteAfter_ = nullptr;

    SettingsSection* nearby_ = nullptr;
    std::vector<PocketDiscoveryReport::SeenPeripheral> nearbyShown_;
    bool nearbyConnectedShown_ = false;
    std::optional<std::string> nearbyNameShown_;
    bool nearbyRunningShown_ = false;
    int nearbyBuilds_ = 0;

    NembitText* battery_ = nullptr;
    NembitText* mode_ = nullptr;
    NembitText* firmware_ = nullptr;
    QWidget* storageBlock_ = nullptr;
    NembitText* storage_ = nullptr;
    QProgressBar* storageBar_ = nullptr;
    NembitButton* recording_ = nullptr;
    NembitButton* refreshFiles_ = nullptr;
    NembitText* note_ = nullptr;

    SettingsRow* pairing_ = nullptr;
    NembitButton* copyKey_ = nullptr;


    SettingsRow* disconnectRow_ = nullptr;
    NembitButton* disconnect_ = nullptr;
    SettingsRow* forgetRow_ = nullptr;
    NembitButton* forget_ = nullptr;

    QPointer<QMessageBox> forgetQuestion_;
    QPointer<QMessageBox> pairingMessage_;
    QPointer<QMessageBox> keyEntry_;
    QPointer<QLineEdit> keyField_;
};

} // namespace nembit
