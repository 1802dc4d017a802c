/*
 * Brings an outside audio file into the library in two stages. importFile() runs prepareCopy() on
 * the background executor, then hands the finished copy to addAndTranscribe() on the main
 * executor, which adds the record before it starts the note pipeline. The pipeline's callbacks
 * reach the record by id through the store instead of holding on to the session, so edits made
 * meanwhile survive. An exception from prepareCopy() reaches `done` on the main executor. The
 * callbacks capture `this`, so the importer must outlive an import in progress.
 */
#include "library/AudioFileImporter.h"

#include "app/AppSettings.h"
#include "base/AtomicFile.h"
#include "base/Clock.h"
#include "base/Executor.h"
#include "base/Text.h"
#include "library/AudioCaptureType.h"
#include "library/SummaryPlaceholders.h"
#include "library/ProcessingTracker.h"
#include "library/RecordingStore.h"
#include "library/NoteGenerator.h"
#include "platform/audio/AudioFileReader.h"
#include "platform/audio/AudioWaveform.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace nembit {

namespace fs = std::filesystem;

namespace {

// An open file descriptor, closed when it goes.
struct Fd {
    // -1 means nothing is held, and the destructor then closes nothing.
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies everything from `in` to `out`; 0, or the error of the call that failed.
int copyAll(int in, int out) {
    // Stays true until the kernel has copied something. The switch to plain reads is made only
    // before that point; a later error is returned as it is.
    bool firstTry = true;
    while (true) {
        // Null offsets make the call use and advance both descriptors' own positions, so each turn
        // continues where the last one stopped. It may copy less than the 1 GiB asked for.
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
        if (n > 0) {
            firstTry = false;
            continue;
        }
        if (n == 0) return 0;
        if (errno == EINTR) continue;
        // Not every file system copies in the kernel; fall back to plain reads.
        if (firstTry && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) break;
        return errno;
    }
    std::vector<char> buffer(1 << 20);
    while (true) {
        const ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // write() may take fewer bytes than offered: if it takes 4096 of 1048576, the next turn
        // starts at byte 4096.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return errno;
            }
            done += w;
        }
    }
}

// Deletes only a path that isInsideFolder() accepts. The removal's own error is dropped, because
// the callers are already reporting another failure.
void removeCopy(const fs::path& copy, const fs::path& folder) {
    std::error_code ec;
    if (isInsideFolder(copy, folder)) fs::remove(copy, ec);
}

} // namespace

std::string AudioFileImportError::sentence(AudioFileImportFailure failure) {
    switch (failure) {
    case AudioFileImportFailure::unreadableFile:
        return "Could not access the selected audio file.";
    case AudioFileImportFailure::unsupportedAudio:
        return "The selected file does not contain readable audio.";
    case AudioFileImportFailure::notAdded:
        return "The imported audio could not be added to your notes.";
    case AudioFileImportFailure::deleted:
        return "The imported recording was deleted before its transcript was ready.";
    case AudioFileImportFailure::libraryDiskFull:
        return "The disk that holds your library is full, so the file was not copied into it. Free some space on "
               "that disk (empty the trash, or remove large files you no longer need), then import the file again.";
    }
    return {};
}

AudioFileImportError::AudioFileImportError(AudioFileImportFailure failure) : CaseError(failure, sentence(failure)) {}

AudioFileImporter::AudioFileImporter(Dependencies deps) : deps_(std::move(deps)) {
    if (!deps_.newId) deps_.newId = &Uuid::random;
}

void AudioFileImporter::importFile(const fs::path& source, std::optional<Uuid> folderId, StatusSink status,
                                   Completion done) {
    // The source is captured by value, as the caller's path may be gone when the task runs.
    // `mutable` lets the callbacks be moved onwards instead of copied.
    deps_.background.post([this, source, folderId, status = std::move(status), done = std::move(done)]() mutable {
        try {
            PreparedCopy prepared = prepareCopy(source, deps_.recordingsFolder, deps_.clock, deps_.newId);
            Executor::main().post([this, prepared = std::move(prepared), folderId, status = std::move(status),
                                   done = std::move(done)]() mutable {
                addAndTranscribe(std::move(prepared), folderId, std::move(status), std::move(done));
            });
        } catch (...) {
            // current_exception() keeps the exception and its type alive after this handler ends,
            // so `done` can rethrow it later.
            Executor::main().post(
                [error = std::current_exception(), done = std::move(done)] { done(std::nullopt, {}, error); });
        }
    });
}

