/*
 * Builds and paints the small widgets that screens are put together from, such as rows, titles,
 * sheets and icon buttons, with helpers that empty, show and refresh layouts. Setters store a
 * state and ask for a repaint, and the paint events read that state to choose theme colours. Where
 * a child holds its own colour or pixmap, as in the sidebar row, a restyling step must push the
 * new state into it as well.
 */
#include "ui/main/ScreenParts.h"

#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPixmapCache>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace nembit {

// ---- Line, layout clearing, deferred refresh

Line::Line(const NembitDynamicColour& colour, QWidget* parent) : QWidget(parent), colour_(colour) {
    setFixedHeight(1);
}

void Line::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), QColor(colour_)); }

// Empties the layout but leaves it usable. Widgets are hidden at once and freed later by the event
// loop, so a row's own click handler may lead here without the row being destroyed under it.
void clearLayoutLater(QLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        // For a nested layout the item is the layout itself, so its contents must come out before
        // the delete below frees it.
        if (QLayout* child = item->layout()) clearLayoutLater(child);
        delete item;
    }
}

QPixmap cachedSymbol(const QString& name, const QColor& colour, int size, qreal devicePixelRatio) {
    // The key holds every argument, alpha included, so a new colour or screen scale is a miss, not
    // a stale picture. A black star of size 16 at scale 2 gives
    // `nembit-symbol:star:#ff000000:16:2`.
    const QString key = QStringLiteral("nembit-symbol:%1:%2:%3:%4")
                            .arg(name, colour.name(QColor::HexArgb))
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap symbol;
    // The cache is shared by the whole application and may drop entries, so a miss is ordinary and
    // just draws again.
    if (!QPixmapCache::find(key, &symbol)) {
        symbol = NembitSymbol::pixmap(name, colour, size, devicePixelRatio);
        QPixmapCache::insert(key, symbol);
    }
    return symbol;
}

// Shows newly laid out widgets now, where Qt would show those added under a visible parent only on
// a later turn of the event loop. It goes into nested layouts, but not into the layouts of the
// widgets it finds.
void showLaidOut(QLayout* layout) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (QWidget* widget = item->widget()) {
            // A new widget counts as hidden too; the attribute tells it from one hidden on
            // purpose, which stays hidden.
            if (!(widget->isHidden() && widget->testAttribute(Qt::WA_WState_ExplicitShowHide))) widget->setVisible(true);
        } else if (QLayout* child = item->layout()) {
            showLaidOut(child);
        }
    }
}

Deferred::Deferred(std::function<void()> action, QObject* parent) : QObject(parent), action_(std::move(action)) {}

// Merges requests: ten calls in a row queue one run of the action for a later turn of the event
// loop. The timer is bound to this object, so nothing runs once it is destroyed.
void Deferred::schedule() {
    if (queued_) return;
    queued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the action, so a `schedule` call from within it queues another run
        // instead of being dropped.
        queued_ = false;
        action_();
    });
}

// ---- Sidebar row

SidebarRow::SidebarRow(const QString& title, const std::optional<QString>& systemImage,
                             const std::optional<QColor>& swatch, QWidget* trailing, QWidget* parent)
    : QAbstractButton(parent), systemImage_(systemImage), swatch_(swatch), trailing_(trailing) {
    setCursor(Qt::PointingHandCursor);
    NembitAccessibility::setSelected(this, false);
    setAccessibleName(title);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(8);
    if (systemImage_) {
        symbol_ = new QLabel(this);
        symbol_->setFixedWidth(20);
        symbol_->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol_);
    }
    if (swatch_) {
        // Only holds the place; `paintEvent` draws the square inside its geometry. Its width of 20
        // matches the symbol column, so titles line up across both kinds of row.
        swatchView_ = new QWidget(this);
        swatchView_->setFixedSize(20, 20);
        row->addWidget(swatchView_);
    }
    title_ = new NembitText(title, NembitTypeSpec::callout, NembitTheme::ink(), this);
    title_->setSingleLine(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(title_, 1, Qt::AlignVCenter);
    row->addSpacing(4);
    if (trailing_) {
        // The row takes ownership. Mouse events pass through to the row, so a control placed in
        // here cannot be clicked.
        trailing_->setParent(this);
        trailing_->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(trailing_, 0, Qt::AlignVCenter);
    }
    setMinimumHeight(30);
    restyle();
}

