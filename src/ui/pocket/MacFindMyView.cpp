/*
 * Shows one status line for the card link above a search button and a forget button. The buttons
 * only call the link; the line is rewritten by refresh() when the link signals a change. The link
 * is held by reference and must outlive the view.
 */
#include "ui/pocket/MacFindMyView.h"

#include "pocket/link/PocketLink.h"
#include "ui/kit/NembitButton.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nembit {

MacFindMyView::MacFindMyView(QWidget* parent) : MacFindMyView(PocketLink::shared(), parent) {}

MacFindMyView::MacFindMyView(PocketLink& link, QWidget* parent) : NembitPaper(parent), link_(link) {
    setObjectName(QStringLiteral("MacFindMyView"));
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("pocketStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    auto* search = new NembitButton(QStringLiteral("Search and connect"), {}, this);
    search->setObjectName(QStringLiteral("pocketSearch"));
    connect(search, &QAbstractButton::clicked, this, [this] { link_.search(6); });
    layout->addWidget(search);
    auto* forget = new NembitButton(QStringLiteral("Forget this card"),
                                    NembitButtonStyle{NembitButtonStyle::Kind::destructive, true}, this);
    forget->setObjectName(QStringLiteral("pocketForget"));
    connect(forget, &QAbstractButton::clicked, this, [this] { link_.forget(true); });
    layout->addWidget(forget);
    layout->addStretch(1);
    // The signal reports later changes only, so the direct refresh() after it supplies the first
    // text.
    linkChanged_ = link_.changed.connect([this] { refresh(); });
    refresh();
}

// The first match wins: a running search hides an existing connection, and a connection hides an
// older failure. The Bluetooth state is the last resort.
QString MacFindMyView::statusText(const PocketLink& link) {
    const auto& report = link.report();
    if (link.isRunning()) return QStringLiteral("Looking for your Pocket card…");
    if (report.connectedName) {
        QString line = QStringLiteral("Connected to %1").arg(QString::fromStdString(*report.connectedName));
        // Only "%1" is a placeholder and the second percent sign is literal, so 80 gives ",
        // battery 80%".
        if (link.latestBatteryPercent()) line += QStringLiteral(", battery %1%").arg(*link.latestBatteryPercent());
        return line + QStringLiteral(".");
    }
    if (report.failure) return QString::fromStdString(*report.failure);
    return QStringLiteral("Bluetooth is %1.").arg(QString::fromStdString(report.bluetoothState));
}

void MacFindMyView::refresh() { status_->setText(statusText(link_)); }

} // namespace nembit
