#include "ui/pocket/FindMyView.h"

#include "pocket/link/PocketConnectionWording.h"
#include "pocket/link/PocketLink.h"
#include "app/PlatformWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitPlainText.h"

#include <QLabel>
#include <QVBoxLayout>

namespace nembit {

FindMyView::FindMyView(PocketLink* link, QWidget* parent) : NembitPaper(parent), link_(link) {
    setObjectName(QStringLiteral("FindMyView"));
    auto* layout = new QVBoxLayout(this);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("pocketStatus"));
    status_->setTextFormat(Qt::PlainText);
    status_->setWordWrap(true);
    layout->addWidget(status_);
    if (!link_) {
        status_->setText(QStringLiteral("The Pocket card is not available in this build."));
        layout->addStretch(1);
        return;
    }
    offers_ = new QVBoxLayout;
    layout->addLayout(offers_);
    auto* search = new NembitButton(QStringLiteral("Search and connect"), {}, this);
    search->setObjectName(QStringLiteral("pocketSearch"));
    connect(search, &QAbstractButton::clicked, this, [this] { link_->search(6); });
    layout->addWidget(search);
    auto* forget = new NembitButton(QStringLiteral("Forget this card"),
                                    NembitButtonStyle{NembitButtonStyle::Kind::destructive, true}, this);
    forget->setObjectName(QStringLiteral("pocketForget"));
    connect(forget, &QAbstractButton::clicked, this, [this] { link_->forget(true); });
    layout->addWidget(forget);
    layout->addStretch(1);
    linkChanged_ = link_->changed.connect([this] { refresh(); });
    refresh();
}

QString FindMyView::statusText(const PocketLink& link) {
    const auto& report = link.report();
    if (link.isRunning()) return QStringLiteral("Looking for your Pocket card…");
    if (report.connectedName) {
        QString line = QStringLiteral("Connected to %1").arg(QString::fromStdString(*report.connectedName));
        if (link.latestBatteryPercent()) line += QStringLiteral(", battery %1%").arg(*link.latestBatteryPercent());
        return line + QStringLiteral(".");
    }
    if (report.failure) return QString::fromStdString(*report.failure);
    return QStringLiteral("Bluetooth is %1.").arg(QString::fromStdString(report.bluetoothState));
}

void FindMyView::refresh() {
    status_->setText(statusText(*link_));
    // The cards offered for pairing, one button each; rebuilt only when the offer changes.
    const auto& offer = link_->cardOffer();
    const QString identity = offer ? QString::fromStdString(offer->identity()) : QString();
    if (identity == offerShown_) return;
    offerShown_ = identity;
    while (auto* item = offers_->takeAt(0)) {
        // Later: the button being clicked may be one of them.
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (!offer) return;
    std::vector<std::string> names;
    for (const auto& card : offer->cards) names.push_back(card.name);
    // Card names come from the air: shown as typed.
    auto* title = new QLabel(this);
    NembitPlainText::setLabel(title, QString::fromStdString(PocketConnectionWording::offerTitle(names)));
    title->setObjectName(QStringLiteral("pocketOfferTitle"));
    offers_->addWidget(title);
    auto* message = new QLabel(this);
    NembitPlainText::setLabel(message, QString::fromStdString(PocketConnectionWording::offerMessage(names, PlatformWording::deviceName)));
    message->setWordWrap(true);
    offers_->addWidget(message);
    for (const auto& card : offer->cards) {
        auto* button = new NembitButton(QStringLiteral("Connect to %1").arg(QString::fromStdString(card.name)),
                                        NembitButtonStyle{NembitButtonStyle::Kind::quiet, true}, this);
        button->setObjectName(QStringLiteral("pocketOffer"));
        connect(button, &QAbstractButton::clicked, this, [this, id = card.id] { link_->acceptCardOffer(id); });
        offers_->addWidget(button);
    }
}

} // namespace nembit
