/*
 * Registers the serif's font files with Qt and builds fonts from them or from the system's faces.
 * A request for the serif triggers the one-time registration, then looks for the family among
 * those Qt reported, and gives nothing if any step fails, leaving the fallback to the caller. The
 * record of files and families is shared by the process and guarded by registryMutex.
 */
#include "ui/kit/NembitFonts.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontInfo>

#include <cmath>
#include <map>
#include <mutex>

// Stands outside the namespace because Q_INIT_RESOURCE declares a function that must be found in
// the global one.
static void nembitInitFontResources() { Q_INIT_RESOURCE(fonts); }

namespace nembit {

namespace {

std::mutex registryMutex;
// File path -> the families it registered, so a second registration of the
// same file counts as done instead of adding it again.
std::map<QString, QStringList>& registeredFiles() {
    // Built on first use, so it is ready even if a static initialiser elsewhere asks for fonts
    // early. Callers hold registryMutex while they use the map or the family list.
    static std::map<QString, QStringList> files;
    return files;
}
QStringList& serifFamilies() {
    static QStringList families;
    return families;
}

} // namespace

QStringList NembitFonts::resourceFolders() {
    QStringList folders{QStringLiteral(":/fonts")};
    // The application's directory is known only once the application object exists; before that
    // only the embedded folder is searched.
    if (QCoreApplication::instance()) {
        const QString appDir = QCoreApplication::applicationDirPath();
        folders << appDir + QStringLiteral("/fonts") << appDir + QStringLiteral("/../share/nembit/fonts");
    }
    return folders;
}

// For each face the first folder that has the file wins. A missing or unreadable face is passed
// over and the others still register, but the count then falls short of five and the result is
// false.
bool NembitFonts::registerAppFonts(const QStringList& folders) {
    nembitInitFontResources();
    std::lock_guard lock(registryMutex);
    int count = 0;
    for (const char* name : fileNames) {
        QString path;
        for (const QString& folder : folders) {
            const QString candidate = QDir(folder).filePath(QString::fromLatin1(name) + QStringLiteral(".ttf"));
            if (QFileInfo::exists(candidate)) {
                path = candidate;
                break;
            }
        }
        if (path.isEmpty()) continue;
        auto& files = registeredFiles();
        if (files.count(path)) {
            ++count;
            continue;
        }
        const int id = QFontDatabase::addApplicationFont(path);
        if (id < 0) continue;
        files[path] = QFontDatabase::applicationFontFamilies(id);
        serifFamilies() << files[path];
        ++count;
    }
    return count == int(std::size(fileNames));
}

bool NembitFonts::fontsRegistered() {
    // The first result is kept for the whole process, so a failure is not tried again. Call it
    // after the application object exists, or the folders beside the program are left out for
    // good.
    static const bool registered = registerAppFonts(resourceFolders());
    return registered;
}

QFont::Weight NembitFonts::qtWeight(NembitFontWeight weight) {
    switch (weight) {
    case NembitFontWeight::ultraLight: return QFont::ExtraLight;
    case NembitFontWeight::light: return QFont::Light;
    case NembitFontWeight::regular: return QFont::Normal;
    case NembitFontWeight::medium: return QFont::Medium;
    case NembitFontWeight::semibold: return QFont::DemiBold;
    case NembitFontWeight::bold: return QFont::Bold;
    case NembitFontWeight::heavy: return QFont::ExtraBold;
    }
    return QFont::Normal;
}

// Rounds to whole pixels and never goes below 1, as Qt rejects a pixel size of 0: 16.5 becomes 17
// and 0.3 becomes 1.
void NembitFonts::setSize(QFont& font, double size) { font.setPixelSize(std::max(1, int(std::lround(size)))); }

std::optional<QFont> NembitFonts::newsreaderFont(bool italic, double size, double weight) {
    if (!fontsRegistered()) return std::nullopt;
    QString family;
    {
        // Held only for the lookup. The mutex is not recursive and registration locks it too, so
        // the fontsRegistered call above must stay outside this block.
        std::lock_guard lock(registryMutex);
        for (const QString& f : serifFamilies())
            if (f.startsWith(QStringLiteral("Newsreader"))) {
                family = f;
                break;
            }
    }
    if (family.isEmpty()) return std::nullopt;
    QFont font(family);
    font.setItalic(italic);
    font.setWeight(QFont::Weight(faceWeight(weight, italic)));
    setSize(font, size);
    // QFontInfo tells which family Qt really matched, whereas the QFont would only repeat the name
    // asked for.
    if (!QFontInfo(font).family().startsWith(QStringLiteral("Newsreader"))) return std::nullopt;
    return font;
}

// A weight of 500 gives medium upright but semibold in italic, since there is no medium italic
// file.
int NembitFonts::faceWeight(double weight, bool italic) {
    if (italic) return weight < 500 ? QFont::Normal : QFont::DemiBold;
    if (weight < 450) return QFont::Normal;
    return weight < 550 ? QFont::Medium : QFont::DemiBold;
}

QFont NembitFonts::systemFontForFace(SystemKind kind, double size, NembitFontWeight weight) {
    QFont font;
    switch (kind) {
    case SystemKind::plain:
        font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        break;
    case SystemKind::monospaced:
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        break;
    case SystemKind::serif:
        font = QFont(QStringLiteral("serif"));
        font.setStyleHint(QFont::Serif);
        break;
    }
    // Weight and size come after the switch because each case replaces the whole font.
    font.setWeight(qtWeight(weight));
    setSize(font, size);
    return font;
}

} // namespace nembit
