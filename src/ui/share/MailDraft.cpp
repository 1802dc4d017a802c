/*
 * Runs the opener as a separate process with the encoded address as its only argument, and turns
 * how it ends into one answer. A missing program answers false before open() returns. Otherwise
 * the process's signals bring the answer, true for a normal end with exit code 0.
 */
#include "ui/share/MailDraft.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>

namespace nembit {

void MailDraft::open(const QUrl& address, std::function<void(bool opened)> done, const QString& opener) {
    const QString program = QStandardPaths::findExecutable(opener);
    if (program.isEmpty()) return done(false);
    auto* process = new QProcess(QCoreApplication::instance());
    process->setProgram(program);
    process->setArguments({address.toString(QUrl::FullyEncoded)});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // A crash reports twice (an error, then the end): the first answer stands.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
    const auto finish = [process, answer](bool opened) {
        // The function is emptied before the call, so a second signal finds nothing to call;
        // asking twice for deletion does no harm.
        if (auto once = std::exchange(*answer, nullptr)) once(opened);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        finish(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) finish(false);
    });
    process->start();
}

} // namespace nembit
