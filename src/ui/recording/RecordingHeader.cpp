/*
 * Shows a recording's title, star, date line and chips, and lets the user change them. The
 * constructor builds the widgets and their connections once; present() fills them from a session
 * and can be called again after each change. Title, star and client edits read the recording
 * afresh from the store by recordingId_, change one field of a copy and hand it to update(). The
 * header does not redraw itself after that: the new values show at the next present(). Date,
 * template and project clicks go to the functions in actions_, which may be left unset.
 */
#include "ui/recording/RecordingHeader.h"

#include "base/WholeSeconds.h"
#include "library/AudioRecordingSession.h"
#include "library/ClientFolder.h"
#include "library/ClientFolderStore.h"
#include "library/RecordingStore.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitTagFlow.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/OpenDrafts.h"
#include "ui/main/ScreenParts.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QTransform>
#include <QVBoxLayout>

#include <cmath>
#include <cstdint>
#include <limits>

namespace nembit {

namespace {

// A plain button whose look is the widgets inside it.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    // The size methods pass on what the inner layout wants, with a fallback for a button that has
    // no layout yet. A heightForWidth() of -1 is Qt's way of saying the height does not depend on
    // the width.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return layout() ? layout()->totalHeightForWidth(width) : -1; }

protected:
    // QAbstractButton leaves paintEvent() pure virtual, so a body is needed; the child widgets
    // paint themselves.
    void paintEvent(QPaintEvent*) override {}
};

// A wrapping text that asks for one line as wide as its words where it has
// the room, so it wraps only in a column narrower than the line.
class LineText : public NembitText {
public:
    using NembitText::NembitText;
    // Words 180 wide with margins of 2 on either side ask for 180 + 2 + 2 + 1 = 185, and for the
    // height the text has at that width.
    QSize sizeHint() const override {
        const QMargins m = contentsMargins();
        const int width = fontMetrics().horizontalAdvance(plainText()) + m.left() + m.right() + 1;
        return {width, heightForWidth(width)};
    }
};

// A chip that acts: the tag inside it is its whole look.
PlainButton* chipButton(const QString& name, QWidget* parent) {
    // The chip's box starts empty; replaceTag() adds the tag and relies on this layout being
    // there.
    auto* chip = new PlainButton(parent);
    chip->setObjectName(name);
    auto* box = new QHBoxLayout(chip);
    box->setContentsMargins(0, 0, 0, 0);
    // Narrower than its tag where the line is (a long client name), whose text then ends in an ellipsis.
    chip->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return chip;
}

// Puts a new tag in a chip in place of the old one, unless it reads the same.
NembitTag* replaceTag(QAbstractButton* chip, NembitTag* old, const QString& text, const std::optional<QString>& symbol,
                      const std::optional<QColor>& swatch) {
    // The test compares the text and whether there is a symbol, not which symbol, so a chip that
    // changes symbol under the same text would keep the old one. A tag with a swatch, old or new,
    // is rebuilt each time because its colour is not compared.
    if (old && old->textView()->plainText() == text && (old->symbolView() != nullptr) == symbol.has_value() &&
        !swatch && !old->swatchView())
        return old;
    // Deleting a child widget also takes it out of its parent's layout, so the new tag does not
    // end up beside the old. On the first call old is null and nothing is deleted.
    delete old;
    auto* tag = new NembitTag(text, symbol, false, swatch, chip);
    // Clicks pass through the tag to the chip, which is the button.
    tag->setAttribute(Qt::WA_TransparentForMouseEvents);
    chip->layout()->addWidget(tag);
    // The chip's size hint follows its tag, so the row of chips is told to lay out again.
    chip->updateGeometry();
    return tag;
}

} // namespace

// Under a minute it counts seconds, with 1 as the least; above that, leftover seconds are dropped.
// So 59 gives "59 secs", 119 gives "1 min" and 3600 gives "1 hr". For 5400 the hours are 1 and
// 5400 % 3600 / 60 is 30, which gives "1 hr 30 min".
QString RecordingHeader::durationText(double seconds) {
    const std::int64_t whole = wholeSeconds(seconds);
    if (whole <= 59) return QString::number(std::max<std::int64_t>(whole, 1)) + QStringLiteral(" secs");
    if (whole < 3600) return QString::number(whole / 60) + QStringLiteral(" min");
    const std::int64_t hours = whole / 3600;
    const std::int64_t minutes = whole % 3600 / 60;
    if (minutes == 0) return QString::number(hours) + QStringLiteral(" hr");
    return QString::number(hours) + QStringLiteral(" hr ") + QString::number(minutes) + QStringLiteral(" min");
}

