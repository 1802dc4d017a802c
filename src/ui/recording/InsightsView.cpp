/*
 * Builds the tab with a recording's talk time, conversation figures, file facts and action
 * buttons. present() discards the previous content and builds all of it again from the session it
 * is given, in a fixed order, and the session itself is not kept. The kept pointers to labels,
 * bars and buttons therefore belong to the latest present() only. Questions about the recording go
 * out through facts_ and the user's requests through actions_; a callback that is not set counts
 * as no, or does nothing.
 */
#include "ui/recording/InsightsView.h"

#include "base/LocalDateText.h"
#include "library/AudioRecordingSession.h"
#include "library/RecordingFileFacts.h"
#include "library/SpeakerSegment.h"
#include "outputs/LegacyArchiveCopy.h"
#include "sync/account/SyncWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/main/ScreenParts.h"
#include "ui/recording/PlayerBar.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// The whole part of a figure. Shares and sums of segment times carry binary
// rounding (0.29 × 100 is 28.999…), which plain truncation would show as one less.
long long wholePart(double value) {
    // The nudge grows with the value and is at least 1e-9. For 28.999999999999996 it is about
    // 2.9e-8, enough to lift the figure past 29, while a true 28.9 stays below.
    return PlayerBar::wholeSeconds(value + 1e-9 * std::max(1.0, std::fabs(value)));
}

NembitButton* actionButton(const QString& text, const QString& symbol, NembitButtonStyle::Kind kind, QWidget* parent) {
    auto* button = new NembitButton(text, {kind, true}, parent);
    button->setSystemImage(symbol);
    return button;
}

} // namespace

// ---- Talk-time bar

TalkTimeBar::TalkTimeBar(double share, const NembitDynamicColour& colour, QWidget* parent)
    : QWidget(parent), share_(share), colour_(colour) {
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QColor TalkTimeBar::fillColour() const { return colour_.current(); }

// A share that is not a finite number draws no fill; it is tested first because clamp would let
// NaN through. Others are held between 0 and 1: 0.25 of a width of 200 fills 50, and 1.2 fills the
// full 200.
double TalkTimeBar::fillWidth(double width) const {
    const double share = std::isfinite(share_) ? std::clamp(share_, 0.0, 1.0) : 0.0;
    return share * width;
}

void TalkTimeBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The track covers the whole width and the fill is painted over it, so the order matters. Both
    // colours are asked for at each paint rather than stored as fixed values.
    painter.fillRect(rect(), NembitTheme::rule().current());
    painter.fillRect(QRectF(0, 0, fillWidth(width()), height()), fillColour());
}

// ---- Details tab

const NembitDynamicColour& InsightsView::talkTimeColour(std::size_t position) {
    // The table holds addresses, so it relies on these theme functions returning references to
    // objects that last as long as the program uses them.
    static const NembitDynamicColour* const colours[] = {&NembitTheme::ink(), &NembitTheme::inkSecondary(),
                                                         &NembitTheme::inkTertiary(), &NembitTheme::outline()};
    // Colours repeat after four speakers: position 5 gets the same one as position 1.
    return *colours[position % 4];
}

// Both figures drop their fraction, so a share of 0.29 over 41.7 seconds reads as 29% and 41s.
// Three equal speakers show 33% each, which does not add up to 100.
QString InsightsView::talkFigures(const RecordingInsights::TalkTime& talk) {
    return QString::number(wholePart(talk.share * 100)) + QStringLiteral("% \u00B7 ") +
           QString::number(wholePart(talk.duration)) + QStringLiteral("s");
}

// The order of the cases decides. A missing file wins over any known size, the size on disk wins
// over the stored one, and sizes below 1 count as unknown: 0 on disk with 5000 stored shows the
// stored size. Only without a size does it matter whether the file has been read yet.
QString InsightsView::fileSizeText(const std::optional<AudioFileDescription::Contents>& fileContents,
                                      std::optional<std::int64_t> onDiskBytes, std::int64_t storedBytes) {
    if (fileContents && fileContents->kind() == AudioFileDescription::Contents::Kind::missing)
        return QStringLiteral("Not found on this device");
    if (onDiskBytes && *onDiskBytes >= 1) return qs(RecordingFileFacts::sizeText(*onDiskBytes));
    if (storedBytes >= 1) return qs(RecordingFileFacts::sizeText(storedBytes));
    if (!fileContents) return QStringLiteral("Reading the file\u2026");
    return QStringLiteral("Not recorded");
}

