#pragma once

#include "base/Signal.h"
#include "ui/kit/NembitPaper.h"

class QLabel;
class QVBoxLayout;

namespace nembit {

class PocketLink;

// The find-my-card window's content: what the card link sees, a search, the
// cards it offers to pair with, and forgetting the card. Without a link it
// says that this build has none.
class FindMyView : public NembitPaper {
    Q_OBJECT
public:
    explicit FindMyView(PocketLink* link, QWidget* parent = nullptr);

    // The line shown for the link's published state.
    static QString statusText(const PocketLink& link);

private:
    void refresh();

    PocketLink* link_;
    QLabel* status_ = nullptr;
    QVBoxLayout* offers_ = nullptr;
    QString offerShown_;
    Connection linkChanged_;
};

} // namespace nembit
