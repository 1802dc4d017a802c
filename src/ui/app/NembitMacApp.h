#pragma once

#include <memory>

class QMainWindow;

namespace nembit {

// The application object: prints the build line and opens the main window.
class NembitMacApp {
public:
    NembitMacApp();
    ~NembitMacApp();
    QMainWindow* mainWindow() const;

private:
    std::unique_ptr<QMainWindow> mainWindow_;
};

} // namespace nembit
