#pragma once

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace nembit {

class NembitCard;
class NembitSectionLabel;
class NembitText;

// A titled card on a settings page: the section label with an optional
// accessory at the header's trailing end, the card holding rows, notes and
// button rows that touch (rows bring their own padding; pages place rules),
// and an optional line of fine print under the card.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    SettingsSection(const QString& title, const std::optional<QString>& footer = std::nullopt,
                    QWidget* accessory = nullptr, QWidget* parent = nullptr);

    // Appends a child to the card; the section takes it.
    void add(QWidget* child);
    QVBoxLayout* content() const { return content_; }
    NembitSectionLabel* label() const { return label_; }
    QWidget* accessory() const { return accessory_; }
    NembitCard* card() const { return card_; }
    // None when the section has no fine print.
    NembitText* footerView() const { return footer_; }

private:
    NembitSectionLabel* label_;
    QWidget* accessory_;
    QVBoxLayout* content_;
    NembitCard* card_;
    NembitText* footer_ = nullptr;
};

} // namespace nembit
