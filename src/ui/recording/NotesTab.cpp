/*
 * Draws the Notes tab by building a fresh widget tree for the session whenever it is asked to
 * redraw. present() is the one way in: it stores a copy of the session, drops the old tree, picks
 * either the written notes with their rewrite row or the card that offers to write or transcribe,
 * and places the result above the notes card, which lives as long as the tab. The builders record
 * buttons, section titles and rows as they go, and those pointers hold only until the next redraw.
 * Presses go out through the Actions callbacks, SummaryRewrite or DetailPlayback. Busy states are
 * read while drawing, so a change in them shows after present(), refresh() or the rewrite's
 * busyChanged signal.
 */
#include "ui/recording/NotesTab.h"

#include "base/Clock.h"
#include "base/Text.h"
#include "library/RecordingStore.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitKeyboard.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSheetModifier.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/recording/DetailNotesCard.h"
#include "ui/recording/DetailPlayback.h"
#include "ui/kit/NoteText.h"
#include "ui/recording/PlayerBar.h"
#include "ui/recording/SummaryRewrite.h"

#include <QAbstractButton>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// A plain button around a laid-out label: the whole rectangle is the hit area.
class PlainButton : public QAbstractButton {
public:
    explicit PlainButton(QWidget* parent) : QAbstractButton(parent) {
        setCursor(Qt::PointingHandCursor);
        // Hover tracking makes Qt repaint the button as the pointer enters and leaves. paintEvent
        // tests underMouse(), so without it the fill could appear late or linger.
        setAttribute(Qt::WA_Hover);
    }
    // The size is that of the layout placed inside the button. Until a layout is installed this
    // returns an invalid QSize, so callers add the layout right after construction.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

    // Builds the context menu afresh for each request. When it is empty the event takes the
    // default route, as on the template and copy chips.
    std::function<QMenu*(QWidget*)> menu;

protected:
    // Paints only the hover fill; the child widgets in the layout draw the label themselves. The
    // fill needs the "liftsOnHover" property, which an ordinary chip leaves unset, so it reads as
    // false and nothing is painted.
    void paintEvent(QPaintEvent*) override {
        if (underMouse() && isEnabled() && property("liftsOnHover").toBool()) {
            QPainter painter(this);
            painter.fillRect(rect(), NembitTheme::sunken().current());
        }
    }
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (!menu) return QAbstractButton::contextMenuEvent(event);
        QMenu* shown = menu(this);
        // popup() returns at once, so the menu can't be freed here; it deletes itself when it
        // closes.
        shown->setAttribute(Qt::WA_DeleteOnClose);
        shown->popup(event->globalPos());
    }
};

// Gives content a top margin by wrapping it in a holder. Adding it to the holder's layout also
// makes the holder its parent, so the returned widget owns it.
QWidget* padded(QWidget* content, int top, QWidget* parent) {
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, top, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(content);
    return holder;
}

// A row: a narrow leading mark, then the text.
QWidget* markedRow(QWidget* mark, NoteText* text, const QString& rowText, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(mark, 0, Qt::AlignTop);
    layout->addWidget(text, 1);
    // NotesTab::rows() reads this property back, so a row's text can be had without knowing which
    // widgets it is made of.
    row->setProperty("rowText", rowText);
    return row;
}

// Builds a row led by a 4 by 4 square, placed by hand inside a fixed-width mark so that it lines
// up with the first line of text even when the text wraps.
QWidget* bulletRow(const std::string& text, NoteText::Format format, QWidget* parent) {
    auto* mark = new QWidget(parent);
    mark->setFixedWidth(18);
    auto* square = new QWidget(mark);
    square->setFixedSize(4, 4);
    square->setAutoFillBackground(true);
    QPalette p = square->palette();
    p.setColor(QPalette::Window, NembitTheme::inkTertiary().current());
    square->setPalette(p);
    // The square's foot sits 3 above the first line's baseline.
    auto* note = new NoteText(text, format, NembitTypeSpec::reading, parent);
    const QFontMetrics metrics(note->font());
    const int lineHeight = int(NembitTypeSpec::reading.leading * note->font().pixelSize());
    // Half the spare line height lies above the glyphs, and the ascent leads from there to the
    // baseline. With a line of 24, a font height of 19 and an ascent of 15 this gives 2 + 15 = 17.
    // The square's top is then 17 - 3 - 4 = 10 and its foot is at 14.
    const int baseline = (lineHeight - metrics.height()) / 2 + metrics.ascent();
    square->move(0, std::max(0, baseline - 3 - 4));
    // The mark is top-aligned in the row, so its own top matches the top of the text's first line
    // and the offset above applies directly.
    mark->setFixedHeight(std::max(lineHeight, 8));
    return markedRow(mark, note, note->plainText(), parent);
}

} // namespace

