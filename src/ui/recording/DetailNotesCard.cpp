/*
 * Shows one recording's typed notes and photo thumbnails and writes edits back to the store.
 * recording_ is the session last handed to the card; its notes are the baseline that tells whether
 * the draft holds unsaved text. A write fetches the store's own session, changes one field in a
 * copy and passes that to update(), so stale values held here do not overwrite the rest. Typing
 * runs from draftChanged through a timer to saveNotes, and flushDraft cuts the wait short. Photos
 * from the dialog, a drop or a paste meet in importPhotos, and new thumbnails appear once
 * present() brings a changed name list.
 */
#include "ui/recording/DetailNotesCard.h"

#include "app/PlatformWording.h"
#include "base/AtomicFile.h"
#include "library/RecordingAttachments.h"
#include "library/RecordingStore.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitFieldModifier.h"
#include "ui/kit/NembitGrowingField.h"
#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/kit/OpenDrafts.h"

#include <QBuffer>
#include <QClipboard>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <system_error>

namespace nembit {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// A local file whose extension names an image type.
bool namesLocalImage(const QUrl& url) {
    if (!url.isLocalFile()) return false;
    // MatchExtension looks at the name alone, so the file is not opened here. A text file named
    // a.png passes this test and is skipped later, when jpegOf cannot decode it.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(url.toLocalFile(), QMimeDatabase::MatchExtension);
    return type.isValid() && type.name().startsWith(QStringLiteral("image/"));
}

// The photo as JPEG bytes, or nothing when the file does not decode as an image.
std::optional<QByteArray> jpegOf(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form answers false for a missing or unreachable path instead of throwing, and
    // it also keeps folders out.
    if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
    QImageReader reader(QString::fromStdString(file.string()));
    // What the bytes are decides, not what the name says.
    reader.setDecideFormatFromContent(true);
    // Turns the pixels the way the file's orientation tag asks. The JPEG written below comes from
    // the pixels alone, so without this a photo taken sideways would be stored sideways.
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // JPEG has no transparency. Painting on white first settles what see-through areas look like,
    // instead of leaving that to the encoder.
    if (image.hasAlphaChannel()) {
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter painter(&flat);
        painter.drawImage(0, 0, image);
        painter.end();
        image = flat;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(DetailNotesCard::kJpegQuality);
    if (!writer.write(image) || bytes.isEmpty()) return std::nullopt;
    return bytes;
}

// The photo cropped to fill a square, with rounded corners and a hairline.
QPixmap thumbnailOf(const QImage& image, int side) {
    // Scaling by expanding makes the shorter edge equal to the side, and the crop then takes the
    // middle of the longer one. A 400 by 200 photo with side 96 becomes 192 by 96, and the crop
    // starts at x = (192 - 96) / 2 = 48.
    const QImage filled = image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const QRect crop((filled.width() - side) / 2, (filled.height() - side) / 2, side, side);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset centres the one-pixel outline on pixel middles. With side 96 the path
    // runs from 0.5 to 95.5, so the line fills the outermost pixels and is not cut off.
    shape.addRoundedRect(QRectF(0.5, 0.5, side - 1, side - 1), 2, 2);
    painter.setClipPath(shape);
    painter.drawImage(QPoint(0, 0), filled, crop);
    // The clip runs along the middle of the outline, so leaving it on would trim the outer half of
    // the hairline.
    painter.setClipping(false);
    painter.setPen(QPen(NembitTheme::rule().current(), 1));
    painter.drawPath(shape);
    return pixmap;
}

} // namespace

// Builds the card from the top down: header, notes field, photo strip, then the line shown when
// there are no photos. store and clock are kept as references and must outlive the card, since
// even the destructor may save through the store.
DetailNotesCard::DetailNotesCard(RecordingStore& store, Clock& clock, const AudioRecordingSession& recording,
                                       std::function<void(Toast)> onToast, QWidget* parent)
    : QWidget(parent), store_(store), clock_(clock), recording_(recording), onToast_(std::move(onToast)) {
    setObjectName(QStringLiteral("notesAndPhotos"));
    setAcceptDrops(true);
    // The default chooser, which setChooseFiles can replace. It blocks until the dialog closes and
    // answers a cancel with an empty list.
    chooseFiles_ = [](QWidget* owner) {
        QFileDialog panel(owner);
        panel.setFileMode(QFileDialog::ExistingFiles);
        panel.setNameFilter(QStringLiteral("Images (*.jpg *.jpeg *.png *.gif *.bmp *.webp *.tif *.tiff *.heic)"));
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
        return panel.exec() == QDialog::Accepted ? panel.selectedFiles() : QStringList();
    };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->addWidget(new NembitSectionLabel(QStringLiteral("Notes and photos"), this));
    header->addStretch(1);
    add_ = new NembitButton(QStringLiteral("Add photo\u2026"), {NembitButtonStyle::Kind::quiet, true}, this);
    add_->setObjectName(QStringLiteral("addPhoto"));
    add_->setSystemImage(QStringLiteral("photo.badge.plus"));
    connect(add_, &QAbstractButton::clicked, this, &DetailNotesCard::addPhotos);
    header->addWidget(add_);
    column->addLayout(header);

    // Two to eight lines tall, then it scrolls.
    field_ = new NembitGrowingField(8, this, 2);
    field_->setObjectName(QStringLiteral("typedNotes"));
    field_->setPlaceholderText(QStringLiteral("Add typed notes, context or follow-ups"));
    field_->setAccessibleName(field_->placeholderText());
    field_->setFrameShape(QFrame::NoFrame);
    // Files dropped on the field go to the card, not into the text as addresses.
    field_->setAcceptDrops(false);
    // The filter sees a paste key before the field does, which lets eventFilter turn pasted files
    // into photos.
    field_->installEventFilter(this);
    NembitFieldModifier::styleField(field_);
    field_->fit();
    // The text is set before textChanged is connected, so loading the saved notes does not count
    // as typing.
    field_->setPlainText(qs(recording_.userNotes.value_or("")));
    connect(field_, &QPlainTextEdit::textChanged, this, &DetailNotesCard::draftChanged);
    auto* padding = new QWidget(this);
    auto* padded = new QVBoxLayout(padding);
    padded->setContentsMargins(0, 12, 0, 12);
    padded->addWidget(field_);
    column->addWidget(new NembitFieldModifier(padding, this));

    // Made without a parent because setWidget below hands it to the scroll area. From then on its
    // parent is the viewport and its grandparent the scroll area, a chain rebuildStrip climbs.
    strip_ = new QWidget;
    auto* stripRow = new QHBoxLayout(strip_);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(8);
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("photoStrip"));
    scroller->setFrameShape(QFrame::NoFrame);
    // The strip is exactly one thumbnail high, so a visible scroll bar would take its room from
    // the photos.
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setWidgetResizable(true);
    scroller->setFixedHeight(kThumbnail);
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->viewport()->setAutoFillBackground(false);
    scroller->setWidget(strip_);
    // The scroll area fills what it holds; the card should show through.
    strip_->setAutoFillBackground(false);
    column->addWidget(scroller);
    empty_ = new NembitText(QStringLiteral("Drop photos here, or add them with Add photo."), NembitTypeSpec::footnote,
                            NembitTheme::inkTertiary(), this);
    empty_->setObjectName(QStringLiteral("noPhotos"));
    column->addWidget(empty_);
    rebuildStrip();
    // A quit comes before the pause after the last key would have saved the notes.
    OpenDrafts::add(this, [this] { flushDraft(); });
}

