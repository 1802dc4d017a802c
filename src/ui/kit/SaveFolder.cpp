/*
 * Keeps one folder for the whole process and checks it again at each suggestion, since it may have
 * been deleted after it was remembered.
 */
#include "ui/kit/SaveFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace nembit {

namespace {

QString& lastFolder() {
    static QString folder;
    return folder;
}

} // namespace

QString SaveFolder::suggest(const QString& fileName) {
    QString folder = lastFolder();
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
    // Only the last part of `fileName` is used: "a/b.txt" suggests "b.txt" in the folder.
    return QDir(folder).filePath(QFileInfo(fileName).fileName());
}

void SaveFolder::remember(const QString& chosenPath) {
    if (chosenPath.isEmpty()) return;
    lastFolder() = QFileInfo(chosenPath).absolutePath();
}

} // namespace nembit
