#pragma once

#include "base/Signal.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <QMessageBox>
class QWidget;

namespace nembit {

class PocketLink;

// Asks over one window whether to connect to the cards the link offers. Each
// window that carries one shows the same offer; answering it in one clears the
// offer in the link, which closes it in all.
class PocketCardOfferPresenter : public QObject {
    Q_OBJECT
public:
    // Lives as long as `window`.
    PocketCardOfferPresenter(PocketLink& link, QWidget* window);
    ~PocketCardOfferPresenter() override;

    // The alert while an offer stands.
    QMessageBox* alert() const { return alert_; }

private:
    void refresh();
    void close();

    PocketLink& link_;
    QWidget* window_;
    QPointer<QMessageBox> alert_;
    QString shown_;
    bool answering_ = false;
    Connection changed_;
};

} // namespace nembit
