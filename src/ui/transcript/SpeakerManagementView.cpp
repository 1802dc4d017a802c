/*
 * Lists the speakers found across the recordings and lets each be renamed or merged into another.
 * The store is the source of what is shown: refresh() rebuilds the subtitle, the profiles and the
 * rows from it, once at the start and again on recordingsChanged. Renaming and merging both go
 * through applyRename, whose result decides the message. Messages are given to toast_, and its
 * changed signal makes refreshToast() rebuild the view. Menus, sheets and alerts work on copies of
 * a profile, since the list may be rebuilt while they are open.
 */
#include "ui/transcript/SpeakerManagementView.h"

#include "library/RecordingStore.h"
#include "library/SpeakerSegment.h"
#include "ui/kit/NembitAlert.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitInitialsTile.h"
#include "ui/kit/NembitPlainText.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitToastView.h"
#include "ui/main/ScreenParts.h"
#include "ui/transcript/SheetHeader.h"
#include "ui/transcript/SpeakerNameSheet.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Gives "1 recording" but "0 recordings" and "2 recordings"; it suits only nouns that take a plain
// s.
std::string plural(long long count, const std::string& noun) {
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Counts every recording in the store, including those without speakers. It is a free function so
// that the constructor can use it for the base class before any member exists.
QString subtitleFor(std::size_t recordings) {
    return qs("Across " + plural(static_cast<long long>(recordings), "recording"));
}

} // namespace

SpeakerManagementView::SpeakerManagementView(RecordingStore& store, Clock& clock, QWidget* parent)
    : FramedSheet(QStringLiteral("Speakers"), subtitleFor(store.recordings().size()), parent), store_(store),
      toast_(clock) {
    setObjectName(QStringLiteral("SpeakerManagementView"));
    setMinimumSize(480, 420);
    resize(520, 560);
    // The column and the toast slot must both exist before the signals are connected and refresh()
    // runs, as those handlers use them.
    content_ = addScrollingContent(12);

    toastSlot_ = new QWidget(this);
    auto* toastRow = new QHBoxLayout(toastSlot_);
    toastRow->setContentsMargins(20, 8, 20, 8);
    // A hidden widget takes no room in the layout, so the body closes up to the footer until there
    // is a message.
    toastSlot_->hide();
    body()->addWidget(toastSlot_);

    footer()->row()->addStretch(1);
    // Renames and merges are saved as they are made, so closing the sheet has nothing left to
    // confirm.
    connect(addConfirmButton(QStringLiteral("Done")), &QAbstractButton::clicked, this, &QDialog::accept);

    // applyRename does not touch the rows itself; a changed name reaches the list through this
    // signal.
    connections_.push_back(store_.recordingsChanged.connect([this] { refresh(); }));
    connections_.push_back(toast_.changed.connect([this] { refreshToast(); }));
    refresh();
}

void SpeakerManagementView::refresh() {
    header()->setSubtitle(subtitleFor(store_.recordings().size()));
    profiles_ = SpeakerDirectory::profiles(store_.recordings());
    clearLayoutLater(content_);
    // Reset together with the content, so that no pointer is left to a widget of the previous
    // list. Afterwards exactly one of list_ and empty_ is set.
    rows_.clear();
    list_ = nullptr;
    empty_ = nullptr;

    if (profiles_.empty()) {
        auto* lines = new QWidget;
        auto* column = new QVBoxLayout(lines);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(8);
        column->addWidget(new NembitText(QStringLiteral("No speakers yet"), NembitTypeSpec::title3, NembitTheme::ink()));
        column->addWidget(new NembitText(QStringLiteral("Speakers appear here once a recording has been transcribed with "
                                                        "Who said what turned on."),
                                         NembitTypeSpec::callout, NembitTheme::inkSecondary()));
        empty_ = new NembitCard(lines, 16, true);
        content_->addWidget(empty_);
        // Leaves out the note on renaming, which has no meaning without a speaker.
        return;
    }

    auto* rowsBox = new QWidget;
    auto* column = new QVBoxLayout(rowsBox);
    column->setContentsMargins(16, 0, 16, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < profiles_.size(); ++i) {
        // A copy, because the handlers below capture it by value and must not depend on profiles_,
        // which the next refresh replaces.
        const SpeakerProfile profile = profiles_[i];
        // Rules stand only between rows, so three speakers get two.
        if (i > 0) column->addWidget(new NembitRule(44));
        auto* row = new QWidget;
        row->setAccessibleName(qs(profile.name));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 12, 0, 12);
        line->setSpacing(12);
        line->addWidget(new NembitInitialsTile(qs(profile.initial), false, 32, row), 0, Qt::AlignVCenter);
        auto* names = new QVBoxLayout;
        names->setSpacing(2);
        auto* name = new NembitText(qs(profile.name), NembitTypeSpec::body, NembitTheme::ink(), row);
        name->setSingleLine(true);
        names->addWidget(name);
        names->addWidget(new NembitText(qs(profile.detailLine()), NembitTypeSpec::mono, NembitTheme::inkSecondary(), row));
        line->addLayout(names, 1);
        auto* options = new NembitButton(QString(), {NembitButtonStyle::Kind::quiet, true}, row);
        options->setSystemImage(QStringLiteral("ellipsis"));
        options->setAccessibleName(qs("Options for " + profile.name));
        // The button shows only a symbol, so the same words serve screen readers and the pointer.
        NembitPlainText::setToolTip(options, options->accessibleName());
        options->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        line->addWidget(options, 0, Qt::AlignVCenter);
        connect(options, &QAbstractButton::clicked, this, [this, profile, options] {
            // The point is the button's lower left corner, so the menu drops from under it. The
            // menu is built on each click, and its merge targets are those in the store at that
            // moment.
            menuFor(profile, this)->popup(options->mapToGlobal(QPoint(0, options->height())));
        });
        // The whole row answers the context click with the same menu.
        row->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(row, &QWidget::customContextMenuRequested, this, [this, profile, row](const QPoint& at) {
            // The position arrives in the row's own coordinates, so it is the row that maps it to
            // the screen.
            menuFor(profile, this)->popup(row->mapToGlobal(at));
        });
        column->addWidget(row);
        rows_.append(row);
    }
    list_ = new NembitCard(rowsBox, 0, true);
    content_->addWidget(list_);
    auto* note = new NembitText(QStringLiteral("Renaming or merging a speaker rewrites every transcript segment that "
                                               "carries that name, across all recordings. Notes already written are "
                                               "not changed."),
                                NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    note->setWordWrap(true);
    content_->addWidget(note);
}

