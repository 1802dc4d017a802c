/*
 * Builds two sheets: one creates or edits a client folder, the other files recordings under one.
 * The editor keeps its input in its widgets and `selectedHex_`, and writes to the store only in
 * save(). In the other sheet, a library change rebuilds the search index and the order, then
 * refresh() turns the search into a list of candidate ids and showRows() presents them in reused
 * row widgets, with more added on scrolling. There the first `built_` entries of `rows_` stand for
 * the first `built_` ids of `shown_`, and `chosen_` holds the ticks apart from the rows.
 */
#include "ui/main/ClientFolderSheets.h"

#include "base/LocalDateText.h"
#include "base/Text.h"
#include "library/ClientFolderStore.h"
#include "library/NotesSearch.h"
#include "library/RecordingStore.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSearchField.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace nembit {

// A text that colorFromHex() cannot read gives the ink colour, so a client can be drawn whatever
// its stored colour holds.
QColor clientColour(const std::string& colourHex) {
    if (const auto rgb = colorFromHex(colourHex)) return QColor::fromRgbF(rgb->red, rgb->green, rgb->blue);
    return NembitTheme::ink();
}

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// One colour of the palette: a rounded square, outlined while selected.
class SwatchButton : public QAbstractButton {
public:
    SwatchButton(QString hex, const QString& name, QWidget* parent) : QAbstractButton(parent), hex_(std::move(hex)) {
        setFixedSize(32, 32);
        setCheckable(true);
        setAccessibleName(name);
        setCursor(Qt::PointingHandCursor);
    }
    const QString& hex() const { return hex_; }

protected:
    // The square covers 6 to 26 and the outline 3 to 29, so the 1.5 wide pen still fits in the 32
    // pixel button.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF square(6, 6, 20, 20);
        painter.fillPath(NembitPainting::rounded(square, 3), clientColour(hex_.toStdString()));
        if (isChecked()) {
            painter.setPen(QPen(QColor(NembitTheme::ink()), 1.5));
            painter.drawPath(NembitPainting::rounded(square.adjusted(-3, -3, 3, 3), 5));
        }
    }

private:
    QString hex_;
};

// With 24 pixels a line and 16 over, 3 lines give a height of 88 and 2 lines give 64. Tab moves to
// the next field instead of typing a tab, so the keyboard can leave the area.
QPlainTextEdit* textArea(const QString& text, const QString& placeholder, const QString& name, int lines, QWidget* parent) {
    auto* area = new QPlainTextEdit(text, parent);
    area->setPlaceholderText(placeholder);
    area->setAccessibleName(name);
    area->setTabChangesFocus(true);
    // Body text is about 24 pixels a line once the field box styles it.
    area->setFixedHeight(lines * 24 + 16);
    return area;
}

// The layout comes back without a parent: the caller adds its field and then hands it to
// content().
QVBoxLayout* group(const QString& heading, QWidget* parent) {
    auto* column = new QVBoxLayout;
    column->setSpacing(8);
    column->addWidget(new NembitSectionLabel(heading, parent));
    return column;
}

} // namespace

