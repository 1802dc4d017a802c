#pragma once

#include <functional>

class QObject;

namespace nembit {

// The editors that hold what the user typed and has not saved yet. A quit, the end of the session and the
// close of a main window save each of those drafts as the editor's own Save would, so nothing typed is lost
// with nothing said; Escape and Cancel stay the ways to throw a draft away.
class OpenDrafts {
public:
    // `save` saves the draft `editor` holds when it changed since it was opened, and does nothing otherwise.
    // Kept while `editor` lives.
    static void add(QObject* editor, std::function<void()> save);
    // Saves the drafts of the editors within `within` (its children, and the sheets opened over it), or of
    // every editor when it is null.
    static void saveAll(const QObject* within = nullptr);
};

} // namespace nembit