void AudioFileImporter::addAndTranscribe(PreparedCopy prepared, std::optional<Uuid> folderId, StatusSink status,
                                         Completion done) {
    // Read once, so the record's category and the template for its notes agree even if the setting
    // changes during the run.
    const std::string theme = deps_.settings.defaultTheme();
    AudioRecordingSession session;
    session.id = deps_.newId();
    session.title = prepared.title;
    session.createdAt = deps_.clock.now();
    session.duration = prepared.duration;
    session.source = AudioCaptureType::liveStream;
    session.sourceDeviceName = kDeviceName;
    session.localAudioURL = prepared.copy;
    // Fixed values, not measured ones: a 44.1 kHz stereo file is recorded as 16000 and 1 too.
    session.sampleRate = 16000.0;
    session.channelCount = 1;
    session.fileSizeBytes = prepared.fileSizeBytes;
    session.category = theme;
    session.clientFolderId = folderId;
    session.waveformSamples = std::move(prepared.waveform);

    if (!deps_.store.add(session)) {
        // The store kept nothing, so neither do we: no recording, no copy.
        removeCopy(prepared.copy, deps_.recordingsFolder);
        done(std::nullopt, {}, std::make_exception_ptr(AudioFileImportError(AudioFileImportFailure::notAdded)));
        return;
    }
    // Set only once the store holds the record, so a refused add leaves no stage to clear.
    deps_.tracker.setStage(kStage, session.id);
    // Until its notes are saved no other run starts on the new recording.
    const auto noteRun = deps_.tracker.beginNoteRun(session.id);
    if (status) status(kStage);
    const bool autoSummarize = deps_.settings.autoSummarize();

    NoteGenerator::Request request;
    request.audioFile = prepared.copy;
    request.clientFolderId = folderId;
    request.templateName = theme;
    request.writeNotes = autoSummarize;
    const Uuid id = session.id;
    // The transcript has a save of its own, apart from the final one, which applies only the
    // notes. A record that has gone is not reported here; the completion below does that.
    request.transcribed = [this, id](const NoteGenerator::Transcription& transcription) {
        deps_.store.modify(id,
                           [&](AudioRecordingSession& held) { deps_.notes.applyTranscription(transcription, held); });
    };
    deps_.notes.generate(
        std::move(request),
        [this, id, status](const std::string& stage) {
            deps_.tracker.setStage(stage, id);
            if (status) status(stage);
        },
        [this, id, noteRun, done = std::move(done)](NoteGenerator::Outcome outcome) mutable {
            // Cleared before the record is looked up, so the stage goes away even if the recording
            // was deleted.
            deps_.tracker.clearStage(id);
            // The record as it stands now: a rename, star, move or translation made
            // while the pipeline ran stays.
            auto saved = deps_.store.modify(id, [&](AudioRecordingSession& held) {
                deps_.notes.applyNotes(outcome, held);
                // Must follow applyNotes(), so that the placeholder is what remains in the summary
                // when the notes were skipped.
                if (outcome.summarySkipped) held.summary = summaryPlaceholderTranscribed();
            });
            // There is nothing to end if beginNoteRun() gave no run. This comes before the check
            // for a deleted record so that both ways out end the run.
            if (noteRun) deps_.tracker.endNoteRun(id, *noteRun);
            if (!saved) {
                done(std::nullopt, {}, std::make_exception_ptr(AudioFileImportError(AudioFileImportFailure::deleted)));
                return;
            }
            // A null exception pointer means success, though `problems` may still hold entries.
            done(std::move(saved), std::move(outcome.problems), nullptr);
        });
}

std::string AudioFileImporter::titleFor(const fs::path& source) {
    std::string name = source.filename().string();
    // Only the last extension goes: "call.final.mp3" becomes "call.final". A name such as ".mp3"
    // has no extension by the library's rules and stays whole.
    if (const auto ext = source.extension().string(); !ext.empty()) name.resize(name.size() - ext.size());
    for (char& c : name)
        if (c == '/') c = '-';
    // File names can hold arbitrary bytes, while the title is later stored as JSON text, which has
    // to be valid UTF-8.
    std::string title = text::trimmed(text::withValidUtf8(name));
    return title.empty() ? std::string(kDeviceName) : title;
}

std::string AudioFileImporter::extensionFor(const fs::path& source) {
    const std::string ext = source.extension().string();
    // A name ending in a bare dot has the one-character extension "." and gets "m4a" as well.
    return ext.size() > 1 ? ext.substr(1) : std::string("m4a");
}