// The field is a child widget and is deleted only later, by the QWidget destructor, so the draft
// can still be read here.
DetailNotesCard::~DetailNotesCard() {
    // Text typed just before the screen closed is kept.
    flushDraft();
}

QString DetailNotesCard::draft() const { return field_->toPlainText(); }

// Missing notes and empty notes both read as an empty string, so an untouched blank field never
// counts as a change.
std::string DetailNotesCard::savedNotes() const { return recording_.userNotes.value_or(""); }

std::filesystem::path DetailNotesCard::folder() const { return RecordingAttachments::directory(store_.paths()); }

// Takes over a newer copy of the session without losing what the user is typing. With "A" saved
// and "A" in the field, an incoming "B" replaces the text. With "A" saved and "Ax" in the field,
// the draft stays and its pending save still runs. A different recording replaces the draft in
// either case.
void DetailNotesCard::present(const AudioRecordingSession& recording) {
    const bool another = recording.id != recording_.id;
    // Notes changed elsewhere show up unless the user is typing over them.
    const bool untouched = draft().toStdString() == savedNotes();
    recording_ = recording;
    // savedNotes() now reads the new baseline, while untouched was worked out against the old one;
    // swapping those steps would break the test. Text that already matches is not set again,
    // because setPlainText would reset the cursor and the undo history.
    if (another || (untouched && draft().toStdString() != savedNotes())) {
        pendingSave_.cancel();
        // setPlainText emits textChanged, and the flag makes draftChanged ignore it, so text
        // coming from the store does not start a save.
        settingDraft_ = true;
        field_->setPlainText(qs(recording_.userNotes.value_or("")));
        settingDraft_ = false;
    }
    // Each rebuild decodes the photos from disk again, so an unchanged list of names leaves the
    // strip as it is.
    if (shownNames_ != recording_.attachmentFileNames) rebuildStrip();
}

