#pragma once

#include <QWidget>

#include <optional>

class QHBoxLayout;

namespace nembit {

class NembitText;

// The title band of a sheet: the title, an optional subtitle under it and a
// trailing view pushed to the far edge, over a hairline along the bottom. It
// has no background of its own, so the sheet's shows through.
class SheetHeader : public QWidget {
    Q_OBJECT
public:
    SheetHeader(const QString& title, const std::optional<QString>& subtitle, QWidget* trailing = nullptr,
                   QWidget* parent = nullptr);

    void setTitle(const QString& title);
    // Only for a header made with a subtitle.
    void setSubtitle(const QString& subtitle);
    NembitText* titleView() const { return title_; }
    // Null when the header was made without a subtitle.
    NembitText* subtitleView() const { return subtitle_; }
    QWidget* trailing() const { return trailing_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    NembitText* title_;
    NembitText* subtitle_ = nullptr;
    QWidget* trailing_;
};

// The action bar of a sheet: the caller's content in a row, on the paper,
// under a hairline along the top. It adds no spacer of its own.
class SheetFooter : public QWidget {
    Q_OBJECT
public:
    explicit SheetFooter(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QHBoxLayout* row_;
};

} // namespace nembit
