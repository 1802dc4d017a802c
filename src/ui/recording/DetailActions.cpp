/*
 * Copies a recording's text to the clipboard and its audio file to a place the user picks. The
 * clipboard functions finish at once and return their toast. saveAudio reports through `done`
 * instead: it looks the recording up, asks for a destination, looks it up again, copies on the
 * background executor and posts the result back to the main one.
 */
#include "ui/recording/DetailActions.h"

#include "app/PlatformWording.h"
#include "base/Error.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "chat/ClaudeCodeBrief.h"
#include "library/ClientFolderStore.h"
#include "library/AudioRecordingSession.h"
#include "outputs/ExportFileName.h"
#include "outputs/RecordingExport.h"
#include "ui/kit/SaveFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>

namespace nembit {

namespace {

void putOnClipboard(const std::string& text) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

// The audio file of a recording, when it is still on this computer.
std::optional<std::filesystem::path> audioOf(const AudioRecordingSession& recording) {
    std::error_code ec;
    // The error code overload makes a failed file check read as "no audio" instead of throwing.
    if (recording.localAudioURL.empty() || !std::filesystem::is_regular_file(recording.localAudioURL, ec))
        return std::nullopt;
    return recording.localAudioURL;
}

Toast noAudio() {
    return {"The audio file for this recording is no longer on this " + std::string(PlatformWording::deviceName) + ".",
            Toast::Kind::failure};
}

} // namespace

DetailActions::ChooseFile DetailActions::savePanel() {
    return [](QWidget* parent, const QString& suggestedName, const QString& filter) {
        const QString path = QFileDialog::getSaveFileName(parent, QString(), SaveFolder::suggest(suggestedName), filter);
        // This also runs after a cancelled dialog, with an empty path.
        SaveFolder::remember(path);
        return path;
    };
}

Toast DetailActions::copySummary(const AudioRecordingSession& recording) {
    // A blank summary counts as none, and the clipboard keeps what it held.
    if (!recording.summary || text::isBlank(*recording.summary))
        return {"There is no summary to copy.", Toast::Kind::failure};
    putOnClipboard(*recording.summary);
    return {"Copied the summary.", Toast::Kind::success};
}

Toast DetailActions::copyCodingAgentBrief(const AudioRecordingSession& recording,
                                             const ClientFolderStore* folders) {
    // The client's name is optional: without a folder store, or when the lookup finds no folder,
    // the brief is still built and copied.
    std::optional<std::string> client;
    if (folders)
        if (const std::optional<ClientFolder> folder = folders->folder(recording.clientFolderId)) client = folder->name;
    putOnClipboard(ClaudeCodeBrief::markdown(recording, client));
    return {ClaudeCodeBrief::copiedToast, Toast::Kind::success};
}

void DetailActions::saveAudio(const Current& current, const ChooseFile& chooseFile, QWidget* parent,
                                 std::function<void(Toast)> done) {
    const std::optional<AudioRecordingSession> recording = current();
    // A recording already gone at this point ends the call silently; `done` is not run. Only a
    // recording that disappears during the dialog is reported, further down.
    if (!recording) return;
    const std::optional<std::filesystem::path> audio = audioOf(*recording);
    if (!audio) return done(noAudio());
    std::string extension = audio->extension().string();
    // extension() includes the dot: ".m4a" becomes "m4a", which gives the filter "Audio (*.m4a)".
    // A file without an extension gets a plain name and an empty filter.
    if (!extension.empty()) extension.erase(0, 1);
    const QString name = QString::fromStdString(extension.empty() ? ExportFileName::make(*recording)
                                                                  : ExportFileName::withExtension(*recording, extension));
    QString filter;
    if (!extension.empty()) filter = QStringLiteral("Audio (*.%1)").arg(QString::fromStdString(extension));
    const QString chosen = chooseFile(parent, name, filter);
    if (chosen.isEmpty()) return;
    // The dialog let the library change: the recording, and where its audio now lies, are read again.
    const std::optional<AudioRecordingSession> after = current();
    if (!after) return done({RecordingExport::kGone, Toast::Kind::failure});
    // The path found before the dialog served only to propose a name; the copy uses this one.
    const std::optional<std::filesystem::path> source = audioOf(*after);
    if (!source) return done(noAudio());
    const std::filesystem::path destination = chosen.toStdString();
    // An hour of audio is a large file: copied off the main thread.
    Executor::background().post([source = *source, destination, done = std::move(done)] {
        Toast toast{"Saved " + destination.filename().string() + ".", Toast::Kind::success};
        try {
            // An exception must not leave the background task, so a failed copy becomes a failure
            // toast and `done` still runs.
            RecordingExport::copyAudio(source, destination);
        } catch (const std::exception& e) {
            toast = {"Could not save the audio: " + std::string(e.what()), Toast::Kind::failure};
        }
        // `done` and the toast are copied into the second task, since this one may be gone before
        // the main thread gets to it.
        Executor::main().post([done, toast] { done(toast); });
    });
}

} // namespace nembit
