/*
 * Turns a connection state into a word, a mark colour and a text colour, and shows them in one
 * row. Three static functions do the mapping from the state alone. The constructor and setState
 * both go through them, so a state looks the same whether it was there from the start or came
 * later.
 */
#include "ui/kit/NembitConnectionStatusLine.h"

#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QHBoxLayout>

namespace nembit {

using Kind = AIConnectionStatus::Kind;

// The count is shown only when positive: 0 gives "Connected", 1 gives "Connected · 1 model" and 3
// gives "Connected · 3 models".
QString NembitConnectionStatusLine::label(const AIConnectionStatus& state) {
    switch (state.kind) {
    case Kind::connected:
        if (state.modelCount <= 0) return QStringLiteral("Connected");
        return QStringLiteral("Connected \u00B7 ") + QString::number(state.modelCount) +
               (state.modelCount == 1 ? QStringLiteral(" model") : QStringLiteral(" models"));
    case Kind::failed: return QStringLiteral("Failed");
    case Kind::notConfigured: return QStringLiteral("No key");
    case Kind::untested: return QStringLiteral("Not tested");
    case Kind::testing: return QStringLiteral("Testing");
    case Kind::notSaved: return QStringLiteral("Not saved");
    }
    // Reached only by a value outside the listed kinds. The switch has no default, so a compiler
    // can warn when a new kind has no word yet.
    return {};
}

// Differs from textColour for a missing key and an untested one: the mark takes the strong rule
// colour while the word stays in secondary ink.
const NembitDynamicColour& NembitConnectionStatusLine::markColour(const AIConnectionStatus& state) {
    switch (state.kind) {
    case Kind::connected: return NembitTheme::affirm();
    case Kind::failed:
    case Kind::notSaved: return NembitTheme::warn();
    case Kind::notConfigured:
    case Kind::untested: return NembitTheme::ruleStrong();
    case Kind::testing: return NembitTheme::inkSecondary();
    }
    return NembitTheme::ruleStrong();
}

const NembitDynamicColour& NembitConnectionStatusLine::textColour(const AIConnectionStatus& state) {
    switch (state.kind) {
    case Kind::connected: return NembitTheme::affirm();
    case Kind::failed:
    case Kind::notSaved: return NembitTheme::warn();
    // Covers notConfigured, untested and testing; a kind added later lands here without a compiler
    // warning.
    default: return NembitTheme::inkSecondary();
    }
}

NembitConnectionStatusLine::NembitConnectionStatusLine(const AIConnectionStatus& state, QWidget* parent)
    : QWidget(parent), state_(state) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    mark_ = new NembitStatusMark(markColour(state), this);
    label_ = new NembitText(label(state), NembitTypeSpec::footnote, textColour(state), this);
    label_->setSingleLine(true);
    label_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1);
}

void NembitConnectionStatusLine::setState(const AIConnectionStatus& state) {
    state_ = state;
    mark_->setColour(markColour(state));
    label_->setColour(textColour(state));
    label_->setPlainText(label(state));
}

} // namespace nembit