void SidebarRow::setSelected(bool selected) {
    if (selected_ == selected) return;
    // Stored first, since `restyle` and the paint event both read it.
    selected_ = selected;
    NembitAccessibility::setSelected(this, selected);
    restyle();
    update();
}

void SidebarRow::setTitle(const QString& title) {
    title_->setPlainText(title);
    setAccessibleName(title);
}

QString SidebarRow::title() const { return title_->plainText(); }

void SidebarRow::setSwatch(const QColor& colour) {
    swatch_ = colour;
    update();
}

void SidebarRow::setShortcutKey(const QKeySequence& key) {
    // Each call adds a shortcut and leaves earlier ones in place. It works wherever the focus is
    // in the row's window, and goes through `click`, so a disabled row ignores it.
    auto* shortcut = new QShortcut(key, this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &QAbstractButton::click);
}

QSize SidebarRow::sizeHint() const { return {200, 30}; }

// Pushes the selection into the children, whose colours and pixmap are not worked out when the row
// itself paints.
void SidebarRow::restyle() {
    const NembitDynamicColour& text = selected_ ? NembitTheme::onInk() : NembitTheme::ink();
    title_->setColour(text);
    title_->setWeight(selected_ ? std::optional<double>(600) : std::nullopt);
    if (symbol_)
        symbol_->setPixmap(NembitSymbol::pixmap(*systemImage_, selected_ ? NembitTheme::onInk() : NembitTheme::inkSecondary(),
                                                16, devicePixelRatioF()));
    if (trailing_)
        for (auto* label : trailing_->findChildren<NembitText*>())
            label->setColour(selected_ ? NembitTheme::onInk() : NembitTheme::inkTertiary());
    // `findChildren` looks only below the trailing widget, so one that is itself a text is handled
    // here. The cast turns null into null, so a row without one needs no further check.
    if (auto* label = qobject_cast<NembitText*>(trailing_))
        label->setColour(selected_ ? NembitTheme::onInk() : NembitTheme::inkTertiary());
}

void SidebarRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected_ || hovering_) {
        // Selection wins over hover. Children paint after their parent, so the title and symbol
        // lie on top of this fill.
        const QColor fill = selected_ ? QColor(NembitTheme::ink()) : QColor(NembitTheme::paper());
        painter.fillPath(NembitPainting::rounded(rect(), NembitPainting::controlRadius), fill);
    }
    if (swatch_ && swatchView_) {
        const QRect frame = swatchView_->geometry();
        const QRectF square(frame.center().x() - 3.5, frame.center().y() - 3.5, 8, 8);
        painter.fillPath(NembitPainting::rounded(square, 1), *swatch_);
    }
}

void SidebarRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SidebarRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- Row highlight

RowHighlight::RowHighlight(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

void RowHighlight::setSelected(bool selected) {
    if (selected_ == selected) return;
    selected_ = selected;
    update();
}

void RowHighlight::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (selected_ || hovering_) painter.fillRect(rect(), QColor(NembitTheme::sunken()));
    // Drawn after the fill, which would otherwise cover this bar.
    if (selected_) painter.fillRect(QRect(0, 0, 2, height()), QColor(NembitTheme::ink()));
}

void RowHighlight::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QWidget::enterEvent(event);
}

void RowHighlight::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QWidget::leaveEvent(event);
}

// ---- Screen title

ScreenTitle::ScreenTitle(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row_ = row;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    title_ = new NembitText(title, NembitTypeSpec::title, NembitTheme::ink(), this);
    title_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    meta_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), this);
    meta_->setSingleLine(true);
    meta_->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    // Hidden explicitly, so `showLaidOut` passes over it too. It takes neither height nor spacing
    // until `setMeta` shows it.
    meta_->hide();
    lines->addWidget(title_);
    lines->addWidget(meta_);
    row->addLayout(lines, 1);
    row->addSpacing(12);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignLeft | Qt::AlignVCenter);
}

// Turns the existing layout, so the trailing widget moves below the title and the fixed gap
// between them turns with it.
void ScreenTitle::setStacked(bool stacked) {
    row_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    row_->setAlignment(Qt::AlignLeft);
}

void ScreenTitle::setMeta(const std::optional<QString>& meta) {
    // An empty string still shows the line; only a missing value hides it.
    meta_->setVisible(meta.has_value());
    if (meta) meta_->setPlainText(*meta);
}

// ---- Detail line

