#pragma once

#include <QMainWindow>

namespace nembit {

class NembitMacApp;

// One main window: the main view, the File menu, the launch task when its
// content is first shown and a sync pass on each activation while it is open.
class MacMainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 880;
    static constexpr int minimumHeight = 580;

    explicit MacMainWindow(NembitMacApp& app);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void openExportSheet();
    NembitMacApp& app_;
    bool launched_ = false;
};

} // namespace nembit
