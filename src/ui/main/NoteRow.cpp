/*
 * Lays out one recording as a wide open button holding the tile, title, second line and marks,
 * with the star and preview buttons beside it. The constructor builds the fixed pieces and ends in
 * setRecording, which fills in whatever depends on the recording and can be called again with
 * another one. The stage, client and mark widgets are made on first need and afterwards only shown
 * or hidden, so a reused row can hold hidden widgets from an earlier recording. Clicks go out
 * through the stored actions; the row itself changes its look when setRecording is next called.
 */
#include "ui/main/NoteRow.h"

#include "ui/kit/NembitPainting.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace nembit {

namespace {

// The small note glyph at the start of a row.
class NoteTile : public QWidget {
public:
    // Clear to the mouse, so a press on the tile lands on the open button behind it.
    explicit NoteTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(28, 34);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        NembitPainting::box(painter, QRectF(rect()), 2, NembitTheme::surface(), NembitTheme::rule(), 1);
        // At the fixed width of 28 the first two bars are 28 - 10 = 18 wide; the third is 14, like
        // the short last line of a paragraph.
        painter.fillRect(QRectF(5, 5, width() - 10, 2), QColor(NembitTheme::inkSecondary()));
        painter.fillRect(QRectF(5, 11, width() - 10, 1.5), QColor(NembitTheme::rule()));
        painter.fillRect(QRectF(5, 16.5, 14, 1.5), QColor(NembitTheme::rule()));
    }
};

// The open button: a flat, whole-area hit target around the row's content.
class FlatButton : public QAbstractButton {
public:
    explicit FlatButton(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }

protected:
    // QAbstractButton leaves paintEvent pure virtual, so an override is needed even to draw
    // nothing. The child widgets paint what is seen.
    void paintEvent(QPaintEvent*) override {}
};

// Unlike the text pieces, a mark stays open to the mouse, because a widget that is transparent for
// mouse events gets no tooltip. A plain QLabel ignores the press, so a click on it still passes up
// to the open button.
QLabel* mark(const QString& symbol, const QString& tooltip, const QString& label, QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setPixmap(cachedSymbol(symbol, NembitTheme::inkTertiary(), 16, parent->devicePixelRatioF()));
    view->setToolTip(tooltip);
    view->setAccessibleName(label);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return view;
}

} // namespace

// The order matters: open_ must exist before the first call to text(), which uses it as parent,
// and setRecording must come last, since it writes to the title, the times, the star and the
// preview button without null checks.
NoteRow::NoteRow(const AudioRecordingSession& recording, const Inputs& inputs, Actions actions, QWidget* parent)
    : RowHighlight(parent), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    // The extra pixel at the bottom keeps the row's last line free for the rule drawn in
    // paintEvent.
    row->setContentsMargins(8, 12, 8, 12 + 1);
    row->setSpacing(12);

    open_ = new FlatButton(this);
    // A button keeps its full width by default; this one gives way, eliding the title first.
    open_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    content_ = new QHBoxLayout(open_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(12);
    content_->addWidget(new NoteTile(open_));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    title_ = text(NembitTypeSpec::title3, NembitTheme::ink());
    lines->addWidget(title_);
    // The meta line; the client and the stage are made when a recording first has them.
    second_ = new QHBoxLayout;
    time_ = text(NembitTypeSpec::mono, NembitTheme::inkSecondary());
    length_ = text(NembitTypeSpec::mono, NembitTheme::inkSecondary());
    // A narrow row shortens the title and the names, never the time or the length.
    for (NembitText* measured : {time_, length_}) measured->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    source_ = text(NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    second_->addWidget(time_);
    second_->addWidget(dot());
    second_->addWidget(length_);
    second_->addWidget(dot());
    second_->addWidget(source_);
    // Takes the spare width so the pieces stay to the left. Its layout item has no widget, which
    // the loops over second_ have to allow for.
    second_->addStretch(1);
    lines->addLayout(second_);
    content_->addLayout(lines, 1);
    content_->addSpacing(8);
    row->addWidget(open_, 1);
    // id_ is read at the moment of the click rather than captured, so one connection serves
    // whichever recording the row shows by then. An empty action is skipped.
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onOpen) actions_.onOpen(id_);
    });

    star_ = new IconButton(QStringLiteral("star"), QStringLiteral("Star"), {32, 32}, this);
    row->addWidget(star_);
    connect(star_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onToggleStar) actions_.onToggleStar(id_);
    });
    play_ = new IconButton(QStringLiteral("play.fill"), QStringLiteral("Play preview"), {28, 28}, this);
    play_->setOutlined(true);
    row->addWidget(play_);
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onTogglePlay) actions_.onTogglePlay(id_);
    });
    setRecording(recording, inputs);
}

