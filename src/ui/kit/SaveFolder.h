#pragma once

#include <QString>

namespace nembit {

// Where a save dialog opens: the folder last saved to in this session, else
// the user's documents folder, else their home. Never the process's working
// folder, which a dialog falls back to when handed a folder that is missing.
class SaveFolder {
public:
    static QString suggest(const QString& fileName);
    // Call with the path the user chose; an empty path (a cancel) is ignored.
    static void remember(const QString& chosenPath);
};

} // namespace nembit