ClientFolderEditor::ClientFolderEditor(ClientFolderStore& store, std::optional<ClientFolder> existing,
                                             std::function<void(const ClientFolder&)> onCreated, QWidget* parent)
    : Sheet(existing ? QStringLiteral("Edit client") : QStringLiteral("New client"), std::nullopt, 460, parent),
      store_(store), existing_(std::move(existing)), onCreated_(std::move(onCreated)) {
    setObjectName(QStringLiteral("ClientFolderEditor"));
    // An existing colour that is not in the palette stays here with no swatch checked, and is
    // saved unchanged unless the user picks another.
    selectedHex_ = existing_ ? qs(existing_->colourHex) : QString::fromLatin1(palette[0]);

    auto* name = group(QStringLiteral("Client name"), this);
    name_ = new QLineEdit(existing_ ? qs(existing_->name) : QString(), this);
    name_->setAccessibleName(QStringLiteral("Name"));
    name_->setPlaceholderText(QStringLiteral("e.g. Acme Corp or Harbour Fitout"));
    name->addWidget(new NembitFieldModifier(name_, this));
    content()->addLayout(name);

    auto* colour = group(QStringLiteral("Colour"), this);
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(4);
    for (std::size_t i = 0; i < palette.size(); ++i) {
        auto* swatch = new SwatchButton(QString::fromLatin1(palette[i]), QString::fromLatin1(colourNames[i]), this);
        swatches->addWidget(swatch);
        swatches_.append(swatch);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { selectColour(swatch->hex()); });
    }
    swatches->addStretch(1);
    colour->addLayout(swatches);
    content()->addLayout(colour);

    auto* notes = group(QStringLiteral("Notes (optional)"), this);
    notes_ = textArea(existing_ && existing_->notes ? qs(*existing_->notes) : QString(),
                      QStringLiteral("Background, goals or contacts"), QStringLiteral("Notes"), 3, this);
    notes->addWidget(new NembitFieldModifier(notes_, this));
    content()->addLayout(notes);

    // Joined with commas because parseVocabulary() splits on them when the sheet saves.
    QStringList words;
    if (existing_ && existing_->customWords)
        for (const auto& word : *existing_->customWords) words << qs(word);
    auto* vocabulary = group(QStringLiteral("Client vocabulary and names"), this);
    vocabulary_ = textArea(words.join(QStringLiteral(", ")),
                           QStringLiteral("Names and terms this client uses, separated by commas"),
                           QStringLiteral("Vocabulary"), 2, this);
    vocabulary->addWidget(new NembitFieldModifier(vocabulary_, this));
    auto* help = new NembitText(QStringLiteral("Names, products and company spellings, separated by commas. They are used "
                                               "when this client's recordings are transcribed and their notes written."),
                                NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
    help->setWordWrap(true);
    vocabulary->addWidget(help);
    content()->addLayout(vocabulary);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, this);
    save_ = new NembitButton(existing_ ? QStringLiteral("Save") : QStringLiteral("Create"),
                             {NembitButtonStyle::Kind::primary, true}, this);
    buttons->addWidget(cancel);
    buttons->addWidget(save_);
    content()->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(save_, &QAbstractButton::clicked, this, [this] { save(); });
    connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { save(); });
    // Comes last because it needs `save_`, `name_` and all the swatches; it disables the button of
    // a new client, whose name is still empty.
    refresh();
}

// Splits at commas and line breaks and drops pieces that are empty once trimmed: "Acme, Bo,,\nCy"
// gives Acme, Bo and Cy. Duplicates and order are kept. Going byte by byte cannot cut a character,
// since in UTF-8 neither separator occurs inside a longer one.
std::vector<std::string> ClientFolderEditor::parseVocabulary(const std::string& text) {
    std::vector<std::string> words;
    std::string piece;
    auto flush = [&] {
        std::string word = text::trimmed(piece);
        if (!word.empty()) words.push_back(std::move(word));
        piece.clear();
    };
    for (const char c : text) {
        if (c == ',' || c == '\n') flush();
        else piece += c;
    }
    // The last word has no separator after it, so it is still in `piece` here.
    flush();
    return words;
}

bool ClientFolderEditor::canSave() const { return !text::trimmed(name_->text().toStdString()).empty(); }

void ClientFolderEditor::selectColour(const QString& hex) {
    selectedHex_ = hex;
    refresh();
}

// Sets each swatch from `selectedHex_` and not from its own click. A click on the selected swatch
// has just unchecked it, as checkable buttons do, and this checks it again.
void ClientFolderEditor::refresh() {
    save_->setEnabled(canSave());
    for (QAbstractButton* swatch : swatches_)
        swatch->setChecked(static_cast<SwatchButton*>(swatch)->hex() == selectedHex_);
}

// Return in the name field gets here without the button, so the disabled button alone would not
// stop an empty name.
void ClientFolderEditor::save() {
    if (!canSave()) return;
    const auto words = parseVocabulary(vocabulary_->toPlainText().toStdString());
    const std::string name = name_->text().toStdString();
    const std::string notes = notes_->toPlainText().toStdString();
    if (!existing_) {
        // The callback runs only when the store gives a folder back, and before the sheet closes.
        if (const auto created = store_.create(name, selectedHex_.toStdString(), notes, words); created && onCreated_)
            onCreated_(*created);
    } else {
        store_.update(existing_->id, name, selectedHex_.toStdString(), notes, words);
    }
    accept();
}