DetailLine::DetailLine(const QString& label, const QString& value, bool measured, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    label_ = new NembitText(label, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    value_ = new NembitText(value, measured ? NembitTypeSpec::mono : NembitTypeSpec::footnote, NembitTheme::ink(), this);
    value_->setWordWrap(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    row->addWidget(label_, 0, Qt::AlignTop);
    row->addSpacing(8);
    row->addWidget(value_, 1, Qt::AlignTop);
}

QString DetailLine::label() const { return label_->plainText(); }

// ---- Side pane

SidePane::SidePane(int width, QWidget* parent) : QWidget(parent) {
    setFixedWidth(width);
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(16, 32, 16, 16);
    column_->setSpacing(12);
    column_->setAlignment(Qt::AlignTop);
}

void SidePane::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(NembitTheme::sunken()));
    // Painted over the fill, in the left margin that the column keeps free of content.
    painter.fillRect(QRect(0, 0, 1, height()), QColor(NembitTheme::rule()));
}

// ---- Sheet

Sheet::Sheet(const QString& title, const std::optional<QString>& subtitle, int width, QWidget* parent)
    : QDialog(parent) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    setFixedWidth(width);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    auto* header = new QVBoxLayout;
    header->setSpacing(4);
    title_ = new NembitText(title, NembitTypeSpec::title3, NembitTheme::ink(), this);
    header->addWidget(title_);
    if (subtitle) {
        auto* line = new NembitText(*subtitle, NembitTypeSpec::body, NembitTheme::inkSecondary(), this);
        line->setWordWrap(true);
        header->addWidget(line);
    }
    column->addLayout(header);
    // A layout of its own, so whatever is added to it later stays between the header and the
    // stretch.
    content_ = new QVBoxLayout;
    content_->setSpacing(16);
    column->addLayout(content_);
    // A sheet taller than its content keeps the content at the top.
    column->addStretch(1);
}

void Sheet::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(NembitTheme::paper()));
}

// ---- Menu button

MenuButton::MenuButton(const QString& text, const QString& systemImage, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new NembitButton(text, {NembitButtonStyle::Kind::quiet, true}, this);
    button_->setSystemImage(systemImage);
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(button_);
    menu_ = new QMenu(this);
    connect(button_, &QAbstractButton::clicked, this, [this] {
        // Worked out at each click, so the menu opens at the button's lower left corner wherever
        // the window has moved. `popup` returns at once, without waiting for a choice.
        menu_->popup(button_->mapToGlobal(QPoint(0, button_->height())));
    });
}

void MenuButton::setText(const QString& text) { button_->setText(text); }

// ---- Icon button

IconButton::IconButton(const QString& systemImage, const QString& label, QSize frame, QWidget* parent)
    : QAbstractButton(parent), systemImage_(systemImage), frame_(frame) {
    setFixedSize(frame);
    setAccessibleName(label);
    setToolTip(label);
    setCursor(Qt::PointingHandCursor);
}

void IconButton::setSystemImage(const QString& systemImage) {
    systemImage_ = systemImage;
    update();
}

void IconButton::setInk(bool ink) {
    ink_ = ink;
    update();
}

void IconButton::setOutlined(bool outlined) {
    outlined_ = outlined;
    update();
}

void IconButton::setKeepsFocusWhileDisabled(bool keeps) { NembitKeyboard::setKeepsFocusWhileDisabled(this, keeps); }

// Qt also calls this to move the focus on when it disables the focused widget. Answering true
// without moving anything leaves the focus on this button.
bool IconButton::focusNextPrevChild(bool next) {
    return NembitKeyboard::keepsFocus(this) || QAbstractButton::focusNextPrevChild(next);
}

void IconButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    NembitKeyboard::enabledAgain(this, event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    if (outlined_) {
        // The half-pixel inset puts the 1-pixel pen on whole pixels and keeps all of it inside the
        // widget.
        painter.setPen(QPen(QColor(NembitTheme::outline()), 1));
        painter.drawPath(NembitPainting::rounded(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3));
    }
    // At most 16, with at least 4 pixels free on each side: a 28 by 28 frame gives 16 drawn at (6,
    // 6), a 20 by 20 one gives 12 at (4, 4). The frame must be more than 8 pixels each way to
    // leave room for a symbol.
    const int size = std::min(16, std::min(width(), height()) - 8);
    const QPixmap symbol = cachedSymbol(systemImage_, ink_ ? NembitTheme::ink() : NembitTheme::inkSecondary(), size,
                                        devicePixelRatioF());
    painter.drawPixmap(QRect((width() - size) / 2, (height() - size) / 2, size, size), symbol);
}

} // namespace nembit
