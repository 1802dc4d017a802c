#include "ui/settings/MacSettingsView.h"

#include "app/AppSettings.h"
#include "base/Executor.h"
#include "transcription/OnDeviceSpeechEngine.h"
#include "ui/settings/OnDeviceModelSection.h"

#include <QVBoxLayout>

namespace nembit {

MacSettingsView::MacSettingsView(QWidget* parent) : NembitPaper(parent) {
    setObjectName(QStringLiteral("MacSettingsView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->addWidget(
        new OnDeviceModelSection(OnDeviceSpeechEngine::shared(), AppSettings::shared(), Executor::background(), this));
    column->addStretch();
}

} // namespace nembit