void ClientFolderEditor::keyPressEvent(QKeyEvent* event) {
    // Return in a text area writes a line; only the name field and the button confirm.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !canSave()) return;
    Sheet::keyPressEvent(event);
}

// ---- Add recordings

namespace {

// CandidateRow declares no Q_OBJECT, so its class name at run time is that of a base class. This
// property is what lets the factory tell its rows from other widgets.
const char* const candidateProperty = "nembitCandidateRow";
QAccessibleInterface* candidateFactory(const QString& className, QObject* object);

// One candidate: a tick box, the title and its date and client.
class CandidateRow : public RowHighlight {
public:
    CandidateRow(std::function<void(const Uuid&)> onClick, QWidget* parent)
        : RowHighlight(parent), onClick_(std::move(onClick)) {
        static std::once_flag installed;
        std::call_once(installed, [] { QAccessible::installFactory(candidateFactory); });
        setProperty(candidateProperty, true);
        setCursor(Qt::PointingHandCursor);
        // Ticked from the keyboard with Space, as a tick box is; Return stays the sheet's own.
        setFocusPolicy(Qt::StrongFocus);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(12);
        box_ = new QLabel(this);
        row->addWidget(box_);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(2);
        title_ = new NembitText(QString(), NembitTypeSpec::body, NembitTheme::ink(), this);
        title_->setSingleLine(true);
        lines->addWidget(title_);
        auto* meta = new QHBoxLayout;
        meta->setSpacing(6);
        date_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), this);
        dot_ = new NembitText(QStringLiteral("\u00B7"), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        client_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), this);
        meta->addWidget(date_);
        meta->addWidget(dot_);
        meta->addWidget(client_);
        meta->addStretch(1);
        lines->addLayout(meta);
        row->addLayout(lines, 1);
    }

    // Shows `recording`; a keystroke moves rows from one recording to another, so only what differs is set.
    void present(const AudioRecordingSession& recording, const QString& date, const std::optional<ClientFolder>& client,
                 bool ticked) {
        // Set first, because a click or Space passes on whatever id the row holds at that moment.
        id_ = recording.id;
        setText(title_, qs(recording.title));
        setAccessibleName(title_->plainText());
        setText(date_, date);
        // Without a client the old text stays in the label, which is hidden below together with
        // its dot.
        if (client) setText(client_, QStringLiteral("in ") + qs(client->name));
        dot_->setVisible(client.has_value());
        client_->setVisible(client.has_value());
        setTicked(ticked);
    }
    const Uuid& recordingId() const { return id_; }

    // `ticked_` is empty until the first call, so that call draws the box even for false, and says
    // nothing to screen readers. Later calls with the same value return at once.
    void setTicked(bool ticked) {
        if (ticked_ == ticked) return;
        const bool wasShown = ticked_.has_value();
        ticked_ = ticked;
        setSelected(ticked);
        box_->setPixmap(NembitSymbol::pixmap(ticked ? QStringLiteral("checkmark.square") : QStringLiteral("square"),
                                             ticked ? NembitTheme::ink() : NembitTheme::inkSecondary(), 20,
                                             devicePixelRatioF()));
        if (wasShown && QAccessible::isActive()) {
            QAccessible::State changed;
            // In this event the flags name what changed, not the new value, so `checked` is set
            // for an untick too. The reader then gets the value from CandidateAccessible::state().
            changed.checked = true;
            QAccessibleStateChangeEvent event(this, changed);
            QAccessible::updateAccessibility(&event);
        }
    }
    bool isTicked() const { return ticked_.value_or(false); }
    // The row does not tick itself: the callback reaches AddRecordingsSheet::toggle(), which
    // changes `chosen_` and then calls setTicked(). That keeps the set and the box in agreement.
    void toggle() {
        if (onClick_) onClick_(id_);
    }

