/*
 * Shows one row per outside AI destination, with the stored answer in words and a checkbox to
 * change it. The rows are built once from aiDestination::allCases; after that refresh() rewrites
 * only their subtitles and check marks. The answers live in AIConsent, which must outlive this
 * widget: a click goes to its record(), and its changed signal brings the new state back through
 * refresh().
 */
#include "ui/settings/AIConsentList.h"

#include "ai/AIConsent.h"
#include "ui/kit/NembitRow.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitText.h"

#include <QCheckBox>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

QString answerWord(AIConsentState state) {
    switch (state) {
    case AIConsentState::unasked: return QStringLiteral("Not asked yet");
    case AIConsentState::allowed: return QStringLiteral("Allowed");
    case AIConsentState::declined: return QStringLiteral("Not allowed");
    }
    return {};
}

} // namespace

// A declined destination reads "Not allowed. " followed by that destination's summary.
QString AIConsentList::subtitle(AIConsentState state, AIDestination destination) {
    return answerWord(state) + QStringLiteral(". ") + q(aiDestination::summary(destination));
}

AIConsentList::AIConsentList(AIConsent& consent, QWidget* parent) : QWidget(parent), consent_(consent) {
    setObjectName(QStringLiteral("AIConsentList"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    bool first = true;
    for (auto destination : aiDestination::allCases) {
        if (!first) column->addWidget(new NembitRule(0));
        first = false;
        const QString name = q(aiDestination::displayName(destination));
        auto* toggle = new QCheckBox;
        toggle->setAccessibleName(name); // the label itself is hidden
        auto* row = new NembitRow(name, subtitle(consent_.state(destination), destination), std::nullopt,
                                  std::nullopt, toggle);
        row->setContentsMargins(0, 8, 0, 8);
        connect(toggle, &QCheckBox::toggled, this, [this, destination](bool on) { consent_.record(destination, on); });
        rows_[destination] = row;
        toggles_[destination] = toggle;
        column->addWidget(row);
    }
    changed_ = consent_.changed.connect([this] { refresh(); });
    refresh();
}

void AIConsentList::refresh() {
    for (auto destination : aiDestination::allCases) {
        const auto state = consent_.state(destination);
        rows_[destination]->subtitleView()->setPlainText(subtitle(state, destination));
        // Without the blocker setChecked() would emit toggled and the constructor's handler would
        // record an answer the user never gave: a destination going from allowed back to unasked
        // would be stored as declined. A box is checked for allowed only, so unasked and declined
        // differ just in the subtitle.
        QSignalBlocker quiet(toggles_[destination]);
        toggles_[destination]->setChecked(state == AIConsentState::allowed);
    }
}

} // namespace nembit
