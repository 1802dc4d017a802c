#include "ui/pocket/PocketCardOfferPresenter.h"

#include "app/PlatformWording.h"
#include "pocket/link/PocketConnectionWording.h"
#include "ui/kit/NembitAlert.h"
#include "ui/pocket/PocketShownName.h"

#include <QMessageBox>
#include <QPushButton>

namespace nembit {

PocketCardOfferPresenter::OfferSource PocketCardOfferPresenter::OfferSource::of(PocketLink& link) {
    return OfferSource{link.changed, [&link] { return link.cardOffer(); },
                       [&link](const std::string& cardID) { link.acceptCardOffer(cardID); },
                       [&link] { link.dismissCardOffer(); }};
}

PocketCardOfferPresenter::PocketCardOfferPresenter(PocketLink& link, QWidget* window)
    : PocketCardOfferPresenter(OfferSource::of(link), window) {}

PocketCardOfferPresenter::PocketCardOfferPresenter(OfferSource source, QWidget* window)
    : QObject(window), source_(std::move(source)), window_(window) {
    setObjectName(QStringLiteral("pocketCardOfferPresenter"));
    changed_ = source_.changed.connect([this] { refresh(); });
    refresh();
}

PocketCardOfferPresenter::~PocketCardOfferPresenter() { close(); }

void PocketCardOfferPresenter::close() {
    if (!alert_) return;
    answering_ = true;
    QMessageBox* alert = alert_;
    alert_ = nullptr;
    alert->close();
    alert->deleteLater();
    answering_ = false;
}

void PocketCardOfferPresenter::refresh() {
    const std::optional<PocketCardOffer> offer = source_.offer();
    const QString identity = offer ? QString::fromStdString(offer->identity()) + QStringLiteral("#") +
                                         QString::number(offer->cards.size())
                                   : QString();
    if (offer && alert_ && identity == shown_) return;
    close();
    shown_ = identity;
    if (!offer) return;
    std::vector<std::string> names;
    for (const auto& card : offer->cards) names.push_back(card.name);
    // The names come from the air: the kit sets the alert's texts as plain text.
    auto* alert = new QMessageBox(window_);
    alert->setObjectName(QStringLiteral("pocketCardOffer"));
    alert->setIcon(QMessageBox::Question);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    NembitAlert::setTexts(alert, QString::fromStdString(PocketConnectionWording::offerTitle(names)),
                          QString::fromStdString(PocketConnectionWording::offerMessage(names, PlatformWording::deviceName)));
    const bool one = offer->cards.size() == 1;
    for (const auto& card : offer->cards) {
        QString title = one ? QStringLiteral("Connect") : PocketShownName::of(card.name);
        // A button reads "&" as a shortcut mark.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QPushButton* button = alert->addButton(title, QMessageBox::AcceptRole);
        button->setProperty("cardID", QString::fromStdString(card.id));
    }
    QPushButton* notNow = alert->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
    alert->setEscapeButton(notNow);
    // A card's button connects to it; any other way out clears the offer. Either
    // clears it in the link first, which closes the alert in every window.
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (answering_ || alert_ != alert) return;
        alert_ = nullptr;
        shown_.clear();
        QAbstractButton* clicked = alert->clickedButton();
        const QVariant id = clicked ? clicked->property("cardID") : QVariant();
        if (id.isValid()) source_.accept(id.toString().toStdString());
        else if (source_.offer()) source_.dismiss();
    });
    alert_ = alert;
    alert->open();
}

} // namespace nembit