// Joins date, time, length and device, as in "Thu 5 Mar 2026 · 14:07 · 1 hr 2 min · Phone" for
// 3725 seconds. The date is in Australian English whatever the computer's language, while the time
// is formatted with the application's default locale.
QString RecordingHeader::dateLine(const AudioRecordingSession& session) {
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(
        static_cast<qint64>(std::llround(session.createdAt.unixSeconds() * 1000)), Qt::LocalTime);
    const QString separator = QStringLiteral(" \u00B7 ");
    return QLocale(QLocale::English, QLocale::Australia).toString(when, QStringLiteral("ddd d MMM yyyy")) +
           separator + QLocale().toString(when, QStringLiteral("HH:mm")) + separator +
           durationText(session.duration) + separator + QString::fromStdString(session.sourceDeviceName);
}

RecordingHeader::RecordingHeader(RecordingStore& store, ClientFolderStore* folders, const Uuid& recordingId,
                                       Actions actions, QWidget* parent)
    : QWidget(parent), store_(store), folders_(folders), recordingId_(recordingId), actions_(std::move(actions)) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    outer->addLayout(column);

    // Holds the reading page at index 0 and the editing page at index 1. setEditing() picks them
    // by number, so they must be added in that order.
    titleRow_ = new QStackedWidget(this);
    column->addWidget(titleRow_);

    auto* reading = new QWidget(titleRow_);
    auto* readingRow = new QHBoxLayout(reading);
    readingRow->setContentsMargins(0, 0, 0, 0);
    readingRow->setSpacing(8);
    titleButton_ = new PlainButton(reading);
    titleButton_->setObjectName(QStringLiteral("titleButton"));
    titleButton_->setToolTip(QStringLiteral("Rename this recording"));
    auto* titleBox = new QVBoxLayout(titleButton_);
    titleBox->setContentsMargins(0, 0, 0, 0);
    title_ = new NembitText(QString(), NembitTypeSpec::title, NembitTheme::ink(), titleButton_);
    title_->setWordWrap(true);
    title_->setBreaksLongWords(true);
    title_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    titleBox->addWidget(title_);
    titleButton_->setAccessibleName(QStringLiteral("Rename this recording"));
    // As wide as the row gives it, and as tall as the title then wraps to.
    QSizePolicy titlePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);
    titleButton_->setSizePolicy(titlePolicy);
    connect(titleButton_, &QAbstractButton::clicked, this, [this] { beginRenaming(); });
    readingRow->addWidget(titleButton_, 1, Qt::AlignTop);
    star_ = new IconButton(QStringLiteral("star"), QStringLiteral("Star"), QSize(32, 32), reading);
    star_->setObjectName(QStringLiteral("star"));
    connect(star_, &QAbstractButton::clicked, this, [this] { toggleStar(); });
    readingRow->addWidget(star_, 0, Qt::AlignTop);
    titleRow_->addWidget(reading);

    auto* editing = new QWidget(titleRow_);
    auto* editingRow = new QHBoxLayout(editing);
    editingRow->setContentsMargins(0, 0, 0, 0);
    editingRow->setSpacing(8);
    field_ = new QLineEdit(editing);
    field_->setObjectName(QStringLiteral("titleField"));
    field_->setPlaceholderText(QStringLiteral("Recording title"));
    field_->setFrame(false);
    editingRow->addWidget(new NembitFieldModifier(field_, editing), 1);
    connect(field_, &QLineEdit::returnPressed, this, [this] { commitTitle(); });
    save_ = new NembitButton(QStringLiteral("Save"), {NembitButtonStyle::Kind::primary, true}, editing);
    connect(save_, &QAbstractButton::clicked, this, [this] { commitTitle(); });
    editingRow->addWidget(save_);
    cancel_ = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, editing);
    connect(cancel_, &QAbstractButton::clicked, this, [this] { cancelRenaming(); });
    editingRow->addWidget(cancel_);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), editing);
    // Escape cancels only while the focus is inside the editing page, so elsewhere in the window
    // the key keeps its other uses.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { cancelRenaming(); });
    titleRow_->addWidget(editing);
    // The draft is committed only if a rename is open, the recording still exists and the typed
    // text differs from the stored title, so an untouched field causes no store update.
    OpenDrafts::add(this, [this] {
        const AudioRecordingSession* current = store_.recording(recordingId_);
        if (isEditingTitle_ && current && field_->text() != QString::fromStdString(current->title)) commitTitle();
    });

    dateButton_ = new PlainButton(this);
    dateButton_->setObjectName(QStringLiteral("dateButton"));
    dateButton_->setToolTip(QStringLiteral("Change the date and time"));
    dateButton_->setAccessibleDescription(QStringLiteral("Changes the date and time"));
    auto* dateRow = new QHBoxLayout(dateButton_);
    dateRow->setContentsMargins(0, 0, 0, 0);
    dateRow->setSpacing(4);
    date_ = new LineText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), dateButton_);
    date_->setWordWrap(true);
    date_->setAttribute(Qt::WA_TransparentForMouseEvents);
    dateRow->addWidget(date_);
    // The kit draws a chevron pointing right; turned, it points down.
    auto* chevron = new QLabel(dateButton_);
    chevron->setPixmap(NembitSymbol::pixmap(QStringLiteral("chevron.right"), NembitTheme::inkSecondary(), 11)
                           .transformed(QTransform().rotate(90)));
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    dateRow->addWidget(chevron, 0, Qt::AlignVCenter);
    // Takes up the spare width, so the chevron stays right behind the text instead of drifting to
    // the far edge.
    dateRow->addStretch(1);
    // In a narrow column the line wraps under itself rather than running past the edge.
    QSizePolicy datePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    datePolicy.setHeightForWidth(true);
    dateButton_->setSizePolicy(datePolicy);
    connect(dateButton_, &QAbstractButton::clicked, this, [this] {
        if (actions_.changeDate) actions_.changeDate();
    });
    column->addWidget(dateButton_);

    chips_ = new QWidget(this);
    chips_->setObjectName(QStringLiteral("chips"));
    auto* flow = new NembitTagFlow(8, chips_);
    flow->setContentsMargins(0, 0, 0, 0);
    clientChip_ = chipButton(QStringLiteral("clientChip"), chips_);
    clientChip_->setAccessibleName(QStringLiteral("Client"));
    clientMenu_ = new QMenu(clientChip_);
    clientMenu_->setObjectName(QStringLiteral("clientMenu"));
    // Filled each time it opens, so the menu shows the folders and the chosen client as they are
    // then.
    connect(clientMenu_, &QMenu::aboutToShow, this, [this] { fillClientMenu(); });
    // Opens 4 pixels below the chip's lower left corner: for a chip 28 high that is the point (0,
    // 32) in the chip, mapped to the screen. popup() returns at once, and the choice arrives later
    // through the item's triggered signal.
    connect(clientChip_, &QAbstractButton::clicked, this,
            [this] { clientMenu_->popup(clientChip_->mapToGlobal(QPoint(0, clientChip_->height() + 4))); });
    flow->addWidget(clientChip_);
    templateChip_ = chipButton(QStringLiteral("templateChip"), chips_);
    templateChip_->setToolTip(QStringLiteral("Choose the template the notes are written in"));
    connect(templateChip_, &QAbstractButton::clicked, this, [this] {
        if (actions_.chooseTemplate) actions_.chooseTemplate();
    });
    flow->addWidget(templateChip_);
    startProjectChip_ = chipButton(QStringLiteral("startProjectChip"), chips_);
    startProjectChip_->setAccessibleName(QStringLiteral("Start project"));
    // This tag stays the same for the header's whole life, so it is made here once and no pointer
    // to it is kept for present().
    replaceTag(startProjectChip_, nullptr, QStringLiteral("Start project"), QStringLiteral("arrow.up.forward.square"),
               std::nullopt);
    connect(startProjectChip_, &QAbstractButton::clicked, this, [this] {
        if (actions_.startProject) actions_.startProject();
    });
    flow->addWidget(startProjectChip_);
    outer->addWidget(chips_);
}

