/*
 * Shows a fixed, centred line of text only while the store reports that it is loading.
 */
#include "ui/main/LibraryLoadingLine.h"

#include "library/RecordingStore.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

namespace nembit {

LibraryLoadingLine::LibraryLoadingLine(RecordingStore& store, QWidget* parent)
    : NembitText(QString::fromUtf8(kText), NembitTypeSpec::callout, NembitTheme::inkSecondary(), parent) {
    setObjectName(QStringLiteral("libraryLoading"));
    setAlignment(Qt::AlignCenter);
    // The store may have begun or finished loading before the connection below exists.
    setVisible(store.isLoading());
    loaded_ = store.loadingChanged.connect([this, &store] { setVisible(store.isLoading()); });
}

} // namespace nembit
