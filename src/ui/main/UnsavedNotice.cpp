#include "ui/main/UnsavedNotice.h"

#include "base/SaveProblems.h"

namespace nembit {

UnsavedNotice::UnsavedNotice(SaveProblems& problems, QWidget* parent)
    : NembitNotice(QString(), Tone::warn, QStringLiteral("exclamationmark.triangle.fill"), nullptr, parent),
      problems_(problems) {
    setObjectName(QStringLiteral("librarySaveProblem"));
    setAnnounced(true);
    changes_ = problems_.changed.connect([this] { refresh(); });
    refresh();
}

void UnsavedNotice::refresh() {
    QStringList lines;
    for (const std::string& sentence : problems_.sentences()) lines << QString::fromStdString(sentence);
    if (!lines.isEmpty()) setText(lines.join(QLatin1Char('\n')));
    setVisible(!lines.isEmpty());
}

} // namespace nembit
