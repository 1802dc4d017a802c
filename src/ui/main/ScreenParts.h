#pragma once

#include <QtGlobal> // first, so moc reads the standard headers after Qt's own

#include <QAbstractButton>
#include <QDialog>
#include <QKeySequence>
#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QLayout;
class QLabel;
class QMenu;
class QVBoxLayout;

namespace nembit {

class NembitButton;
class NembitDynamicColour;

// A full-width line one point high in a theme colour.
class Line : public QWidget {
    Q_OBJECT
public:
    Line(const NembitDynamicColour& colour, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const NembitDynamicColour& colour_;
};

// Empties a layout; its widgets go once the event that may come from one of them is over.
void clearLayoutLater(QLayout* layout);
// A symbol's pixmap as NembitSymbol draws it, drawn from its file once per
// colour, size and pixel ratio: lists paint the same few symbols again and again.
QPixmap cachedSymbol(const QString& name, const QColor& colour, int size, qreal devicePixelRatio);
// Shows the widgets just put in a layout of a widget on screen now: Qt shows
// them only after the current event, and a frame painted in between would
// lack them. Widgets hidden on purpose stay hidden.
void showLaidOut(QLayout* layout);

// Runs an action once after the current event, however often it was asked for meanwhile.
class Deferred : public QObject {
    Q_OBJECT
public:
    Deferred(std::function<void()> action, QObject* parent);
    void schedule();
    bool isPending() const { return queued_; }

private:
    std::function<void()> action_;
    bool queued_ = false;
};
class NembitText;

// One row of the sidebar: an icon or a colour swatch, the title and trailing
// content; an ink pill while selected, lifted while hovered.
class SidebarRow : public QAbstractButton {
    Q_OBJECT
public:
    SidebarRow(const QString& title, const std::optional<QString>& systemImage,
                  const std::optional<QColor>& swatch, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    void setTitle(const QString& title);
    QString title() const;
    void setSwatch(const QColor& colour);
    // The row answers Ctrl plus the key while it is on screen.
    void setShortcutKey(const QKeySequence& key);
    QWidget* trailing() const { return trailing_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void restyle();
    std::optional<QString> systemImage_;
    std::optional<QColor> swatch_;
    QLabel* symbol_ = nullptr;
    QWidget* swatchView_ = nullptr;
    NembitText* title_;
    QWidget* trailing_;
    bool selected_ = false;
    bool hovering_ = false;
};

// A list row's look: the sunken colour while selected or hovered, and an ink
// bar at the leading edge while selected. Rows lay their content inside.
class RowHighlight : public QWidget {
    Q_OBJECT
public:
    explicit RowHighlight(QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool isSelected() const { return selected_; }
    bool isHovering() const { return hovering_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool selected_ = false;
    bool hovering_ = false;
};

// A screen's large title, an optional meta line and trailing controls.
class ScreenTitle : public QWidget {
    Q_OBJECT
public:
    ScreenTitle(const QString& title, QWidget* trailing = nullptr, QWidget* parent = nullptr);
    void setMeta(const std::optional<QString>& meta);
    // In a narrow window the trailing controls go under the title.
    void setStacked(bool stacked);
    NembitText* titleView() const { return title_; }
    NembitText* metaView() const { return meta_; }

private:
    QBoxLayout* row_;
    NembitText* title_;
    NembitText* meta_;
};

// One label and value line; a measured value is set in the monospaced style.
class DetailLine : public QWidget {
    Q_OBJECT
public:
    DetailLine(const QString& label, const QString& value, bool measured, QWidget* parent = nullptr);
    NembitText* valueView() const { return value_; }
    QString label() const;

private:
    NembitText* label_;
    NembitText* value_;
};

// A screen's fixed-width side column: sunken, with a hairline along its leading edge.
class SidePane : public QWidget {
    Q_OBJECT
public:
    SidePane(int width, QWidget* parent = nullptr);
    QVBoxLayout* column() const { return column_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* column_;
};

// A window-modal sheet: a title, an optional subtitle and the content, padded,
// on the sheet background, at a fixed width.
class Sheet : public QDialog {
    Q_OBJECT
public:
    Sheet(const QString& title, const std::optional<QString>& subtitle, int width, QWidget* parent);
    QVBoxLayout* content() const { return content_; }
    NembitText* titleView() const { return title_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* content_;
    NembitText* title_;
};

// A kit button that opens a menu under itself.
class MenuButton : public QWidget {
    Q_OBJECT
public:
    MenuButton(const QString& text, const QString& systemImage, QWidget* parent = nullptr);
    NembitButton* button() const { return button_; }
    QMenu* menu() const { return menu_; }
    void setText(const QString& text);

private:
    NembitButton* button_;
    QMenu* menu_;
};

// A button that shows only a symbol in a fixed frame, with a tooltip.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(const QString& systemImage, const QString& label, QSize frame, QWidget* parent = nullptr);
    void setSystemImage(const QString& systemImage);
    QString systemImage() const { return systemImage_; }
    // An ink colour for the symbol: true for ink, false for the soft one.
    void setInk(bool ink);
    // A 1-point rounded outline, as the feed row's play button has.
    void setOutlined(bool outlined);
    // Disabled for a time by the work it started, it keeps the keyboard meanwhile.
    void setKeepsFocusWhileDisabled(bool keeps);
    QSize sizeHint() const override { return frame_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void changeEvent(QEvent* event) override;

private:
    QString systemImage_;
    QSize frame_;
    bool ink_ = true;
    bool outlined_ = false;
};

} // namespace nembit
