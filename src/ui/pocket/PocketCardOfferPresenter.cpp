/*
 * Asks the user about an offered card in one window at a time, although each window has its own
 * presenter. The presenters sit in a shared list, and those watching the same signal form a group.
 * Any change of the offer or of a window's visibility leads to settle(), which picks one asker and
 * closes the alerts of the rest. The answer goes back to the source, whose change signal settles
 * the group again. The list has no lock, so this all belongs on the main thread.
 */
#include "ui/pocket/PocketCardOfferPresenter.h"

#include "app/PlatformWording.h"
#include "pocket/link/PocketConnectionWording.h"
#include "ui/kit/NembitAlert.h"
#include "ui/pocket/PocketShownName.h"

#include <QEvent>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace nembit {

namespace {

// Every presenter, in the order made; main thread.
std::vector<PocketCardOfferPresenter*>& presenters() {
    static std::vector<PocketCardOfferPresenter*> all;
    return all;
}

} // namespace

// The lambdas hold the link by reference, so it must outlive every presenter made from this
// source.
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
    // Joined before settle(), which finds its candidates, this one included, through the list.
    presenters().push_back(this);
    window_->installEventFilter(this);
    changed_ = source_.changed.connect([this] { settle(); });
    settle();
}

PocketCardOfferPresenter::~PocketCardOfferPresenter() {
    auto& all = presenters();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // Noted before close() clears alert_. This presenter has already left the list, so siblings()
    // below returns only the others.
    const bool asked = alert_;
    close();
    // The offer still stands: another open window asks it.
    if (!asked) return;
    const auto others = siblings();
    if (!others.empty())
        QMetaObject::invokeMethod(others.front(), [other = others.front()] { other->settle(); }, Qt::QueuedConnection);
}

std::vector<PocketCardOfferPresenter*> PocketCardOfferPresenter::siblings() const {
    std::vector<PocketCardOfferPresenter*> same;
    // Compares the addresses of the signals, so presenters on different links do not close each
    // other's alerts.
    for (auto* presenter : presenters())
        if (&presenter->source_.changed == &source_.changed) same.push_back(presenter);
    return same;
}

bool PocketCardOfferPresenter::eventFilter(QObject* watched, QEvent* event) {
    // A window that opens or goes may change which one asks; settled once the change is done.
    if (watched == window_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        QMetaObject::invokeMethod(this, [this] { settle(); }, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void PocketCardOfferPresenter::close() {
    shown_.clear();
    if (!alert_) return;
    // Closing the alert emits finished; the flag tells that handler that the program closed it, so
    // it is not taken for a "Not now".
    answering_ = true;
    QMessageBox* alert = alert_;
    alert_ = nullptr;
    alert->close();
    alert->deleteLater();
    answering_ = false;
}

// Can be run at any time and as often as needed: if the right window already asks the right
// question, nothing changes.
void PocketCardOfferPresenter::settle() {
    const auto group = siblings();
    const std::optional<PocketCardOffer> offer = source_.offer();
    if (!offer) {
        for (auto* presenter : group) presenter->close();
        return;
    }
    // The count is part of the key: "a#2" becomes "a#3" when a third card joins, so the alert is
    // rebuilt with the new button.
    const QString identity = QString::fromStdString(offer->identity()) + QStringLiteral("#") +
                             QString::number(offer->cards.size());
    auto isOpen = [](const PocketCardOfferPresenter* p) { return p->window_->isVisible(); };
    auto asks = [&](const PocketCardOfferPresenter* p) { return p->alert_ && p->shown_ == identity && isOpen(p); };
    // The one already asking keeps the question; else the active window, else the first one open.
    auto asker = std::find_if(group.begin(), group.end(), asks);
    if (asker == group.end())
        asker = std::find_if(group.begin(), group.end(),
                             [&](const PocketCardOfferPresenter* p) { return isOpen(p) && p->window_->isActiveWindow(); });
    if (asker == group.end()) asker = std::find_if(group.begin(), group.end(), isOpen);
    // The others close before the asker opens, so two alerts do not stand side by side. With no
    // window open, the asker is the end of the list and all of them close.
    for (auto it = group.begin(); it != group.end(); ++it)
        if (it != asker) (*it)->close();
    if (asker != group.end() && !asks(*asker)) {
        (*asker)->close();
        (*asker)->open(*offer, identity);
    }
}

void PocketCardOfferPresenter::open(const PocketCardOffer& offer, const QString& identity) {
    shown_ = identity;
    std::vector<std::string> names;
    for (const auto& card : offer.cards) names.push_back(card.name);
    // The names come from the air: the kit sets the alert's texts as plain text.
    auto* alert = new QMessageBox(window_);
    alert->setObjectName(QStringLiteral("pocketCardOffer"));
    alert->setIcon(QMessageBox::Question);
    alert->setWindowModality(Qt::WindowModal);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    NembitAlert::setTexts(alert, QString::fromStdString(PocketConnectionWording::offerTitle(names)),
                          QString::fromStdString(PocketConnectionWording::offerMessage(names, PlatformWording::deviceName)));
    const bool one = offer.cards.size() == 1;
    for (const auto& card : offer.cards) {
        QString title = one ? QStringLiteral("Connect") : PocketShownName::of(card.name);
        // A button reads "&" as a shortcut mark.
        title.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QPushButton* button = alert->addButton(title, QMessageBox::AcceptRole);
        // The id travels with the button, because names may be equal; "Not now" has none, which is
        // how the handler tells them apart.
        button->setProperty("cardID", QString::fromStdString(card.id));
    }
    QPushButton* notNow = alert->addButton(QStringLiteral("Not now"), QMessageBox::RejectRole);
    alert->setEscapeButton(notNow);
    // A card's button connects to it; any other way out clears the offer. Either
    // clears it in the link first, which settles every presenter.
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (answering_ || alert_ != alert) return;
        // Cleared before answering, since the source's change signal may run settle() from within
        // accept or dismiss and must not find this alert still asking.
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
