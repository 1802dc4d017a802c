/*
 * Sets a spinner and a text side by side in the same secondary ink; the text takes the spare
 * width, and both are centred vertically so they stay level with each other.
 */
#include "ui/kit/NembitChatThinking.h"

#include "ui/kit/NembitSpinner.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QHBoxLayout>

namespace nembit {

NembitChatThinking::NembitChatThinking(const QString& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(new NembitSpinner(16, NembitTheme::inkSecondary(), this), 0, Qt::AlignVCenter);
    text_ = new NembitText(text, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    row->addWidget(text_, 1, Qt::AlignVCenter);
}

} // namespace nembit