// Leaves field_ and the visible page alone, so a redraw during a rename does not lose what the
// user has typed.
void RecordingHeader::present(const AudioRecordingSession& session) {
    title_->setPlainText(QString::fromStdString(session.title));
    star_->setSystemImage(session.isStarred ? QStringLiteral("star.fill") : QStringLiteral("star"));
    star_->setInk(session.isStarred);
    // The name tells what a click will do, not the present state: a starred recording reads
    // "Unstar".
    star_->setAccessibleName(session.isStarred ? QStringLiteral("Unstar") : QStringLiteral("Star"));
    star_->setToolTip(star_->accessibleName());
    const QString line = dateLine(session);
    date_->setPlainText(line);
    dateButton_->setAccessibleName(line);

    // No folder store, no client set and an id the store does not find all end the same way, in
    // the "Assign client" chip.
    const std::optional<ClientFolder> client = folders_ ? folders_->folder(session.clientFolderId) : std::nullopt;
    if (client) {
        // A colour text that cannot be read falls back to the ink colour, so the client still gets
        // a swatch.
        const auto rgb = colorFromHex(client->colourHex);
        const QColor swatch = rgb ? QColor::fromRgbF(rgb->red, rgb->green, rgb->blue) : NembitTheme::ink().current();
        clientTag_ = replaceTag(clientChip_, clientTag_, QString::fromStdString(client->name), std::nullopt, swatch);
        // Gives the full name where the chip is too narrow to show it.
        NembitPlainText::setToolTip(clientChip_, QString::fromStdString(client->name));
    } else {
        clientTag_ = replaceTag(clientChip_, clientTag_, QStringLiteral("Assign client"), QStringLiteral("folder"),
                                std::nullopt);
        // Clears the name left over from a client that has since been removed.
        clientChip_->setToolTip(QString());
    }
    const QString category = QString::fromStdString(session.category);
    templateTag_ = replaceTag(templateChip_, templateTag_, category, QStringLiteral("slider.horizontal.3"), std::nullopt);
    templateChip_->setAccessibleName(QStringLiteral("Template, ") + category);

    const QString event = QString::fromStdString(session.calendarEventTitle.value_or(std::string()));
    // An unset title and an empty one both remove the tag. A tag that already shows this title is
    // kept, and a different title gets a new tag.
    if (event.isEmpty()) {
        delete calendarTag_;
        calendarTag_ = nullptr;
    } else if (!calendarTag_ || calendarTag_->textView()->plainText() != event) {
        delete calendarTag_;
        calendarTag_ = new NembitTag(event, QStringLiteral("calendar"), false, std::nullopt, chips_);
        calendarTag_->setObjectName(QStringLiteral("calendarTag"));
        calendarTag_->setAccessibleName(QStringLiteral("Calendar event, ") + event);
        // The three chips were added in the constructor, so the calendar tag lands after them.
        chips_->layout()->addWidget(calendarTag_);
    }
}

