#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"
#include "library/ClientFolder.h"
#include "ui/main/MacLibraryServices.h"
#include "ui/main/MacNavigationItem.h"

#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace nembit {

class MacIconButton;
class MacSidebarRow;
class NembitText;

// The main window's left column: the four screens, the clients with their
// counts and menus, and who is signed in. It writes only the selection; the
// client actions go to the window.
class MacSidebar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<std::optional<MacNavigationItem>()> selection;
        std::function<void(const MacNavigationItem&)> select;
        std::function<void()> onNewClient;
        std::function<void(const ClientFolder&)> onEditClient;
        std::function<void(const ClientFolder&)> onDeleteClient;
        std::function<void(const ClientFolder&)> onAskClient;
    };

    MacSidebar(MacLibraryServices services, Actions actions, QWidget* parent = nullptr);

    bool isSelected(const MacNavigationItem& item) const;
    // Redraws the rows' selection after the window's selection changed.
    void refreshSelection();

    const QList<MacSidebarRow*>& navigationRows() const { return navigation_; }
    QList<MacSidebarRow*> clientRows() const;
    QMenu* clientMenu(const ClientFolder& folder);
    QAbstractButton* newClientButton() const { return newClient_; }
    NembitText* clientsHint() const { return hint_; }
    NembitText* nameLine() const { return name_; }
    NembitText* versionLine() const { return version_; }
    // 250 wide when there is room, down to 220 in a narrow window.
    QSize sizeHint() const override { return {250, QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshClients();
    void refreshAccount();

    MacLibraryServices services_;
    Actions actions_;
    QList<MacSidebarRow*> navigation_;
    QList<MacNavigationItem> navigationItems_;
    QAbstractButton* newClient_;
    NembitText* hint_;
    QVBoxLayout* clients_;
    NembitText* name_;
    MacIconButton* avatar_;
    NembitText* initials_;
    NembitText* version_;
    std::vector<Connection> connections_;
};

} // namespace nembit
