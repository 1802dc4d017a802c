#include "ui/kit/MediaBackend.h"

#include <QLoggingCategory>
#include <QtGlobal>

namespace nembit {

void MediaBackend::prepare() {
    // The FFmpeg backend decodes with the FFmpeg the app already uses; the
    // GStreamer one needs plugin packages a desktop may lack, and then hangs.
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    // That backend lists every codec through plain qDebug when it loads. The
    // app writes no uncategorised debug lines of its own, so those go;
    // QT_LOGGING_RULES still turns them back on.
    static const bool quieted = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
        return true;
    }();
    (void)quieted;
}

} // namespace nembit
