/*
 * Shows one line for each sentence SaveProblems gives and hides itself when there are none. The
 * constructor fills it once, then the changed signal has it read afresh.
 */
#include "ui/main/UnsavedNotice.h"

#include "base/SaveProblems.h"
#include "ui/kit/NembitButton.h"

namespace nembit {

// The button is made before the base class is, so one pointer can go to both NembitNotice and
// tryAgain_.
UnsavedNotice::UnsavedNotice(SaveProblems& problems, QWidget* parent)
    : UnsavedNotice(problems, new NembitButton(QStringLiteral("Try again"), {NembitButtonStyle::Kind::quiet, true}),
                    parent) {}

UnsavedNotice::UnsavedNotice(SaveProblems& problems, NembitButton* tryAgain, QWidget* parent)
    : NembitNotice(QString(), Tone::warn, QStringLiteral("exclamationmark.triangle.fill"), tryAgain, parent),
      problems_(problems), tryAgain_(tryAgain) {
    setObjectName(QStringLiteral("librarySaveProblem"));
    tryAgain_->setObjectName(QStringLiteral("librarySaveTryAgain"));
    connect(tryAgain_, &QAbstractButton::clicked, this, [this] { problems_.tryAgain(); });
    setAnnounced(true);
    changes_ = problems_.changed.connect([this] { refresh(); });
    refresh();
}

void UnsavedNotice::refresh() {
    QStringList lines;
    for (const std::string& sentence : problems_.sentences()) lines << QString::fromStdString(sentence);
    // With no lines the old text stays, unseen, as the notice is hidden below.
    if (!lines.isEmpty()) setText(lines.join(QLatin1Char('\n')));
    tryAgain_->setVisible(problems_.waitsForUser());
    setVisible(!lines.isEmpty());
}

} // namespace nembit
