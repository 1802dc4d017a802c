#pragma once

#include "base/Signal.h"
#include "pocket/link/PocketLink.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QMessageBox>
class QWidget;

namespace nembit {

// Asks over one window whether to connect to the cards the link offers. Every
// window that carries a presenter may show the offer, but it is asked once:
// over the active one of them, else over the first one open; when that window
// goes while the offer stands, another open one takes it. Answering clears the
// offer in the link.
class PocketCardOfferPresenter : public QObject {
    Q_OBJECT
public:
    // Where the offer is read and answered: the link, or a stand-in that
    // offers what the link does not (an offer without cards).
    struct OfferSource {
        Signal<>& changed;
        std::function<std::optional<PocketCardOffer>()> offer;
        std::function<void(const std::string& cardID)> accept;
        std::function<void()> dismiss;
        static OfferSource of(PocketLink& link);
    };

    // Lives as long as `window`.
    PocketCardOfferPresenter(PocketLink& link, QWidget* window);
    PocketCardOfferPresenter(OfferSource source, QWidget* window);
    ~PocketCardOfferPresenter() override;

    // The alert while this presenter asks the standing offer.
    QMessageBox* alert() const { return alert_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The presenters over the same source.
    std::vector<PocketCardOfferPresenter*> siblings() const;
    // Shows the standing offer over one window of the source's presenters, and over no other.
    void settle();
    void open(const PocketCardOffer& offer, const QString& identity);
    void close();

    OfferSource source_;
    QWidget* window_;
    QPointer<QMessageBox> alert_;
    QString shown_;
    bool answering_ = false;
    Connection changed_;
};

} // namespace nembit
