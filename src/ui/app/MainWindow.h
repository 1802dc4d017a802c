#pragma once

#include <QMainWindow>

namespace nembit {

class NembitApp;

// One main window: the main view, the File menu, the launch task when its
// content is first shown and a sync pass on each activation while it is open.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int minimumWidth = 880;
    static constexpr int minimumHeight = 580;
    // The size a first window opens at, when the screen holds it.
    static constexpr int openingWidth = 1180;
    static constexpr int openingHeight = 760;

    explicit MainWindow(NembitApp& app);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void openExportSheet();
    // The size, place and maximised state the next window opens with.
    void keepPlace();
    NembitApp& app_;
    bool launched_ = false;
};

} // namespace nembit
