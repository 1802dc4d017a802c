#pragma once

#include <QDialog>
#include <QMessageBox>

#include <optional>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace nembit {

class SheetFooter;
class SheetHeader;
class NembitButton;

// A window-modal sheet in three bands: the header, the content and the
// footer, on the paper. Escape cancels; Return presses the confirming button
// while it is enabled (a multi-line field keeps Return for its own lines).
class FramedSheet : public QDialog {
    Q_OBJECT
public:
    FramedSheet(const QString& title, const std::optional<QString>& subtitle, QWidget* parent);

    SheetHeader* header() const { return header_; }
    SheetFooter* footer() const { return footer_; }
    // The band between header and footer.
    QVBoxLayout* body() const { return body_; }

    // A vertically scrolling content band with its own background hidden;
    // the returned column is padded 20 points and keeps its rows at the top.
    QVBoxLayout* addScrollingContent(int spacing);
    QScrollArea* scrollArea() const { return scroll_; }

    // The quiet "Cancel" of the footer: closes the sheet and nothing else.
    NembitButton* addCancelButton();
    NembitButton* cancelButton() const { return cancel_; }
    // The primary button of the footer, the one Return presses.
    NembitButton* addConfirmButton(const QString& text);
    NembitButton* confirmButton() const { return confirm_; }

    // Shows the sheet inside another window's sheet instead of as a window of
    // its own; every way the sheet ends then calls `dismiss`.
    void embed(std::function<void()> dismiss);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    SheetHeader* header_;
    SheetFooter* footer_;
    QVBoxLayout* body_;
    QScrollArea* scroll_ = nullptr;
    NembitButton* cancel_ = nullptr;
    NembitButton* confirm_ = nullptr;
};

} // namespace nembit