protected:
    // Counts on release and only inside the row, so dragging off before letting go cancels the
    // click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (rect().contains(event->position().toPoint()) && onClick_) onClick_(id_);
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() != Qt::Key_Space) return RowHighlight::keyPressEvent(event);
        // A held Space repeats; the repeats are swallowed, or the tick would flip back and forth.
        if (!event->isAutoRepeat()) toggle();
    }

private:
    static void setText(NembitText* view, const QString& text) {
        if (view->plainText() != text) view->setPlainText(text);
    }

    Uuid id_;
    QLabel* box_;
    NembitText* title_;
    NembitText* date_;
    NembitText* dot_;
    NembitText* client_;
    std::optional<bool> ticked_;
    std::function<void(const Uuid&)> onClick_;
};

// A candidate as a screen reader meets it: a tick box named by the recording's title, ticked or not,
// that its toggle action ticks as Space does.
class CandidateAccessible : public QAccessibleWidget {
public:
    explicit CandidateAccessible(CandidateRow* row) : QAccessibleWidget(row, QAccessible::CheckBox) {}

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = row()->isTicked();
        return s;
    }
    QStringList actionNames() const override { return {toggleAction()}; }
    // Press is taken as a toggle as well, though only toggle is listed.
    void doAction(const QString& action) override {
        if (action == toggleAction() || action == pressAction()) row()->toggle();
    }

private:
    CandidateRow* row() const { return static_cast<CandidateRow*>(widget()); }
};

// The cast rests on the property alone, so no widget of another class may set it.
QAccessibleInterface* candidateFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType() && object->property(candidateProperty).toBool())
        return new CandidateAccessible(static_cast<CandidateRow*>(object));
    return nullptr;
}

// Rows are shown a page at a time, as the list is scrolled towards its end.
constexpr int kRowsPerPage = 12;

} // namespace

// The title reads `folder.name` before `folder` is moved into `folder_`, as a base class is
// initialised ahead of the members. The index starts empty and is filled by libraryChanged() at
// the end.
AddRecordingsSheet::AddRecordingsSheet(ClientFolder folder, RecordingStore& store, ClientFolderStore& folders,
                                             QWidget* parent)
    : Sheet(QStringLiteral("Add to ") + qs(folder.name),
               QStringLiteral("Choose the recordings to file under this client. A recording already in another client "
                              "moves here."),
               520, parent),
      folder_(std::move(folder)), store_(store), folders_(folders), index_(std::make_unique<NotesSearchIndex>()) {
    setObjectName(QStringLiteral("AddRecordingsSheet"));
    searchField_ = new NembitSearchField(QStringLiteral("Search recordings"), QString(), this);
    content()->addWidget(searchField_);
    connect(searchField_, &NembitSearchField::textChanged, this, [this](const QString& text) { setSearch(text); });

    listBox_ = new QScrollArea(this);
    auto* scroll = static_cast<QScrollArea*>(listBox_);
    scroll->setFixedHeight(280);
    // The area itself is skipped by Tab, so the focus goes to the rows.
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    list_ = new QWidget;
    auto* column = new QVBoxLayout(list_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);
    scroll->setWidget(list_);
    // Must follow setWidget(), which turns the background filling on.
    list_->setAutoFillBackground(false);
    content()->addWidget(scroll);
    // Scrolling changes the value, and newly laid out rows change the range. Listening to both
    // lets each batch of rows lead to the next until enough of them lie below the view.
    auto fill = [this] { fillViewport(); };
    connect(scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, fill);
    connect(scroll->verticalScrollBar(), &QScrollBar::rangeChanged, this, fill);
    empty_ = new NembitText(QString(), NembitTypeSpec::body, NembitTheme::inkSecondary(), this);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setMinimumHeight(120);
    content()->addWidget(empty_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    count_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), this);
    buttons->addWidget(count_);
    buttons->addStretch(1);
    auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, this);
    add_ = new NembitButton(QString(), {NembitButtonStyle::Kind::primary, true}, this);
    buttons->addWidget(cancel);
    buttons->addWidget(add_);
    content()->addLayout(buttons);
    connect(cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(add_, &QAbstractButton::clicked, this, [this] { addChosen(); });
    changed_ = store_.recordingsChanged.connect([this] { libraryChanged(); });
    // Fills the sheet for the first time; it touches the list, the empty text, the count and the
    // button, so all of them must exist by now.
    libraryChanged();
}

