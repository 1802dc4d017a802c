#pragma once

#include <QString>

#include <functional>

class QUrl;

namespace nembit {

// Hands a mailto address to the desktop's opener and tells whether a mail
// program took it: the opener can be there while no mail program is. The
// address carries the notes' text, so the opener's own output, which would
// repeat it, is dropped rather than left in the app's log.
class MailDraft {
public:
    static constexpr const char* desktopOpener = "xdg-open";

    // `done` gets false when the opener is missing, cannot start or gives up;
    // true once it hands over. An opener still running (one that waits for the
    // mail program) has not failed, and `done` waits with it.
    static void open(const QUrl& address, std::function<void(bool opened)> done,
                     const QString& opener = QString::fromLatin1(desktopOpener));
};

} // namespace nembit