void RecordingHeader::fillClientMenu() {
    // Clearing deletes the actions the menu owns, and their connections go with them, so reopening
    // the menu does not pile up items.
    clientMenu_->clear();
    connect(clientMenu_->addAction(QStringLiteral("No client")), &QAction::triggered, this, [this] { clearClient(); });
    if (!folders_) return;
    const AudioRecordingSession* current = store_.recording(recordingId_);
    // When this is unset it equals no folder's id, so no item gets the checkmark.
    const std::optional<Uuid> chosen = current ? current->clientFolderId : std::nullopt;
    for (const ClientFolder& folder : folders_->folders()) {
        const QString symbol = chosen == folder.id ? QStringLiteral("checkmark") : QStringLiteral("folder");
        QAction* item = clientMenu_->addAction(NembitSymbol::icon(symbol, NembitTheme::ink(), 14),
                                               QString::fromStdString(folder.name));
        item->setProperty("systemImage", symbol);
        // Copied because folder refers to an entry of the store's list, which may have changed by
        // the time the item is clicked.
        const Uuid id = folder.id;
        connect(item, &QAction::triggered, this, [this, id] { assignClient(id); });
    }
}

void RecordingHeader::assignClient(const Uuid& folderId) { saveClient(folderId); }

void RecordingHeader::clearClient() { saveClient(std::nullopt); }

// Unset means no client. The whole session is written back, so it is copied from the store at this
// moment; a copy kept since the last present() could undo changes saved in between. If the
// recording is gone, nothing happens.
void RecordingHeader::saveClient(std::optional<Uuid> folderId) {
    const AudioRecordingSession* current = store_.recording(recordingId_);
    if (!current) return;
    AudioRecordingSession copy = *current;
    copy.clientFolderId = folderId;
    store_.update(copy);
}

void RecordingHeader::beginRenaming() {
    const AudioRecordingSession* current = store_.recording(recordingId_);
    // Starts from the stored title, or from the one on screen if the recording is no longer in the
    // store.
    field_->setText(current ? QString::fromStdString(current->title) : title_->plainText());
    // The page is switched first, so the field is on the visible page when it takes the focus.
    setEditing(true);
    field_->setFocus();
    field_->selectAll();
}

void RecordingHeader::commitTitle() {
    const QString trimmed = field_->text().trimmed();
    // Spaces at the ends are dropped, so "  Weekly call " is saved as "Weekly call". A blank title
    // is not saved: the old one stays, and the field closes all the same.
    if (!trimmed.isEmpty()) {
        if (const AudioRecordingSession* current = store_.recording(recordingId_)) {
            AudioRecordingSession copy = *current;
            copy.title = trimmed.toStdString();
            store_.update(copy);
        }
    }
    setEditing(false);
}

// The typed text stays in field_ but is not used, as beginRenaming() fills the field anew.
void RecordingHeader::cancelRenaming() { setEditing(false); }

void RecordingHeader::toggleStar() {
    const AudioRecordingSession* current = store_.recording(recordingId_);
    if (!current) return;
    AudioRecordingSession copy = *current;
    // Flips the value held in the store, not the one drawn, so a star changed elsewhere since the
    // last present() is taken into account.
    copy.isStarred = !copy.isStarred;
    store_.update(copy);
}

// Sets the flag and the page together, because the draft callback trusts the flag to tell whether
// the field is open.
void RecordingHeader::setEditing(bool editing) {
    isEditingTitle_ = editing;
    titleRow_->setCurrentIndex(editing ? 1 : 0);
}

} // namespace nembit