// Defined here because the unique_ptr needs the complete NotesSearchIndex to delete it.
AddRecordingsSheet::~AddRecordingsSheet() = default;

void AddRecordingsSheet::libraryChanged() {
    // The texts are folded and the order worked out once per change of the library, so a keystroke only scans.
    const auto& recordings = store_.recordings();
    index_->refresh(recordings);
    // Holds positions in the store's list, not ids, so it is valid only until that list changes.
    // Recordings with equal times keep the library's order, as the sort is stable.
    newestFirst_.resize(recordings.size());
    for (std::size_t i = 0; i < newestFirst_.size(); ++i) newestFirst_[i] = i;
    std::stable_sort(newestFirst_.begin(), newestFirst_.end(), [&](std::size_t a, std::size_t b) {
        return recordings[a].createdAt.secondsSinceReferenceDate > recordings[b].createdAt.secondsSinceReferenceDate;
    });
    // What the rows show may have changed: each shows its place's recording again.
    shown_.clear();
    // Ticks are not cleared: `chosen_` survives a change of the library.
    dateTexts_.clear();
    refresh();
}

// `hits` and `newestFirst_` both count by the recording's place in the store, so libraryChanged()
// must have run since the last change. Recordings already in this folder are left out; those of
// other clients are offered.
std::vector<Uuid> AddRecordingsSheet::candidates() const {
    const auto& recordings = store_.recordings();
    const std::vector<bool> hits = index_->matching(search_.toStdString());
    std::vector<Uuid> ids;
    for (const std::size_t i : newestFirst_)
        if (i < hits.size() && hits[i] && recordings[i].clientFolderId != folder_.id) ids.push_back(recordings[i].id);
    return ids;
}

// Serves the field's own signal and direct calls alike. The text is written back only when it
// differs, so a call that came from the field does not set it again.
void AddRecordingsSheet::setSearch(const QString& text) {
    search_ = text;
    if (searchField_->text() != text) searchField_->setText(text);
    refresh();
}

void AddRecordingsSheet::toggle(const Uuid& id) {
    // erase() returns how many ids it removed: 1 means the recording was ticked and now is not, 0
    // means it has to be added.
    const bool ticked = !chosen_.erase(id);
    if (ticked) chosen_.insert(id);
    for (RowHighlight* row : rows_) {
        auto* candidate = static_cast<CandidateRow*>(row);
        // A hidden row waiting for reuse still holds its last id, so hidden ones are passed over;
        // present() sets their tick when they are used again. isVisibleTo() also works while the
        // sheet itself is not on screen.
        if (candidate->isVisibleTo(list_) && candidate->recordingId() == id) candidate->setTicked(ticked);
    }
    refreshCount();
}

// Files every ticked recording, including those that the current search hides. If filing one sets
// off libraryChanged(), the loop still holds, because nothing on that path alters `chosen_`.
void AddRecordingsSheet::addChosen() {
    for (const Uuid& id : chosen_) store_.setClientFolder(id, folder_.id);
    accept();
}

void AddRecordingsSheet::keyPressEvent(QKeyEvent* event) {
    // Return adds once something is ticked; Escape closes as the dialog does.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (!chosen_.empty()) addChosen();
        // With nothing ticked, Return ends here and does not reach the sheet's own handling.
        return;
    }
    Sheet::keyPressEvent(event);
}

QString AddRecordingsSheet::countText() const { return count_->plainText(); }

QString AddRecordingsSheet::emptyText() const { return empty_->isVisibleTo(this) ? empty_->plainText() : QString(); }

// Rows past `built_` are hidden spares, kept for a longer list.
QList<RowHighlight*> AddRecordingsSheet::rows() const {
    QList<RowHighlight*> out;
    for (std::size_t i = 0; i < built_; ++i) out.append(rows_[i]);
    return out;
}