// The rewrite object may be null; the rewrite buttons are then drawn but disabled. The notes card
// has to exist before the first present(), which inserts the drawing above it and passes the
// session on to it.
NotesTab::NotesTab(RecordingStore& store, Clock& clock, DetailPlayback& playback, SummaryRewrite* rewrite,
                         const AudioRecordingSession& session, Actions actions, QWidget* parent)
    : QWidget(parent), store_(store), playback_(playback), rewrite_(rewrite), actions_(std::move(actions)),
      session_(session) {
    setObjectName(QStringLiteral("notesTab"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(16);
    card_ = new DetailNotesCard(store_, clock, session_, actions_.onToast, this);
    column_->addWidget(card_);
    // Height the tab is given beyond its content stays below it.
    column_->addStretch(1);
    if (rewrite_) connect(rewrite_, &SummaryRewrite::busyChanged, this, &NotesTab::refresh);
    present(session_);
}

// A missing transcript and one that trims to nothing both count as none, so a transcript of blanks
// alone leads to the offer to transcribe.
bool NotesTab::hasTranscript(const AudioRecordingSession& session) {
    return !text::trimmed(session.transcriptText.value_or("")).empty();
}

// Both parts are needed. A session with a summary but no transcript goes to the other card, which
// shows that summary as text beside the offer to transcribe.
bool NotesTab::showsWrittenNotes(const AudioRecordingSession& session) {
    return session.summary && !session.summary->empty() && hasTranscript(session);
}

// The stamps are matched exactly, including case: "gemini" gives a line, "Gemini" gives nothing.
// With nothing returned, the drawing leaves the writer line out.
std::optional<QString> NotesTab::writerText(const std::optional<std::string>& writtenBy) {
    if (!writtenBy) return std::nullopt;
    const std::string& who = *writtenBy;
    if (who == "claude") return QStringLiteral("Claude, on your own key");
    if (who == "gemini") return QStringLiteral("Gemini, on your own key");
    if (who == "openai") return QStringLiteral("OpenAI, on your own key");
    if (who == "managed") return QStringLiteral("nembit managed AI");
    if (who == "extract") return QStringLiteral("A short extract, written on the device");
    return std::nullopt;
}

// A callback that was not supplied counts as "not busy", here and in the two checks below.
bool NotesTab::applying() const { return actions_.isApplyingTemplate && actions_.isApplyingTemplate(); }
// Applying a template counts as writing, so it also holds back "Write again" and the rewrites. The
// reverse is not true: plain writing leaves the template chip enabled.
bool NotesTab::writing() const { return applying() || (actions_.isWritingNotes && actions_.isWritingNotes()); }
bool NotesTab::transcribing() const { return actions_.isTranscribing && actions_.isTranscribing(); }

// Draws the last session shown once more, for when only the busy flags have changed. It does not
// ask the store, so a changed session has to come in through present().
void NotesTab::refresh() { present(session_); }

// Takes the old drawing off the screen and forgets every pointer into it. The notes card is not
// part of the drawing and keeps its state.
void NotesTab::clearDrawing() {
    if (drawing_) {
        // Deletion waits for the event loop, because a redraw can be started by a click on a
        // button inside this very drawing, whose handler is still running. Hiding it meanwhile
        // keeps the layout from giving it room beside its successor.
        drawing_->hide();
        drawing_->deleteLater();
    }
    drawing_ = nullptr;
    sheet_ = noNotes_ = nullptr;
    summary_ = nullptr;
    sectionTitles_.clear();
    sectionRows_.clear();
    momentRows_.clear();
    shownWriter_.reset();
    templateChip_ = copyChip_ = nullptr;
    primary_ = transcribeMenu_ = moreDetail_ = shorter_ = writeAgain_ = nullptr;
}

void NotesTab::present(const AudioRecordingSession& session) {
    // The keyboard stays on the control it was on as the notes are drawn again, "Write again" turned "Writing…" too.
    const NembitKeepFocus kept(this);
    // The argument may be session_ itself, as in refresh() and the constructor. From here on only
    // the stored copy is used.
    session_ = session;
    clearDrawing();
    // The new drawing is created before the builders run, since they use drawing_ as the parent of
    // the sheet, the rewrite row and the card.
    drawing_ = new QWidget(this);
    auto* layout = new QVBoxLayout(drawing_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    if (showsWrittenNotes(session_)) {
        layout->addWidget(makeWrittenNotes(session_));
        layout->addWidget(makeRewriteRow(session_));
    } else {
        layout->addWidget(makeNoNotes(session_));
    }
    // Index 0 keeps the drawing above the notes card and the stretch, whatever was there before.
    column_->insertWidget(0, drawing_);
    card_->present(session_);
}

// Frames ready-made rows with a rule and a title, and moves them from their temporary parent to
// the section's body. Each call also records the title and rows, so the order of calls sets the
// order that sectionTitles() reports. Empty content still gives a titled section.
QWidget* NotesTab::makeSection(const QString& title, const std::vector<QWidget*>& content, QWidget* parent) {
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("section:") + title);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 24, 0, 0);
    column->setSpacing(0);
    column->addWidget(new NembitRule(0, section));
    column->addWidget(padded(new NembitSectionLabel(title, section), 12, section));
    auto* body = new QWidget(section);
    auto* rows = new QVBoxLayout(body);
    rows->setContentsMargins(0, 8, 0, 0);
    rows->setSpacing(8);
    for (QWidget* row : content) {
        row->setParent(body);
        rows->addWidget(row);
    }
    column->addWidget(body);
    sectionTitles_.push_back(title);
    sectionRows_.emplace_back(title, content);
    return section;
}

// Sections that share a title have their rows joined in drawing order; an unknown title gives an
// empty list. The row pointers are those of the current drawing.
QStringList NotesTab::rows(const QString& sectionTitle) const {
    QStringList out;
    for (const auto& [title, content] : sectionRows_)
        if (title == sectionTitle)
            for (QWidget* row : content) out.push_back(row->property("rowText").toString());
    return out;
}

// Builds the sheet from top to bottom, leaving out decisions, highlights and key moments when they
// are missing or empty. The content starts without a parent and is handed to the sheet modifier at
// the end.
QWidget* NotesTab::makeWrittenNotes(const AudioRecordingSession& session) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The header row: the label, the template chip and the copy chip.
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(new NembitSectionLabel(QStringLiteral("Summary"), content));
    header->addStretch(1);
    auto* chip = new PlainButton(content);
    chip->setObjectName(QStringLiteral("templateChip"));
    auto* chipRow = new QHBoxLayout(chip);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->setSpacing(4);
    const bool busy = applying();
    if (busy) {
        auto* spinner = new QProgressBar(chip);
        spinner->setObjectName(QStringLiteral("templateProgress"));
        // A range of 0 to 0 makes Qt show an endless busy bar, as no progress figure is known.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(16, 6);
        chipRow->addWidget(spinner);
    }
    // While a template is being applied the tag has no symbol of its own, as the spinner stands in
    // its place.
    chipRow->addWidget(new NembitTag(qs(session.category),
                                     busy ? std::nullopt : std::optional<QString>(QStringLiteral("slider.horizontal.3")),
                                     false, std::nullopt, chip));
    chip->setEnabled(!busy);
    chip->setToolTip(QStringLiteral("Choose the template the notes are written in"));
    chip->setAccessibleName(QStringLiteral("Template, ") + qs(session.category));
    connect(chip, &QAbstractButton::clicked, this, [this] {
        if (actions_.openTemplates) actions_.openTemplates();
    });
    templateChip_ = chip;
    header->addWidget(chip);
    auto* copy = new PlainButton(content);
    copy->setObjectName(QStringLiteral("copyChip"));
    auto* copyRow = new QHBoxLayout(copy);
    copyRow->setContentsMargins(0, 0, 0, 0);
    copyRow->addWidget(new NembitTag(QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), false, std::nullopt, copy));
    copy->setToolTip(QStringLiteral("Copy the summary"));
    copy->setAccessibleName(QStringLiteral("Copy the summary"));
    copy->setEnabled(bool(actions_.copySummary));
    connect(copy, &QAbstractButton::clicked, this, [this] {
        if (actions_.copySummary && actions_.onToast) actions_.onToast(actions_.copySummary());
    });
    copyChip_ = copy;
    header->addWidget(copy);
    column->addLayout(header);

    summary_ = new NoteText(session.summary.value_or(""), NoteText::Format::inlineMarkdown,
                               NembitTypeSpec::reading, content);
    summary_->setObjectName(QStringLiteral("summary"));
    column->addWidget(padded(summary_, 8, content));

    if (session.keyDecisions && !session.keyDecisions->empty()) {
        std::vector<QWidget*> rows;
        int index = 0;
        for (const std::string& decision : *session.keyDecisions) {
            // The number is both the visible mark and part of the row text: a second decision
            // "Ship on Monday" is marked "2." and reads back as "2. Ship on Monday".
            const QString number = QString::number(++index) + QLatin1Char('.');
            auto* mark = new NembitText(number, NembitTypeSpec::mono, NembitTheme::inkTertiary(), content);
            mark->setMinimumWidth(18);
            auto* text = new NoteText(decision, NoteText::Format::plain, NembitTypeSpec::reading, content);
            rows.push_back(markedRow(mark, text, number + QLatin1Char(' ') + text->plainText(), content));
        }
        column->addWidget(makeSection(QStringLiteral("Decisions"), rows, content));
    }
    if (session.templateSections)
        for (const TemplateSection& part : *session.templateSections) {
            std::vector<QWidget*> rows;
            for (const std::string& point : part.points)
                rows.push_back(bulletRow(point, NoteText::Format::inlineMarkdown, content));
            column->addWidget(makeSection(qs(part.title), rows, content));
        }
    if (session.keyPoints && !session.keyPoints->empty()) {
        std::vector<QWidget*> rows;
        for (const std::string& point : *session.keyPoints)
            rows.push_back(bulletRow(point, NoteText::Format::plain, content));
        column->addWidget(makeSection(QStringLiteral("Discussion highlights"), rows, content));
    }
    if (session.highlights && !session.highlights->empty()) {
        std::vector<QWidget*> rows;
        for (const HighlightMoment& moment : *session.highlights) {
            // The same clock text serves the label, the tooltip and the row text, so the three
            // agree.
            const QString clock = PlayerBar::clockText(moment.timestamp);
            auto* row = new PlainButton(content);
            row->setObjectName(QStringLiteral("keyMoment"));
            row->setProperty("liftsOnHover", true);
            row->setMinimumHeight(32);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 0, 0, 0);
            line->setSpacing(12);
            auto* time = new NembitText(clock, NembitTypeSpec::mono, NembitTheme::inkTertiary(), row);
            time->setMinimumWidth(44);
            line->addWidget(time);
            auto* note = new NembitText(qs(moment.note), NembitTypeSpec::reading, NembitTheme::ink(), row);
            line->addWidget(note, 1);
            auto* play = new QLabel(row);
            play->setPixmap(NembitSymbol::pixmap(QStringLiteral("play.fill"), NembitTheme::inkSecondary().current(),
                                                 int(14 * NembitSymbol::smallScale)));
            line->addWidget(play);
            // The labels let mouse events through, so that hover, clicks and the context menu
            // anywhere on the row reach the button beneath.
            for (QWidget* child : {static_cast<QWidget*>(time), static_cast<QWidget*>(note), static_cast<QWidget*>(play)})
                child->setAttribute(Qt::WA_TransparentForMouseEvents);
            row->setToolTip(QStringLiteral("Play from ") + clock);
            row->setAccessibleName(qs(moment.note));
            row->setProperty("rowText", clock + QLatin1Char(' ') + qs(moment.note));
            // The menu and click handlers hold their own copy of the moment. A reference into the
            // session would dangle once present() replaces the stored copy.
            row->menu = [this, moment](QWidget* parent) { return keyMomentMenu(moment, parent); };
            connect(row, &QAbstractButton::clicked, this, [this, moment] { playKeyMoment(moment); });
            momentRows_.push_back(row);
            rows.push_back(row);
        }
        auto* section = makeSection(QStringLiteral("Key moments"), rows, content);
        // Key moments sit flush because each row already has a minimum height and its own hover
        // fill. The rows are known not to be empty here, and makeSection() has given their parent
        // a QVBoxLayout, which the lookup and the cast rely on.
        static_cast<QVBoxLayout*>(rows.front()->parentWidget()->layout())->setSpacing(0);
        column->addWidget(section);
    }
    if (const std::optional<QString> writer = writerText(session.summaryWrittenBy)) {
        auto* line = new QWidget(content);
        line->setObjectName(QStringLiteral("writerLine"));
        auto* stack = new QVBoxLayout(line);
        stack->setContentsMargins(0, 24, 0, 0);
        stack->setSpacing(0);
        stack->addWidget(new NembitRule(0, line));
        stack->addWidget(padded(new NembitText(*writer, NembitTypeSpec::mono, NembitTheme::inkTertiary(), line), 12, line));
        column->addWidget(line);
        // Set only when the line is really drawn; clearDrawing() has emptied it before.
        shownWriter_ = writer;
    }
    sheet_ = new NembitSheetModifier(content, 24, drawing_);
    sheet_->setObjectName(QStringLiteral("notesSheet"));
    return sheet_;
}