NembitText* NoteRow::text(const NembitTypeSpec& spec, const NembitDynamicColour& colour) {
    // Made empty and single-line before it gets its text: the text never takes the wrapping form.
    auto* piece = new NembitText(QString(), spec, colour, open_);
    piece->setSingleLine(true);
    piece->setAttribute(Qt::WA_TransparentForMouseEvents);
    return piece;
}

NembitText* NoteRow::dot() {
    NembitText* piece = text(NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    piece->setPlainText(QStringLiteral("\u00B7"));
    piece->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    return piece;
}

// Optional pieces take two steps: make the widget if it is needed and missing, then set its
// visibility even if it was made long ago. The second step is what hides a stage, client or mark
// left from the recording shown before.
void NoteRow::setRecording(const AudioRecordingSession& recording, const Inputs& inputs) {
    id_ = recording.id;
    const QString title = QString::fromStdString(recording.title);
    open_->setAccessibleName(title);
    title_->setPlainText(title);

    const bool staged = inputs.processingStage.has_value();
    // Inserted at 0 and 1, the symbol and the stage stand ahead of the meta pieces. They are made
    // together, so testing stage_ covers the symbol too.
    if (staged && !stage_) {
        stageSymbol_ = new QLabel(open_);
        stage_ = text(NembitTypeSpec::footnote, NembitTheme::inkSecondary());
        second_->insertWidget(0, stageSymbol_);
        second_->insertWidget(1, stage_);
    }
    second_->setSpacing(staged ? 8 : 6);
    if (stage_) {
        stageSymbol_->setVisible(staged);
        stage_->setVisible(staged);
    }
    if (staged) {
        stageSymbol_->setPixmap(cachedSymbol(inputs.isWaitingStage ? QStringLiteral("clock") : QStringLiteral("arrow.clockwise"),
                                             NembitTheme::inkSecondary(), 12, devicePixelRatioF()));
        stage_->setPlainText(*inputs.processingStage);
    }
    // An empty client name counts as no client, so the source is shown instead.
    const bool hasFolder = inputs.folderName && !inputs.folderName->isEmpty();
    if (hasFolder && !folder_) {
        folder_ = text(NembitTypeSpec::footnote, NembitTheme::inkSecondary());
        folderDot_ = dot();
        // Looked up rather than fixed, because time_ moves: it is at 0 in a new row, but at 2 once
        // the stage widgets have been inserted before it.
        const int at = second_->indexOf(time_);
        second_->insertWidget(at, folder_);
        second_->insertWidget(at + 1, folderDot_);
    }
    if (hasFolder) folder_->setPlainText(*inputs.folderName);
    time_->setPlainText(inputs.clockText);
    length_->setPlainText(inputs.durationText);
    source_->setPlainText(QString::fromStdString(recording.sourceDeviceName));
    // With a client the meta line leaves out the source; with a stage it is the stage alone.
    const int sourceDot = second_->indexOf(source_) - 1;
    // The dot before the source has no member of its own and is known by its place. With a client
    // and no stage widgets the order is client 0, dot 1, time 2, dot 3, length 4, dot 5, source 6,
    // so sourceDot is 5; items 5 and 6 are hidden and the line ends at the length. The stage
    // widgets are passed over because their visibility is already set above.
    for (int i = 0; i < second_->count(); ++i) {
        QWidget* piece = second_->itemAt(i)->widget();
        if (!piece || piece == stageSymbol_ || piece == stage_) continue;
        bool shown = !staged;
        if (piece == folder_ || piece == folderDot_) shown = shown && hasFolder;
        if (piece == source_ || i == sourceDot) shown = shown && !hasFolder;
        piece->setVisible(shown);
    }

    if (recording.isSyncedToR2 && !archiveMark_) {
        archiveMark_ = mark(QStringLiteral("checkmark.icloud"), QStringLiteral("In your archive"),
                            QStringLiteral("In your archive"), open_);
        // Keeps the archive mark ahead of the Teams mark whichever is made first. If Teams already
        // sits at 3, the archive mark goes in at 3 and pushes it to 4; otherwise it goes to the
        // end.
        content_->insertWidget(teamsMark_ ? content_->indexOf(teamsMark_) : content_->count(), archiveMark_);
    }
    if (archiveMark_) archiveMark_->setVisible(recording.isSyncedToR2);
    if (recording.isDispatchedToTeams && !teamsMark_) {
        teamsMark_ = mark(QStringLiteral("paperplane"), QStringLiteral("Sent to Microsoft Teams"),
                          QStringLiteral("Sent to Teams"), open_);
        content_->addWidget(teamsMark_);
    }
    if (teamsMark_) teamsMark_->setVisible(recording.isDispatchedToTeams);

    star_->setSystemImage(recording.isStarred ? QStringLiteral("star.fill") : QStringLiteral("star"));
    const QString starLabel = recording.isStarred ? QStringLiteral("Unstar") : QStringLiteral("Star");
    star_->setAccessibleName(starLabel);
    star_->setToolTip(starLabel);
    star_->setInk(recording.isStarred);

    QString symbol = inputs.isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    QString label = inputs.isPlaying ? QStringLiteral("Stop preview") : QStringLiteral("Play preview");
    QString tooltip = inputs.isPlaying ? QStringLiteral("Stop the preview") : QStringLiteral("Play a preview");
    // Downloading wins over playing when both flags are set.
    if (inputs.isDownloading) {
        symbol = QStringLiteral("arrow.clockwise");
        label = QStringLiteral("Downloading audio");
        tooltip = QStringLiteral("Downloading the audio from your archive");
    }
    play_->setSystemImage(symbol);
    play_->setAccessibleName(label);
    play_->setToolTip(tooltip);
}

void NoteRow::paintEvent(QPaintEvent* event) {
    // The highlight is painted first so that it cannot cover the rule.
    RowHighlight::paintEvent(event);
    QPainter(this).fillRect(QRect(0, height() - 1, width(), 1), QColor(NembitTheme::rule()));
}

// Tests isHidden rather than isVisible, so the answer reflects what setRecording chose even while
// the row or its window is not on screen.
QWidget* NoteRow::archiveMark() const { return archiveMark_ && !archiveMark_->isHidden() ? archiveMark_ : nullptr; }

QWidget* NoteRow::teamsMark() const { return teamsMark_ && !teamsMark_->isHidden() ? teamsMark_ : nullptr; }

// Joins the shown text pieces in layout order, dots included. The cast drops the stage symbol, a
// plain QLabel, and the stretch, whose widget is null.
QString NoteRow::secondLine() const {
    QStringList parts;
    for (int i = 0; i < second_->count(); ++i)
        if (const auto* piece = qobject_cast<const NembitText*>(second_->itemAt(i)->widget()); piece && !piece->isHidden())
            parts << piece->plainText();
    return parts.join(QLatin1Char(' '));
}

} // namespace nembit