// Keeps the rows whose leading ids are unchanged and presents only the rest. Say 24 rows are built
// and a new search offers 20 ids, the first 5 as before: `same` is 5 and `wanted` is 12, so rows 5
// to 11 are presented anew and rows 12 to 23 hidden. If all 24 still lead the new list, none is
// touched.
void AddRecordingsSheet::refresh() {
    std::vector<Uuid> offered = candidates();
    // The rows that lead both lists show what they showed; the rest show the new candidates, or are hidden.
    std::size_t same = 0;
    // `shown_` is empty after a library change, which makes this 0 and so has every wanted row
    // presented again.
    const std::size_t kept = std::min(built_, shown_.size());
    while (same < kept && same < offered.size() && shown_[same] == offered[same]) ++same;
    const std::size_t wanted = std::min(offered.size(), std::max(same, std::size_t(kRowsPerPage)));
    shown_ = std::move(offered);
    const std::size_t before = built_;
    // Steps back to the end of the common part, since showRows() continues from `built_`.
    built_ = same;
    showRows(wanted);
    for (std::size_t i = built_; i < before && i < rows_.size(); ++i) rows_[i]->hide();
    // A list that starts differently is read from the top; one with the same start keeps its
    // scroll position.
    if (same == 0) static_cast<QScrollArea*>(listBox_)->verticalScrollBar()->setValue(0);
    const bool none = shown_.empty();
    const QString emptyText = search_.isEmpty() ? QStringLiteral("All recordings are already filed under this client.")
                                                : QStringLiteral("Nothing matches that.");
    // Texts are set only when they change: each setting restyles and lays out the sheet again.
    if (empty_->plainText() != emptyText) empty_->setPlainText(emptyText);
    // True when either widget disagrees with `none`, so the sheet is resized only on a switch
    // between list and empty text.
    if (listBox_->isVisibleTo(this) == none || empty_->isVisibleTo(this) != none) {
        listBox_->setVisible(!none);
        empty_->setVisible(none);
        adjustSize();
    }
    refreshCount();
}

void AddRecordingsSheet::refreshCount() {
    const QString count = QString::number(chosen_.size()) + QStringLiteral(" chosen");
    if (count_->plainText() != count) count_->setPlainText(count);
    add_->setText(chosen_.size() == 1 ? QStringLiteral("Add recording") : QStringLiteral("Add recordings"));
    add_->setEnabled(!chosen_.empty());
}

// `count` is the total wanted, not the number to add; rows below `built_` are left alone.
void AddRecordingsSheet::showRows(std::size_t count) {
    auto* column = static_cast<QVBoxLayout*>(list_->layout());
    for (; built_ < count && built_ < shown_.size(); ++built_) {
        // A new widget is made only when no spare is left. New rows go to the end of both `rows_`
        // and the layout, so the two share one order.
        if (built_ == rows_.size()) {
            rows_.push_back(new CandidateRow([this](const Uuid& id) { toggle(id); }, list_));
            column->addWidget(rows_.back());
        }
        auto* row = static_cast<CandidateRow*>(rows_[built_]);
        const AudioRecordingSession* recording = store_.recording(shown_[built_]);
        // The place still counts as built, hidden, so that later rows stay in line with their ids
        // in `shown_`.
        if (!recording) {
            row->hide();
            continue;
        }
        // Dates are written once per recording: formatting one is dear next to showing it.
        QString& date = dateTexts_[recording->id];
        if (date.isEmpty()) date = qs(localDateTimeText(recording->createdAt));
        row->present(*recording, date, folders_.folder(recording->clientFolderId), chosen_.count(recording->id) > 0);
        row->show();
    }
}

void AddRecordingsSheet::fillViewport() {
    // More rows are made while the end of what is built is within a page of the view.
    auto* bar = static_cast<QScrollArea*>(listBox_)->verticalScrollBar();
    // `maximum` less `value` is what lies below the view, so rows are added while that is at most
    // two page steps. At the top with a page step of 280, a maximum of 320 adds 12 more, while 920
    // adds none.
    if (built_ < shown_.size() && bar->value() + 2 * bar->pageStep() >= bar->maximum())
        showRows(built_ + kRowsPerPage);
}

} // namespace nembit
