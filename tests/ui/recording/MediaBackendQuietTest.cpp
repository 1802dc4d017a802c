// Loading Qt's media backend for playback writes nothing to the terminal.
#include "support/QtTestApp.h"
#include "ui/recording/DetailPlayback.h"

#include <QMediaPlayer>
#include <QStringList>

#include <gtest/gtest.h>

namespace nembit {
namespace {

QStringList* captured = nullptr;

void capture(QtMsgType, const QMessageLogContext&, const QString& message) {
    if (captured) captured->append(message);
}

TEST(MediaBackendQuiet, LoadingThePlayerBackendPrintsNoCodecList) {
    test::qtTestApp();
    QStringList lines;
    captured = &lines;
    const auto previous = qInstallMessageHandler(capture);
    {
        DetailPlayback playback;
        QMediaPlayer player; // loads the backend, once per process
        test::settleQt();
    }
    qInstallMessageHandler(previous);
    captured = nullptr;
    for (const auto& line : lines) EXPECT_FALSE(line.contains(QStringLiteral("listing codecs"))) << line.toStdString();
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral(">>>>")));
}

} // namespace
} // namespace nembit
