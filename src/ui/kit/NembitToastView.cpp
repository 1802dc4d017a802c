/*
 * Shows a brief message in a banner and manages the place where banners appear. NembitToastSlot
 * holds at most one current toast: setToast() removes the old view, builds a new one and starts
 * its timer if the toast has a delay. The timer and the Dismiss button both end by calling
 * setToast() with nothing. Each NembitToastView builds its banner row once and recolours the
 * symbols when the appearance changes. To assistive technology the whole view is a single element
 * without children.
 */
#include "ui/kit/NembitToastView.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"

#include <QAccessibleWidget>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QToolButton>

#include <mutex>

namespace nembit {

namespace {

// One string names the action, is matched in doAction() and labels the button, so these cannot
// drift apart.
const QString kDismiss = QStringLiteral("Dismiss");

// The toast is one element: its symbol, message and Dismiss are read as its name, with Dismiss as its action.
class ToastAccessible : public QAccessibleWidget {
public:
    explicit ToastAccessible(NembitToastView* toast) : QAccessibleWidget(toast, QAccessible::Notification) {}

    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }

    // Offers the action only while there is an enabled button to carry it out; a toast built
    // without a callback has no button.
    QStringList actionNames() const override {
        QToolButton* dismiss = toast()->dismissButton();
        return dismiss && dismiss->isEnabled() ? QStringList{kDismiss} : QStringList{};
    }
    // Clicks the real button, so this takes the same path as a mouse click.
    void doAction(const QString& action) override {
        if (QToolButton* dismiss = toast()->dismissButton(); action == kDismiss && dismiss) dismiss->click();
    }

private:
    NembitToastView* toast() const { return static_cast<NembitToastView*>(widget()); }
};

QAccessibleInterface* toastFactory(const QString& className, QObject* object) {
    // The class name is checked before the cast. Returning null for other objects lets Qt go on to
    // its other factories.
    if (object && object->isWidgetType() && className == QLatin1String(NembitToastView::staticMetaObject.className()))
        return new ToastAccessible(static_cast<NembitToastView*>(object));
    return nullptr;
}

// The banner itself, inside the outer margins that keep it off the screen's edges.
class Banner : public QWidget {
public:
    Banner(bool failure, QWidget* parent) : QWidget(parent), failure_(failure) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRectF area = rect();
        painter.setRenderHint(QPainter::Antialiasing);
        // Clips the ground and the 2-pixel stripe to the rounded shape, so the stripe follows the
        // corners.
        painter.setClipPath(NembitPainting::rounded(area, NembitPainting::panelRadius));
        painter.fillRect(area, NembitTheme::surface().current());
        painter.fillRect(QRectF(0, 0, 2, area.height()),
                         (failure_ ? NembitTheme::warn() : NembitTheme::affirm()).current());
        // Lifted before the outline is drawn, so the clip does not trim it.
        painter.setClipping(false);
        NembitPainting::box(painter, area, NembitPainting::panelRadius, Qt::transparent, NembitTheme::rule(), 1);
    }

private:
    bool failure_;
};

} // namespace

NembitToastView::NembitToastView(Toast toast, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent), toast_(std::move(toast)), onDismiss_(std::move(onDismiss)) {
    static std::once_flag installed;
    // The factory serves the whole process, so only the first toast built installs it.
    std::call_once(installed, [] { QAccessible::installFactory(toastFactory); });
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(16, 0, 16, 0);
    banner_ = new Banner(toast_.warns(), this);
    outer->addWidget(banner_);
    auto* row = new QHBoxLayout(banner_);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(8);
    symbol_ = new QLabel(banner_);
    row->addWidget(symbol_, 0, Qt::AlignTop);
    // Wrapped at the banner's width and as tall as its lines, however many: a toast is read whole.
    message_ = new NembitText(QString::fromStdString(toast_.message), NembitTypeSpec::callout, NembitTheme::ink(), banner_);
    message_->setBreaksLongWords(true);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A newly made policy has this flag off, and setting it replaces the label's own; without it
    // the layout would not ask the message for its height at the banner's width.
    policy.setHeightForWidth(true);
    message_->setSizePolicy(policy);
    row->addWidget(message_, 1, Qt::AlignTop);
    if (onDismiss_) {
        dismiss_ = new QToolButton(banner_);
        dismiss_->setAutoRaise(true);
        dismiss_->setAccessibleName(kDismiss);
        connect(dismiss_, &QToolButton::clicked, this, [this] { onDismiss_(); });
        row->addWidget(dismiss_, 0, Qt::AlignTop);
    }
    // One element for assistive technology; the visible text is the bare message.
    setAccessibleName(QString::fromStdString(toast_.displayText()));
    // Needs message_ and symbol_ in place, since it sizes the symbol by the message's font.
    restyle();
}

void NembitToastView::restyle() {
    const int size = NembitPainting::symbolSize(NembitTypeSpec::callout.size);
    // Passes the length along, so the name need not end in a zero byte.
    const QString name = QString::fromUtf8(toast_.iconName().data(), qsizetype(toast_.iconName().size()));
    symbol_->setPixmap(NembitSymbol::pixmap(name, toast_.warns() ? NembitTheme::warn() : NembitTheme::affirm(),
                                            size, devicePixelRatioF()));
    // As high as one line of the message. A QLabel centres its pixmap vertically by default, so
    // the symbol sits level with the first line however many follow.
    symbol_->setFixedHeight(message_->fontMetrics().height());
    if (dismiss_) {
        dismiss_->setIcon(NembitSymbol::icon(QStringLiteral("xmark"), NembitTheme::inkSecondary(), size));
        dismiss_->setIconSize(QSize(size, size));
    }
}

void NembitToastView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (appearance_.changed(event)) restyle();
}

NembitToastSlot::NembitToastSlot(QMargins margins, int bannerMaxWidth, QWidget* parent)
    : QWidget(parent), row_(new QHBoxLayout(this)), timer_(new QTimer(this)), bannerMaxWidth_(bannerMaxWidth) {
    row_->setContentsMargins(margins);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] { setToast(std::nullopt); });
    hide();
}

void NembitToastSlot::setToast(std::optional<Toast> toast) {
    // Setting the toast already shown changes nothing and does not restart its timer. Clearing an
    // empty slot passes this test and still emits toastChanged().
    if (toast == toast_ && view_) return;
    // Stopped first, or the old toast's timer could clear the new one early.
    timer_->stop();
    toast_ = std::move(toast);
    if (view_) {
        // Out of the row at once: the new banner takes its place in the same frame.
        row_->removeWidget(view_);
        view_->hide();
        // Deleted later because this call may come from the view's own Dismiss button, whose click
        // is still being handled.
        view_->deleteLater();
    }
    view_ = nullptr;
    if (!toast_) {
        hide();
        Q_EMIT toastChanged();
        return;
    }
    view_ = new NembitToastView(*toast_, [this] { setToast(std::nullopt); }, this);
    view_->setMaximumWidth(bannerMaxWidth_);
    row_->addWidget(view_);
    show();
    // The delay is in seconds and the timer takes milliseconds: 2.5 becomes 2500. Without a delay
    // the toast stays until it is dismissed or replaced.
    if (const std::optional<double> delay = toast_->autoDismissDelay()) timer_->start(int(*delay * 1000));
    Q_EMIT toastChanged();
}

} // namespace nembit