QString InsightsView::teamsText(const AudioRecordingSession& session) {
    if (!session.isDispatchedToTeams) return QStringLiteral("Not sent");
    if (!session.teamsDispatchedAt) return QStringLiteral("Sent ");
    return QStringLiteral("Sent ") + qs(localDateTimeText(*session.teamsDispatchedAt));
}

InsightsView::InsightsView(Actions actions, Facts facts, QWidget* parent)
    : QWidget(parent), actions_(std::move(actions)), facts_(std::move(facts)) {
    setObjectName(QStringLiteral("insights"));
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(32);
}

// Can be called again for each change. The lists are emptied first because the add methods append
// to them, and old entries would point at widgets of the previous build.
void InsightsView::present(const AudioRecordingSession& session,
                              const std::optional<AudioFileDescription::Contents>& fileContents,
                              std::optional<std::int64_t> onDiskBytes, bool isArchiving, bool isSendingToTeams) {
    clearLayoutLater(column_);
    titles_.clear();
    talkRows_.clear();
    conversationValues_.clear();
    fileFacts_.clear();
    // removeButton_ is created only under certain conditions, so without this reset it could still
    // point at a button from the previous build.
    archiveButton_ = teamsButton_ = removeButton_ = nullptr;
    addTalkTime(session);
    addConversation(session);
    addFileFacts(session, fileContents, onDiskBytes);
    addActions(session, isArchiving, isSendingToTeams);
    // Has to come last: it takes the spare height below the sections and keeps them at the top.
    column_->addStretch(1);
}

// Makes a titled block and lets fill add the rows. fill runs before this method returns, which is
// why callers can capture their local variables by reference.
QWidget* InsightsView::section(const QString& title,
                                  const std::function<void(QWidget* block, QVBoxLayout* rows)>& fill) {
    auto* frame = new QWidget(this);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(new NembitSectionLabel(title, frame));
    auto* rows = new QVBoxLayout;
    rows->setSpacing(0);
    rows->addWidget(new Line(NembitTheme::ink(), frame));
    // rows joins the frame's layout only after this call, so fill has to give its widgets the
    // block as their parent explicitly.
    fill(frame, rows);
    column->addLayout(rows);
    titles_ << title;
    column_->addWidget(frame);
    return frame;
}

void InsightsView::addTalkTime(const AudioRecordingSession& session) {
    // Without segments the whole section is left out, title included, so sectionTitles() then has
    // one entry fewer.
    if (!session.speakerSegments || session.speakerSegments->empty()) return;
    const auto talk = RecordingInsights::talkTime(*session.speakerSegments);
    section(QStringLiteral("Talk time"), [&](QWidget* block, QVBoxLayout* rows) {
        for (std::size_t i = 0; i < talk.size(); ++i) {
            auto* row = new QWidget(block);
            auto* column = new QVBoxLayout(row);
            column->setContentsMargins(0, 12, 0, 12);
            column->setSpacing(8);
            auto* line = new QHBoxLayout;
            line->setSpacing(8);
            auto* name = new NembitText(qs(talk[i].speakerName), NembitTypeSpec::body, NembitTheme::ink(), row);
            name->setSingleLine(true);
            auto* figures = new NembitText(talkFigures(talk[i]), NembitTypeSpec::mono, NembitTheme::inkSecondary(), row);
            figures->setSingleLine(true);
            // The name takes the spare width, which pushes the figures to the right edge in each
            // row.
            line->addWidget(name, 1, Qt::AlignBottom);
            line->addSpacing(8);
            line->addWidget(figures, 0, Qt::AlignBottom);
            column->addLayout(line);
            auto* bar = new TalkTimeBar(talk[i].share, talkTimeColour(i), row);
            column->addWidget(bar);
            // Joins name and figures in one text for screen readers, since the bar itself carries
            // no words.
            row->setAccessibleName(name->plainText() + QStringLiteral(", ") + figures->plainText());
            rows->addWidget(row);
            rows->addWidget(new NembitRule(0, block));
            talkRows_.push_back({name, figures, bar});
        }
    });
}

