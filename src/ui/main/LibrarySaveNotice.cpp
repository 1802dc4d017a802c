/*
 * Shows the store's current save problem as a warning, read at construction and again at each
 * status change.
 */
#include "ui/main/LibrarySaveNotice.h"

#include "library/RecordingStore.h"

namespace nembit {

LibrarySaveNotice::LibrarySaveNotice(RecordingStore& store, QWidget* parent)
    : NembitNotice(QString(), Tone::warn, QStringLiteral("exclamationmark.triangle.fill"), nullptr, parent),
      store_(store) {
    setObjectName(QStringLiteral("librarySaveProblem"));
    saveStatus_ = store_.saveStatusChanged.connect([this] { refresh(); });
    refresh();
}

void LibrarySaveNotice::refresh() {
    const auto problem = store_.saveProblem();
    // Without a problem the last text stays in place, unseen, as the notice is hidden next.
    if (problem) setText(QString::fromStdString(*problem));
    setVisible(problem.has_value());
}

} // namespace nembit