// Each edit cancels the pending save and starts the wait afresh, so a burst of keys ends in one
// save after the last of them. Typing back to the saved text leaves no save pending.
void DetailNotesCard::draftChanged() {
    if (settingDraft_) return;
    pendingSave_.cancel();
    if (draft().toStdString() == savedNotes()) return;
    pendingSave_ = clock_.after(Clock::Duration(kNotesSaveDelay), [this] { saveNotes(draft()); });
}

// Saves at once when the card hides, is destroyed or the application quits. These can follow one
// another: after a successful save the draft equals the baseline, so a further call writes
// nothing.
void DetailNotesCard::flushDraft() {
    pendingSave_.cancel();
    if (draft().toStdString() != savedNotes()) saveNotes(draft());
}

// Stores the text as typed, spaces included, and turns an empty text into no notes at all. When
// the store no longer has the recording, nothing is written and the baseline stays as it was.
void DetailNotesCard::saveNotes(const QString& text) {
    pendingSave_.cancel();
    const AudioRecordingSession* held = store_.recording(recording_.id);
    if (!held) return;
    AudioRecordingSession copy = *held;
    const std::string typed = text.toStdString();
    copy.userNotes = typed.empty() ? std::nullopt : std::optional<std::string>(typed);
    // What the card compares against is what it just saved.
    recording_.userNotes = copy.userNotes;
    // The baseline is set before this call, so if the update leads straight back into present(),
    // draft and saved notes already agree.
    store_.update(copy);
}

void DetailNotesCard::addPhotos() {
    if (!chooseFiles_) return;
    const QStringList chosen = chooseFiles_(this);
    // A cancelled dialog ends quietly. An empty list passed on to importPhotos would show the
    // failure message.
    if (chosen.isEmpty()) return;
    std::vector<std::filesystem::path> files;
    for (const QString& path : chosen) files.emplace_back(path.toStdString());
    importPhotos(files);
}

// Other files in a mixed drop are passed over: of one PNG and one PDF only the PNG is imported,
// and the answer is still true. The result says that something was kept, not that its import
// worked.
bool DetailNotesCard::acceptDrop(const QList<QUrl>& urls) {
    std::vector<std::filesystem::path> kept;
    for (const QUrl& url : urls)
        if (namesLocalImage(url)) kept.emplace_back(url.toLocalFile().toStdString());
    if (kept.empty()) return false;
    importPhotos(kept);
    return true;
}

