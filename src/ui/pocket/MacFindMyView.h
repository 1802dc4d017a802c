#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitPaper.h"

class QLabel;

namespace nembit {

class PocketLink;

// The find-my-card window's content: what the card link sees, a search, and
// forgetting the card.
class MacFindMyView : public NembitPaper {
    Q_OBJECT
public:
    explicit MacFindMyView(QWidget* parent = nullptr);
    MacFindMyView(PocketLink& link, QWidget* parent);

    // The line shown for the link's published state.
    static QString statusText(const PocketLink& link);

private:
    void refresh();

    PocketLink& link_;
    QLabel* status_ = nullptr;
    Connection linkChanged_;
};

} // namespace nembit