// The word count is worked out once and used for both the count and the pace, so the two cells
// cannot disagree.
void InsightsView::addConversation(const AudioRecordingSession& session) {
    const std::int64_t words = RecordingInsights::wordCount(session.transcriptText);
    const std::pair<QString, QString> cells[] = {
        {QStringLiteral("Word count"), QString::number(words)},
        {QStringLiteral("Pace"), qs(RecordingInsights::wordsPerMinute(words, session.duration))},
        {QStringLiteral("Duration"), PlayerBar::clockText(session.duration)},
    };
    section(QStringLiteral("Conversation"), [&](QWidget* block, QVBoxLayout* rows) {
        auto* row = new QWidget(block);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(0);
        for (std::size_t i = 0; i < std::size(cells); ++i) {
            if (i > 0) {
                auto* divider = new Line(NembitTheme::rule(), row);
                // Line serves as a horizontal rule in section(). Opening its height limits and
                // fixing its width to one pixel lets it stretch as a vertical divider instead.
                divider->setMinimumHeight(0);
                divider->setMaximumHeight(QWIDGETSIZE_MAX);
                divider->setFixedWidth(1);
                line->addWidget(divider);
            }
            auto* cell = new QWidget(row);
            auto* stack = new QVBoxLayout(cell);
            // The first cell has no left margin, so its text lines up with the section title
            // above.
            stack->setContentsMargins(i == 0 ? 0 : 12, 12, 12, 12);
            stack->setSpacing(4);
            auto* value = new NembitText(cells[i].second, NembitTypeSpec::monoLarge, NembitTheme::ink(), cell);
            value->setSingleLine(true);
            value->setMinimumScale(0.7);
            stack->addWidget(value);
            stack->addWidget(new NembitText(cells[i].first, NembitTypeSpec::footnote, NembitTheme::inkSecondary(), cell));
            cell->setAccessibleName(cells[i].first + QStringLiteral(", ") + cells[i].second);
            // Equal stretch shares the width evenly between the cells, whatever the length of
            // their values.
            line->addWidget(cell, 1);
            conversationValues_.push_back(value);
        }
        rows->addWidget(row);
        rows->addWidget(new NembitRule(0, block));
    });
}

// Lists label and value pairs in a fixed order. All the texts are worked out before the section is
// built, so the loop only lays them out.
void InsightsView::addFileFacts(const AudioRecordingSession& session,
                                   const std::optional<AudioFileDescription::Contents>& fileContents,
                                   std::optional<std::int64_t> onDiskBytes) {
    // An unset callback means the recording does not count as archivable; the expiry question
    // below is treated the same way.
    const bool archivable = facts_.canArchiveRecording && facts_.canArchiveRecording(session);
    const QString size = fileSizeText(fileContents, onDiskBytes, session.fileSizeBytes);
    const struct {
        QString label;
        QString value;
        bool numeric;
    } rowsShown[] = {
        {QStringLiteral("Source"), qs(session.sourceDeviceName), false},
        {QStringLiteral("Format"),
         qs(RecordingFileFacts::formatText(fileContents, AudioFileDescription::extensionOf(session.localAudioURL))),
         false},
        {QStringLiteral("File size"), size, !size.isEmpty() && size.front().isNumber()},
        {QStringLiteral("Archive"),
         qs(SyncWording::archiveStatus(session, archivable,
                                       facts_.isBackupExpired && facts_.isBackupExpired(session.id))),
         false},
        {QStringLiteral("Microsoft Teams"), teamsText(session), false},
    };
    section(QStringLiteral("Source and file"), [&](QWidget* block, QVBoxLayout* rows) {
        for (const auto& shown : rowsShown) {
            auto* row = new QWidget(block);
            auto* line = new QHBoxLayout(row);
            line->setContentsMargins(0, 12, 0, 12);
            line->setSpacing(16);
            auto* label = new NembitText(shown.label, NembitTypeSpec::callout, NembitTheme::inkSecondary(), row);
            label->setSingleLine(true);
            auto* value = new NembitText(shown.value, shown.numeric ? NembitTypeSpec::mono : NembitTypeSpec::callout,
                                         NembitTheme::ink(), row);
            value->setAlignment(Qt::AlignRight | Qt::AlignTop);
            value->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(label, 0, Qt::AlignTop);
            line->addSpacing(8);
            line->addWidget(value, 1, Qt::AlignTop);
            row->setAccessibleName(shown.label + QStringLiteral(", ") + shown.value);
            rows->addWidget(row);
            rows->addWidget(new NembitRule(0, block));
            // Kept under the label as shown, which is the key fileFact() searches by.
            fileFacts_.emplace_back(shown.label, value);
        }
    });
}