// Turns each source file into a new JPEG in the attachments folder, then adds the new names to the
// session in one update. Files that fail to decode or to be written are skipped and the rest go
// on: three files with one unreadable give "Added 2 photos."
void DetailNotesCard::importPhotos(const std::vector<std::filesystem::path>& files) {
    const std::filesystem::path dir = folder();
    try {
        createPrivateFolders(dir);
    } catch (const std::exception&) {
        // The writes below fail and say so.
    }
    std::vector<std::string> added;
    for (const std::filesystem::path& file : files) {
        const std::optional<QByteArray> jpeg = jpegOf(file);
        if (!jpeg) continue;
        // The source file's own name is not passed on, so the stored name does not reveal or
        // depend on it.
        const std::string name = RecordingAttachments::newFileName(clock_.now());
        try {
            // The length goes along with the pointer because JPEG data contains zero bytes, at
            // which a plain C string would end.
            writeFileAtomically(dir / name, std::string_view(jpeg->constData(), std::size_t(jpeg->size())));
        } catch (const std::exception&) {
            continue;
        }
        // Reached only after the write succeeded, so the session is not given the name of a photo
        // that was not stored.
        added.push_back(name);
    }
    // Looked up after the slow decoding and writing, so the copy starts from the session as the
    // store has it now.
    const AudioRecordingSession* held = store_.recording(recording_.id);
    if (!added.empty() && held) {
        AudioRecordingSession copy = *held;
        std::vector<std::string> names = copy.attachmentFileNames.value_or(std::vector<std::string>{});
        names.insert(names.end(), added.begin(), added.end());
        copy.attachmentFileNames = std::move(names);
        // recording_ is left alone here. The difference between its names and the updated
        // session's is what makes present() rebuild the strip.
        store_.update(copy);
        if (onToast_)
            onToast_(Toast{added.size() == 1 ? std::string("Added the photo.")
                                             : "Added " + std::to_string(added.size()) + " photos.",
                           Toast::Kind::success});
        return;
    }
    // Comes here when not one file was added, or when the store no longer has the recording. The
    // wording follows the number of files asked for.
    if (onToast_)
        onToast_(Toast{std::string("Could not add ") + (files.size() == 1 ? "that image" : "those images") + ".",
                       Toast::Kind::failure});
}

// Only asks; the deletion happens in removePhoto when the user confirms. removing_ holds the name
// while the question is open.
void DetailNotesCard::askToRemovePhoto(const std::string& fileName) {
    removing_ = fileName;
    if (alert_) alert_->deleteLater();
    // The name travels with the button: the box clears `removing_` as it closes.
    alert_ = NembitAlert::confirmDestructive(
        this, QStringLiteral("Remove this photo?"),
        QStringLiteral("The photo is deleted from this ") + qs(PlatformWording::deviceName) +
            QStringLiteral(". It cannot be undone."),
        QStringLiteral("Remove"), [this, fileName] { removePhoto(fileName); },
        [this] {
            removing_.reset();
            // alert_ is a plain pointer. Clearing it as the box closes keeps a later question from
            // calling deleteLater on a box that is already gone.
            alert_ = nullptr;
        });
    alert_->setObjectName(QStringLiteral("removePhotoAlert"));
}

// Takes the name out of the session first and deletes the file second, so the stored session does
// not point at a file that has just been deleted. If the recording is gone from the store, the
// file is left alone too.
void DetailNotesCard::removePhoto(const std::string& fileName) {
    const AudioRecordingSession* held = store_.recording(recording_.id);
    if (!held) return;
    AudioRecordingSession copy = *held;
    if (copy.attachmentFileNames) {
        std::erase(*copy.attachmentFileNames, fileName);
        // The last photo's removal turns the list into no list, so this path does not leave an
        // empty one behind.
        if (copy.attachmentFileNames->empty()) copy.attachmentFileNames.reset();
    }
    store_.update(copy);
    if (const auto file = RecordingAttachments::fileURL(fileName, store_.paths())) {
        std::error_code ec;
        // The error_code form does not throw, so a file that is already gone does not break off
        // the removal.
        std::filesystem::remove(*file, ec);
    }
    if (onToast_) onToast_(Toast{"Removed the photo.", Toast::Kind::success});
}

void DetailNotesCard::openPhoto(const std::filesystem::path& file) {
    // fromLocalFile keeps characters such as # in a file name as part of the path, where parsing
    // the text as an address would cut it there.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

void DetailNotesCard::showInFileManager(const std::filesystem::path& file) {
    // The desktop opens the folder; selecting the file in it is up to the file manager.
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file.parent_path().string())));
}

