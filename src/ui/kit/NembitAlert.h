#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace nembit {

// The app's alerts. Their texts are set as plain text, since a title or name
// from outside often stands in them.
struct NembitAlert {
    // Sets the headline and the line under it as plain text.
    static void setTexts(QMessageBox* box, const QString& text, const QString& informative = {});

    // A window-modal warning with one OK button; it deletes itself when closed.
    static QMessageBox* warning(QWidget* parent, const QString& title, const QString& message);

    // A window-modal warning asking to confirm a destructive step: Cancel is the
    // default and Escape answer, `destructive` runs `onConfirm`. The box deletes
    // itself when closed; `onClose` runs on every way out.
    static QMessageBox* confirmDestructive(QWidget* parent, const QString& title, const QString& message,
                                           const QString& destructive, std::function<void()> onConfirm,
                                           std::function<void()> onClose = {},
                                           const QString& cancel = QStringLiteral("Cancel"));
};

} // namespace nembit