// Adds the row of buttons that act on the recording. The two flags describe work already under way
// and change both the label and whether the button can be pressed.
void InsightsView::addActions(const AudioRecordingSession& session, bool isArchiving, bool isSendingToTeams) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // Work in progress is tested before the stored state, so a repeated backup also reads "Backing
    // up…" while it runs.
    archiveButton_ = actionButton(isArchiving              ? QStringLiteral("Backing up\u2026")
                                  : session.isSyncedToR2 ? QStringLiteral("Back up to your archive again")
                                                         : QStringLiteral("Back up to your archive"),
                                  QStringLiteral("icloud.and.arrow.up"), NembitButtonStyle::Kind::quiet, row);
    archiveButton_->setObjectName(QStringLiteral("archive"));
    // Disabled during the backup so that a second click cannot ask for it again.
    archiveButton_->setEnabled(!isArchiving);
    connect(archiveButton_, &QAbstractButton::clicked, this, [this] {
        // The callback is looked up at the click, and a click does nothing when none was given.
        if (actions_.onArchive) actions_.onArchive();
    });
    line->addWidget(archiveButton_);
    teamsButton_ = actionButton(isSendingToTeams              ? QStringLiteral("Sending\u2026")
                                : session.isDispatchedToTeams ? QStringLiteral("Send to Teams again")
                                                              : QStringLiteral("Send to Teams"),
                                QStringLiteral("paperplane"), NembitButtonStyle::Kind::quiet, row);
    teamsButton_->setObjectName(QStringLiteral("teams"));
    teamsButton_->setEnabled(!isSendingToTeams);
    connect(teamsButton_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onSendToTeams) actions_.onSendToTeams();
    });
    line->addWidget(teamsButton_);
    const bool archivable = facts_.canArchiveRecording && facts_.canArchiveRecording(session);
    // Without a callback to ask, the user counts as signed out.
    const bool signedIn = facts_.isSignedIn && facts_.isSignedIn();
    // The callback is tested first, so the button is not offered when nothing could carry out the
    // removal.
    if (actions_.onRemoveLegacyCopy &&
        LegacyArchiveCopy::offersRemoval(LegacyArchiveCopy::applies(session), archivable, signedIn)) {
        // The removal is only confirmed here; it cannot be undone.
        removeButton_ = actionButton(qs(LegacyArchiveCopy::removeTitle), QStringLiteral("trash"),
                                     NembitButtonStyle::Kind::destructive, row);
        removeButton_->setObjectName(QStringLiteral("removeLegacyCopy"));
        connect(removeButton_, &QAbstractButton::clicked, this, [this] { confirmRemoval(); });
        line->addWidget(removeButton_);
    }
    line->addStretch(1);
    column_->addWidget(row);
}

// Asks before the removal and passes on only a clear yes. While a question is open, further clicks
// do not open a second one.
void InsightsView::confirmRemoval() {
    if (confirmation_) return;
    // A child of the tab, not of the rebuilt button, so a redraw while it is up keeps it.
    auto* box = new QMessageBox(QMessageBox::Warning, qs(LegacyArchiveCopy::confirmTitle),
                                qs(LegacyArchiveCopy::confirmTitle), QMessageBox::Cancel, this);
    box->setInformativeText(qs(LegacyArchiveCopy::confirmMessage));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    QAbstractButton* remove = box->addButton(qs(LegacyArchiveCopy::removeTitle), QMessageBox::DestructiveRole);
    // The box was opened without waiting, so the answer arrives here. The clicked button is
    // compared by pointer, and Cancel therefore ends without calling anything.
    connect(box, &QMessageBox::buttonClicked, this, [this, remove](QAbstractButton* clicked) {
        if (clicked == remove && actions_.onRemoveLegacyCopy) actions_.onRemoveLegacyCopy();
    });
    confirmation_ = box;
    // open() returns at once, unlike exec(), so the rest of the program goes on and the tab may be
    // rebuilt while the question is up.
    box->open();
}

QStringList InsightsView::sectionTitles() const { return titles_; }

// Finds a value by the exact label shown, and gives null when no row has it or nothing has been
// presented yet. The pointer should not be kept past the next present().
NembitText* InsightsView::fileFact(const QString& label) const {
    for (const auto& [name, value] : fileFacts_)
        if (name == label) return value;
    return nullptr;
}

} // namespace nembit