// Returns an empty menu when the name gives no path. The actions hold copies of the path and name,
// as they run after this method has returned.
QMenu* DetailNotesCard::thumbnailMenu(const std::string& fileName, QWidget* parent) {
    auto* menu = new QMenu(parent);
    const auto file = RecordingAttachments::fileURL(fileName, store_.paths());
    if (!file) return menu;
    const std::filesystem::path path = *file;
    menu->addAction(QStringLiteral("Open"), this, [this, path] { openPhoto(path); });
    menu->addAction(QStringLiteral("Show in ") + qs(PlatformWording::fileManager), this,
                    [this, path] { showInFileManager(path); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove photo\u2026"), this, [this, fileName] { askToRemovePhoto(fileName); });
    return menu;
}

// Replaces the whole strip from recording_, keeping the order of its names. shownNames_ records
// the full list, including names that yield no thumbnail, so those are not tried again until the
// list changes.
void DetailNotesCard::rebuildStrip() {
    shownNames_ = recording_.attachmentFileNames;
    // Deletion waits for the event loop because the rebuild may be running inside a signal from
    // one of these buttons.
    for (QToolButton* button : thumbnails_) button->deleteLater();
    thumbnails_.clear();
    // takeAt hands over the layout item, not the widget. The loop below therefore frees the items
    // and the old stretch, while the buttons go by the deleteLater above.
    auto* row = static_cast<QHBoxLayout*>(strip_->layout());
    while (QLayoutItem* item = row->takeAt(0)) delete item;
    const bool hasPhotos = recording_.attachmentFileNames && !recording_.attachmentFileNames->empty();
    // Climbs from the strip to the viewport to the scroll area, so the whole strip gives up its
    // height when there are no photos.
    strip_->parentWidget()->parentWidget()->setVisible(hasPhotos);
    empty_->setVisible(!hasPhotos);
    if (!hasPhotos) return;
    for (const std::string& name : *recording_.attachmentFileNames) {
        const auto file = RecordingAttachments::fileURL(name, store_.paths());
        if (!file) continue;
        // A missing or unreadable file takes no room.
        const QImage image(QString::fromStdString(file->string()));
        if (image.isNull()) continue;
        auto* button = new QToolButton(strip_);
        button->setObjectName(QString::fromStdString(name));
        button->setAutoRaise(true);
        button->setFixedSize(kThumbnail, kThumbnail);
        button->setIconSize(QSize(kThumbnail, kThumbnail));
        button->setIcon(QIcon(thumbnailOf(image, kThumbnail)));
        button->setToolTip(QStringLiteral("Open in ") + qs(PlatformWording::defaultViewer));
        button->setCursor(Qt::PointingHandCursor);
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        const std::filesystem::path path = *file;
        connect(button, &QToolButton::clicked, this, [this, path] { openPhoto(path); });
        connect(button, &QWidget::customContextMenuRequested, this, [this, button, name](const QPoint& at) {
            QMenu* menu = thumbnailMenu(name, button);
            // popup returns at once and the menu stays open after this handler ends, so it has to
            // delete itself when it closes.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(button->mapToGlobal(at));
        });
        row->addWidget(button);
        thumbnails_.push_back(button);
    }
    // Takes up the spare width so that a few photos sit together at the left.
    row->addStretch(1);
}

void DetailNotesCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    NembitPainting::box(painter, rect(), NembitPainting::panelRadius, NembitTheme::surface(), NembitTheme::rule(), 1);
    if (isDropTarget_) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(NembitTheme::ink().current(), 1.5));
        // The inset is half the 1.5 pen width, which keeps the whole outline inside the widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), NembitPainting::panelRadius,
                                NembitPainting::panelRadius);
    }
}

void DetailNotesCard::hideEvent(QHideEvent* event) {
    flushDraft();
    QWidget::hideEvent(event);
}

// Only the presence of addresses is checked here; acceptDrop sorts out the images later. Without
// accepting the drag, Qt would not deliver the drop.
void DetailNotesCard::dragEnterEvent(QDragEnterEvent* event) {
    if (!event->mimeData()->hasUrls()) return event->ignore();
    isDropTarget_ = true;
    update();
    event->acceptProposedAction();
}

void DetailNotesCard::dragLeaveEvent(QDragLeaveEvent* event) {
    isDropTarget_ = false;
    update();
    QWidget::dragLeaveEvent(event);
}

// Qt sends no leave event after a drop, so the highlight has to be cleared here as well.
void DetailNotesCard::dropEvent(QDropEvent* event) {
    isDropTarget_ = false;
    update();
    if (event->mimeData()->hasUrls() && acceptDrop(event->mimeData()->urls())) event->acceptProposedAction();
    else event->ignore();
}

bool DetailNotesCard::eventFilter(QObject* watched, QEvent* event) {
    // Pasting files into the notes field adds them as photos, as a drop does;
    // pasted text goes into the notes as usual.
    if (watched == field_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->matches(QKeySequence::Paste)) {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        if (data && data->hasUrls()) {
            acceptDrop(data->urls());
            // Stops the key here; otherwise the field would handle the same paste too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace nembit