QMenu* SpeakerManagementView::menuFor(const SpeakerProfile& profile, QWidget* parent) {
    auto* menu = new QMenu(parent);
    // Each opening makes a new menu, which would otherwise stay a child of the view until the view
    // itself is gone.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Rename\u2026")), &QAction::triggered, this,
            [this, profile] { startRename(profile); });
    std::vector<SpeakerProfile> others;
    // Speakers are told apart by name alone, and the one the menu belongs to is left out of its
    // own targets.
    for (const SpeakerProfile& other : SpeakerDirectory::profiles(store_.recordings()))
        if (other.name != profile.name) others.push_back(other);
    // With a single speaker there is nobody to merge with, so the submenu is not offered.
    if (!others.empty()) {
        QMenu* merge = menu->addMenu(QStringLiteral("Merge into"));
        for (const SpeakerProfile& target : others)
            connect(merge->addAction(qs(target.name)), &QAction::triggered, this,
                    [this, profile, target] { askMerge(profile, target); });
    }
    return menu;
}

// Has three outcomes: nothing when the save failed, 0 when no recording had to change, and
// otherwise the number of recordings changed, not of segments. A merge is the same operation with
// a new name that another speaker already has.
std::optional<int> SpeakerManagementView::applyRename(const std::string& oldName, const std::string& newName) {
    const std::vector<AudioRecordingSession> changed =
        SpeakerDirectory::renameEverywhere(oldName, newName, store_.recordings(), speakerInitials);
    // Returns before the store is called, so a rename without effect causes no save.
    if (changed.empty()) return 0;
    // One save for the lot: either every recording carries the new name or none does.
    if (!store_.updateAll(changed)) return std::nullopt;
    return static_cast<int>(changed.size());
}

void SpeakerManagementView::startRename(const SpeakerProfile& profile) {
    // Starting another rename closes the sheet of the one before, so two do not stand open
    // together.
    if (renameSheet_) renameSheet_->close();
    auto* sheet = new SpeakerNameSheet(
        qs("Rename " + profile.name), profile.name, {},
        "Applies to every segment attributed to " + profile.name + ", in every recording.",
        [this, old = profile.name](const std::string& name) {
            // The old name is a copy from when the sheet opened, while applyRename reads the
            // recordings from the store as they are now.
            const std::optional<int> renamed = applyRename(old, name);
            // The missing value has to be ruled out first, since the next branches dereference it.
            if (!renamed) toast_.show("The library could not be saved, so no recording was renamed.", Toast::Kind::failure);
            else if (*renamed == 0) toast_.show("Nothing to rename.", Toast::Kind::success);
            else toast_.show("Renamed in " + plural(*renamed, "recording") + ".", Toast::Kind::success);
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    renameSheet_ = sheet;
    // Returns at once without waiting for an answer, so the sheet lives on the heap and the new
    // name comes back through the callback.
    sheet->open();
}

// Asks first, because once both carry one name nothing in the segments separates them. The count
// in the question comes from the row's profile; the merge itself reads the store afresh.
void SpeakerManagementView::askMerge(const SpeakerProfile& source, const SpeakerProfile& target) {
    if (mergeAlert_) mergeAlert_->close();
    mergeAlert_ = NembitAlert::confirmDestructive(
        this, qs("Merge " + source.name + " into " + target.name + "?"),
        qs("Every segment " + source.name + " spoke, in " + plural(source.recordingCount, "recording") + ", will carry " +
           target.name + "'s name instead. The two cannot be told apart again afterwards."),
        QStringLiteral("Merge"), [this, source, target] {
            // Giving the source the target's name is the whole merge; the target's own segments
            // already carry it.
            const std::optional<int> merged = applyRename(source.name, target.name);
            if (!merged) toast_.show("The library could not be saved, so nothing was merged.", Toast::Kind::failure);
            else if (*merged == 0) toast_.show("Nothing to merge.", Toast::Kind::success);
            else toast_.show("Merged " + source.name + " into " + target.name + ".", Toast::Kind::success);
        });
}

void SpeakerManagementView::refreshToast() {
    // Dismissal starts in a callback held by this very view, so deletion waits for the event loop
    // instead of destroying the view while its code may still be running.
    if (toastView_) toastView_->deleteLater();
    toastView_ = nullptr;
    const std::optional<Toast>& toast = toast_.current();
    // Without a current message the slot is hidden and no view is made, which leaves toastView_
    // null.
    toastSlot_->setVisible(toast.has_value());
    if (!toast) return;
    toastView_ = new NembitToastView(*toast, [this] { toast_.dismiss(); }, toastSlot_);
    toastSlot_->layout()->addWidget(toastView_);
}

SpeakerManagementView::~SpeakerManagementView() = default;

} // namespace nembit
