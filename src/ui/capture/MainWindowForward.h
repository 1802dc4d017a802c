#pragma once

#include <QString>

#include <functional>

namespace nembit {

// Opens the window with a scene identifier ("main", "dictation").
using OpenWindow = std::function<void(const QString& id)>;

// Raises the main window so a sheet over it can be seen: the first top-level
// window whose object name starts with "main" and is visible or minimised is
// restored and brought to the front; without one, `openWindow("main")` opens
// it. The application then takes the focus. Main thread only.
void bringMainWindowForward(const OpenWindow& openWindow);

} // namespace nembit
