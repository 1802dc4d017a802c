#pragma once

#include <QWidget>

namespace nembit {

class NembitButton;
class NembitStatusMark;
class NembitText;

// One system permission on the Recording tab: a status mark, the title, the
// state in words and, in the states that have one, a button to act on it.
class PermissionRow : public QWidget {
    Q_OBJECT
public:
    enum class State { granted, notAsked, denied };
    enum class Action { none, allow, systemSettings };

    explicit PermissionRow(const QString& title, QWidget* parent = nullptr);
    void showState(State state, const QString& stateText, Action action);

    NembitText* stateView() const { return state_; }
    NembitStatusMark* mark() const { return mark_; }
    NembitButton* allowButton() const { return allow_; }
    NembitButton* systemSettingsButton() const { return systemSettings_; }

private:
    NembitStatusMark* mark_;
    NembitText* state_;
    NembitButton* allow_;
    NembitButton* systemSettings_;
};

} // namespace nembit
