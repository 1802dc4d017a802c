#pragma once

#include <QDialog>

#include <optional>
#include <utility>

class QVBoxLayout;

namespace nembit {

class NembitButton;
class NembitText;

// The frame of a settings sheet: window-modal, exactly `width` points wide,
// 24 points of padding, a serif title with an optional subtitle, then the
// sheet's content, which ends with its own buttons and closes the sheet.
class SettingsSheet : public QDialog {
    Q_OBJECT
public:
    SettingsSheet(const QString& title, const std::optional<QString>& subtitle, int width, QWidget* parent = nullptr);

    // Appends a child under the header; the sheet takes it.
    void add(QWidget* child);
    QVBoxLayout* content() const { return content_; }
    NembitText* titleView() const { return title_; }
    NembitText* subtitleView() const { return subtitle_; }

    // The sheet's button line: flexible space, a quiet "Cancel" on Escape that
    // rejects the sheet, then the confirming button, primary on Return (or
    // destructive, with no key), whose action the caller connects.
    struct ButtonLine {
        NembitButton* cancel;
        NembitButton* confirm;
    };
    ButtonLine addButtonLine(const QString& confirmTitle, bool destructive = false);
    // The sheet's own problem, shown just above its button line; none hides it.
    void showProblem(const std::optional<QString>& problem);
    NembitText* problemView() const { return problem_; }
    // The button Return presses, for a sheet that lays out its own button line.
    void setReturnButton(NembitButton* button) { confirm_ = button; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QVBoxLayout* content_;
    NembitText* title_;
    NembitText* subtitle_ = nullptr;
    NembitText* problem_ = nullptr;
    NembitButton* confirm_ = nullptr;
};

} // namespace nembit