// The length, size and waveform are all taken from the copy, not the source, so they describe the
// file the library keeps even if the source changes meanwhile.
AudioFileImporter::PreparedCopy AudioFileImporter::prepareCopy(const fs::path& source, const fs::path& folder,
                                                               const Clock& clock, const std::function<Uuid()>& newId) {
    try {
        createPrivateFolders(folder);
    } catch (const Error& e) {
        // Thrown again as a plain Error, so the text says which folder failed and keeps the
        // system's reason.
        throw Error("Could not create the Recordings folder: " + std::string(e.what()));
    }
    std::error_code ec;

    PreparedCopy prepared;
    prepared.title = titleFor(source);
    const std::string extension = extensionFor(source);

    // A named pipe, socket or device is no audio file: refused before it is
    // opened, and opened without waiting in case one was swapped in meanwhile.
    const auto refuseAllButFiles = [](const struct stat& st) {
        if (S_ISDIR(st.st_mode)) throw AudioFileImportError(AudioFileImportFailure::unreadableFile);
        if (!S_ISREG(st.st_mode)) throw AudioFileImportError(AudioFileImportFailure::unsupportedAudio);
    };
    struct stat st {};
    // A failed stat() is not reported here; the open that follows decides.
    if (::stat(source.c_str(), &st) == 0) refuseAllButFiles(st);
    Fd in{::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
    // fstat() looks at the opened file, not the name, so the second check covers exactly what will
    // be copied.
    if (in.fd < 0 || ::fstat(in.fd, &st) != 0) throw AudioFileImportError(AudioFileImportFailure::unreadableFile);
    refuseAllButFiles(st);
    ::fcntl(in.fd, F_SETFL, ::fcntl(in.fd, F_GETFL) & ~O_NONBLOCK);

    // A name that is free now and stays ours: an existing file is never
    // replaced, another name is drawn instead.
    Fd out;
    // Draws up to 64 names. Only a name already taken leads to another try; a different error ends
    // the loop. At second 1000, an id starting with 123456 and the extension mp3 give
    // "Import_1000_123456.mp3".
    for (int attempt = 0; attempt < 64 && out.fd < 0; ++attempt) {
        const auto seconds = static_cast<long long>(std::trunc(clock.now().unixSeconds()));
        const std::string name =
            "Import_" + std::to_string(seconds) + "_" + newId().toString().substr(0, 6) + "." + extension;
        prepared.copy = folder / name;
        // O_EXCL makes the check for an existing file and the creation one step; 0600 lets only
        // the owner read and write the copy.
        out.fd = ::open(prepared.copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (out.fd < 0 && errno != EEXIST) break;
    }
    // Saved at once, since later calls may overwrite errno. It has a meaning only if no file was
    // opened.
    const int openError = errno;
    // A failure on the library's side is said as such: the file chosen may be fine.
    const auto copyFailure = [&folder](int err) {
        return AudioFileImportError(isDiskFull(folder, err) ? AudioFileImportFailure::libraryDiskFull
                                                            : AudioFileImportFailure::unreadableFile);
    };
    if (out.fd < 0) throw copyFailure(openError);

    int failure = copyAll(in.fd, out.fd);
    // Closed by hand because close() can report a late write error that the destructor would drop.
    // exchange() leaves -1 behind, so the descriptor is not closed twice, and an earlier copy
    // error is kept over this one.
    if (::close(std::exchange(out.fd, -1)) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        // Nothing half-copied stays behind.
        removeCopy(prepared.copy, folder);
        throw copyFailure(failure);
    }

    // The length is what decodes, not what the header claims: a patched frame
    // count would otherwise make minutes of audio last for days.
    std::int64_t frames = 0;
    double duration = 0;
    // The reader lives only within this `if`, so it is gone before the copy is removed or measured
    // again. 480000 frames at 48000 Hz make 10 seconds.
    if (AudioFileReader reader(prepared.copy); reader.isOpen()) {
        frames = reader.countRemainingFrames();
        duration = static_cast<double>(frames) / reader.info().sampleRate;
    }
    // Written as a negation so that NaN is refused too. A copy the reader could not open still has
    // duration 0 and ends here as well.
    if (!(duration > 0)) {
        removeCopy(prepared.copy, folder);
        throw AudioFileImportError(AudioFileImportFailure::unsupportedAudio);
    }
    prepared.duration = duration;
    const auto size = fs::file_size(prepared.copy, ec);
    // An unreadable size is recorded as 0 instead of failing an import whose audio is already
    // copied and decoded.
    prepared.fileSizeBytes = ec ? 0 : static_cast<std::int64_t>(size);
    prepared.waveform = measureWaveform(prepared.copy, kOverviewWaveformBuckets, frames);
    return prepared;
}

} // namespace nembit
