#pragma once

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace nembit {

class NembitText;

// One labelled line in a settings card: the title, an optional wrapping
// subtitle, and the control at the trailing edge, which the row does not
// style. At least 44 points high; a subtitle adds 8 points above and below.
class SettingsRow : public QWidget {
    Q_OBJECT
public:
    SettingsRow(const QString& title, const std::optional<QString>& subtitle = std::nullopt,
                QWidget* control = nullptr, QWidget* parent = nullptr);

    // A subtitle can come or go later; an empty one still counts as one.
    void setSubtitle(const std::optional<QString>& subtitle);
    NembitText* titleView() const { return title_; }
    NembitText* subtitleView() const { return subtitle_; }
    QWidget* control() const { return control_; }

private:
    NembitText* title_;
    NembitText* subtitle_;
    QWidget* control_;
};

} // namespace nembit
