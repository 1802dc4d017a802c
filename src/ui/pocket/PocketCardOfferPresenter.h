#pragma once

#include "base/Signal.h"
#include "pocket/link/PocketLink.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QMessageBox>
class QWidget;

namespace nembit {

// Asks over one window whether to connect to the cards the link offers. Each
// window that carries one shows the same offer; answering it in one clears the
// offer in the link, which closes it in all.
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

    // The alert while an offer stands.
    QMessageBox* alert() const { return alert_; }

private:
    void refresh();
    void close();

    OfferSource source_;
    QWidget* window_;
    QPointer<QMessageBox> alert_;
    QString shown_;
    bool answering_ = false;
    Connection changed_;
};

} // namespace nembit