// Draws the three buttons that replace existing notes. Whether they are enabled is settled now, so
// a change in the flags needs a redraw to take effect.
QWidget* NotesTab::makeRewriteRow(const AudioRecordingSession& session) {
    auto* row = new QWidget(drawing_);
    row->setObjectName(QStringLiteral("rewriteRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 0);
    line->setSpacing(8);
    // One run at a time on the recording: a rewrite waits for the notes being written, as Write again does.
    const bool canRewrite = rewrite_ && rewrite_->canRewrite() && !rewrite_->isRewriting() && !writing();
    auto rewriteButton = [&](const QString& text, const QString& symbol, SummaryRewrite::Instruction how) {
        auto* button = new NembitButton(text, {NembitButtonStyle::Kind::quiet, true}, row);
        button->setSystemImage(symbol);
        button->setEnabled(canRewrite);
        const Uuid id = session.id;
        // This handler outlives the function, so it copies the instruction and the id where the
        // helper around it captures by reference. If the session has left the store, the lookup
        // gives null and the press does nothing.
        connect(button, &QAbstractButton::clicked, this, [this, how, id] {
            // The press takes the session as it stands now.
            if (const AudioRecordingSession* current = store_.recording(id)) rewrite_->rewrite(how, *current);
        });
        line->addWidget(button);
        return button;
    };
    moreDetail_ = rewriteButton(QStringLiteral("More detail"), QStringLiteral("text.justify.left"),
                                SummaryRewrite::Instruction::moreDetail);
    moreDetail_->setObjectName(QStringLiteral("moreDetail"));
    shorter_ = rewriteButton(QStringLiteral("Shorter"), QStringLiteral("text.alignleft"),
                             SummaryRewrite::Instruction::shorter);
    shorter_->setObjectName(QStringLiteral("shorter"));
    // One reading decides both the label and the enabled state, so "Writing…" is never shown on a
    // button that can be pressed.
    const bool busy = writing();
    writeAgain_ = new NembitButton(busy ? QStringLiteral("Writing\u2026") : QStringLiteral("Write again"),
                                   {NembitButtonStyle::Kind::quiet, true}, row);
    writeAgain_->setObjectName(QStringLiteral("writeAgain"));
    writeAgain_->setKeepsFocusWhileDisabled(true);
    writeAgain_->setSystemImage(QStringLiteral("arrow.triangle.2.circlepath"));
    writeAgain_->setToolTip(QStringLiteral("Write the notes again from the transcript"));
    writeAgain_->setEnabled(!busy && bool(actions_.writeNotesAgain));
    connect(writeAgain_, &QAbstractButton::clicked, this, [this] {
        if (actions_.writeNotesAgain) actions_.writeNotesAgain();
    });
    line->addWidget(writeAgain_);
    line->addStretch(1);
    return row;
}

// Covers two cases with one main button. With a transcript it offers to write the notes and waits
// on writing(); without one it offers to transcribe and waits on transcribing(). A session with a
// transcript and no run under way therefore shows "Write the notes".
QWidget* NotesTab::makeNoNotes(const AudioRecordingSession& session) {
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(new NembitSectionLabel(QStringLiteral("Summary"), content));
    // A summary can be present here when the transcript is missing; it is shown as it stands in
    // place of "No summary yet."
    const bool hasSummary = session.summary && !session.summary->empty();
    auto* text = new NembitText(hasSummary ? qs(*session.summary) : QStringLiteral("No summary yet."),
                                NembitTypeSpec::reading, NembitTheme::inkSecondary(), content);
    text->setObjectName(QStringLiteral("summary"));
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(text);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    const bool transcript = hasTranscript(session);
    const bool busy = transcript ? writing() : transcribing();
    const QString label = transcript ? (busy ? QStringLiteral("Writing\u2026") : QStringLiteral("Write the notes"))
                                     : (busy ? QStringLiteral("Transcribing\u2026")
                                             : QStringLiteral("Transcribe and summarise"));
    primary_ = new NembitButton(label, {NembitButtonStyle::Kind::primary, false}, content);
    primary_->setObjectName(QStringLiteral("writeOrTranscribe"));
    primary_->setKeepsFocusWhileDisabled(true);
    primary_->setSystemImage(QStringLiteral("sparkles"));
    const std::function<void()>& run = transcript ? actions_.writeNotesAgain : actions_.transcribeAgain;
    primary_->setEnabled(!busy && bool(run));
    // The handler keeps the transcript state the button was drawn with, so a press does what its
    // label says. It looks the callback up again in actions_, as the reference above ends with
    // this function.
    connect(primary_, &QAbstractButton::clicked, this, [this, transcript] {
        const std::function<void()>& start = transcript ? actions_.writeNotesAgain : actions_.transcribeAgain;
        if (start) start();
    });
    actions->addWidget(primary_);

    transcribeMenu_ = new NembitButton(transcript ? QStringLiteral("Transcribe again with")
                                                  : QStringLiteral("Transcribe with"),
                                       {NembitButtonStyle::Kind::quiet, true}, content);
    transcribeMenu_->setObjectName(QStringLiteral("transcribeMenu"));
    // Only a running transcription disables this menu; notes being written do not.
    transcribeMenu_->setEnabled(!transcribing() && bool(actions_.transcriptionChoices));
    connect(transcribeMenu_, &QAbstractButton::clicked, this, [this] {
        if (!actions_.transcriptionChoices) return;
        auto* menu = new QMenu(transcribeMenu_);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The choices are fetched at each press, so the menu lists the current engines. The
        // returned list lasts until the loop ends, and each menu entry keeps its own copy of the
        // action.
        for (auto& [title, action] : actions_.transcriptionChoices()) menu->addAction(title, this, action);
        // Opens the menu with its corner at the button's lower left.
        menu->popup(transcribeMenu_->mapToGlobal(QPoint(0, transcribeMenu_->height())));
    });
    actions->addWidget(transcribeMenu_);
    actions->addStretch(1);
    column->addLayout(actions);

    noNotes_ = new NembitCard(content, 20, true, drawing_);
    noNotes_->setObjectName(QStringLiteral("noNotesCard"));
    return noNotes_;
}

// Seeks first so that playback starts at the moment. For a moment at 75 seconds, a paused player
// moves to 75 and starts, while one already playing carries on from 75 with no second start. When
// play() returns a problem, its text is shown as a failure toast, if there is somewhere to send
// it.
void NotesTab::playKeyMoment(const HighlightMoment& moment) {
    playback_.seek(moment.timestamp);
    if (playback_.isPlaying()) return;
    if (const std::optional<QString> problem = playback_.play(); problem && actions_.onToast)
        actions_.onToast(Toast{problem->toStdString(), Toast::Kind::failure});
}

// The menu is a child of the given parent. If the row goes away in a redraw while its menu is
// open, the menu goes with it.
QMenu* NotesTab::keyMomentMenu(const HighlightMoment& moment, QWidget* parent) {
    auto* menu = new QMenu(parent);
    menu->addAction(QStringLiteral("Play from ") + PlayerBar::clockText(moment.timestamp), this,
                    [this, moment] { playKeyMoment(moment); });
    menu->addSeparator();
    // Choosing this only passes the moment on to the callback; nothing is removed from the session
    // or the drawing here. Without a callback the entry stays visible but disabled.
    QAction* remove = menu->addAction(QStringLiteral("Remove key moment\u2026"), this, [this, moment] {
        if (actions_.askToRemoveMoment) actions_.askToRemoveMoment(moment);
    });
    remove->setEnabled(bool(actions_.askToRemoveMoment));
    return menu;
}

} // namespace nembit
