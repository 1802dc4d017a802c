#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include "base/Signal.h"
#include "library/ClientFolder.h"
#include "ui/main/LibraryServices.h"
#include "ui/main/NavigationItem.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>

class QMenu;
class QVBoxLayout;

namespace nembit {

class IconButton;
class SidebarRow;
class NembitText;

// The main window's left column: the four screens, the clients with their
// counts and menus, and who is signed in. It writes only the selection; the
// client actions go to the window.
class Sidebar : public QWidget {
    Q_OBJECT
public:
    struct Actions {
        std::function<std::optional<NavigationItem>()> selection;
        std::function<void(const NavigationItem&)> select;
        std::function<void()> onNewClient;
        std::function<void(const ClientFolder&)> onEditClient;
        std::function<void(const ClientFolder&)> onDeleteClient;
        std::function<void(const ClientFolder&)> onAskClient;
    };

    Sidebar(LibraryServices services, Actions actions, QWidget* parent = nullptr);

    bool isSelected(const NavigationItem& item) const;
    // Redraws the rows' selection after the window's selection changed.
    void refreshSelection();

    const QList<SidebarRow*>& navigationRows() const { return navigation_; }
    QList<SidebarRow*> clientRows() const;
    QMenu* clientMenu(const ClientFolder& folder);
    QAbstractButton* newClientButton() const { return newClient_; }
    NembitText* clientsHint() const { return hint_; }
    NembitText* nameLine() const { return name_; }
    NembitText* versionLine() const { return version_; }
    NembitText* sourceLine() const { return source_; }
    // The mark on the Record row while the card is connected.
    QWidget* cardMark() const { return cardMark_; }
    IconButton* avatar() const { return avatar_; }
    // 250 wide when there is room, down to 220 in a narrow window.
    QSize sizeHint() const override { return {250, QWidget::sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshClients();
    void refreshAccount();
    void refreshCard();

    LibraryServices services_;
    Actions actions_;
    QList<SidebarRow*> navigation_;
    QList<NavigationItem> navigationItems_;
    QAbstractButton* newClient_;
    NembitText* hint_;
    QVBoxLayout* clients_;
    NembitText* name_;
    IconButton* avatar_;
    NembitText* initials_;
    NembitText* version_;
    NembitText* source_;
    QWidget* cardMark_;
    std::vector<Connection> connections_;
};

} // namespace nembit
