/*
 * Shows one row for each memory source, with its status and a menu to import, paste, view or
 * remove, and leaves the stored text to the model. Menu actions open a file panel, a sheet or a
 * question, whose answer ends in a call on the model. The model's changed signal then leads to
 * refresh(), which redraws the rows and the notice from the model's state. The source travels in
 * the lambdas, except for the file panel, where importing_ holds it until the answer arrives.
 */
#include "ui/settings/MemoryImportSection.h"

#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitStatusMark.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeModifier.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsConfirmation.h"
#include "ui/settings/SettingsSheet.h"

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not end in a zero byte, so its length is passed along.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

} // namespace

// The base class is built before model_, so the footer has to come from a static function and not
// from the model object.
MemoryImportSection::MemoryImportSection(std::unique_ptr<MemoryImportModel> model, QWidget* parent)
    : SettingsSection(QStringLiteral("AI memory import"), QString::fromStdString(MemoryImportModel::footer()), nullptr,
                      parent),
      model_(std::move(model)) {
    setObjectName(QStringLiteral("MemoryImportSection"));
    for (Source source : MemoryImportModel::sources) {
        // A rule goes before each row but the first, so three sources would get two rules and none
        // at the top edge.
        if (source != MemoryImportModel::sources.front()) add(new NembitRule(0));
        auto* row = new QWidget;
        row->setMinimumHeight(44);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(16, 8, 16, 8);
        line->setSpacing(12);
        auto* icon = new QLabel(row);
        icon->setFixedWidth(20);
        icon->setPixmap(NembitSymbol::pixmap(q(MemoryImportModel::symbol(source)), NembitTheme::inkSecondary().current(), 20));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(new NembitText(q(MemoryImportModel::title(source)), NembitTypeSpec::callout, NembitTheme::ink(), row));
        auto* statusLine = new QHBoxLayout;
        statusLine->setSpacing(8);
        // refresh() looks up the marks, statuses and buttons with at(), which throws for a missing
        // key. Each source therefore needs its entries before the first refresh().
        marks_[source] = new NembitStatusMark(NembitTheme::affirm(), row);
        statusLine->addWidget(marks_[source]);
        statuses_[source] = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), row);
        statuses_[source]->setWordWrap(true);
        statusLine->addWidget(statuses_[source], 1);
        texts->addLayout(statusLine);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        buttons_[source] = new NembitButton(QString(), {NembitButtonStyle::Kind::quiet, true}, row);
        // Left empty here, because rowMenu() fills it on each click. As a child of the button it
        // is deleted with it.
        menus_[source] = new QMenu(buttons_[source]);
        connect(buttons_[source], &QAbstractButton::clicked, this, [this, source] {
            QMenu* menu = rowMenu(source);
            NembitButton* button = buttons_.at(source);
            // The point at the button's full height puts the menu's corner at the button's lower
            // left. popup() returns at once, and the chosen action runs from the event loop.
            menu->popup(button->mapToGlobal(QPoint(0, button->height())));
        });
        line->addWidget(buttons_[source]);
        add(row);
    }
    noticeRule_ = new NembitRule(0);
    add(noticeRule_);
    notice_ = new NembitNotice(QString(), NembitNotice::Tone::affirm);
    // The layout makes this holder the parent of notice_, and refresh() hides it through
    // parentWidget(). Putting another widget between the two would leave the holder's margins
    // showing as an empty gap.
    auto* noticeHolder = new QWidget;
    auto* holder = new QVBoxLayout(noticeHolder);
    holder->setContentsMargins(12, 12, 12, 12);
    holder->addWidget(notice_);
    add(noticeHolder);
    changed_ = model_->changed.connect([this] { refresh(); });
    refresh();
}

// The handler captures this, so it is cut off before the members it uses are destroyed.
MemoryImportSection::~MemoryImportSection() { changed_.disconnect(); }

void MemoryImportSection::refresh() {
    for (Source source : MemoryImportModel::sources) {
        const bool imported = model_->isImported(source);
        marks_.at(source)->setVisible(imported);
        statuses_.at(source)->setPlainText(q(model_->status(source)));
        buttons_.at(source)->setText(q(model_->menuLabel(source)));
        // One button a source: the name says which memory it imports or manages.
        buttons_.at(source)->setAccessibleName(q(model_->menuLabel(source) + " " + MemoryImportModel::title(source)));
    }
    const auto& notice = model_->notice();
    // The rule and the holder appear and vanish together, so no line is left over an empty space.
    // The old text may stay in the hidden notice, as it is set again before the next one shows.
    noticeRule_->setVisible(notice.has_value());
    notice_->parentWidget()->setVisible(notice.has_value());
    if (notice) {
        notice_->setText(q(notice->message));
        // Each kind other than success takes the warning tone.
        notice_->setTone(notice->kind == Toast::Kind::success ? NembitNotice::Tone::affirm : NembitNotice::Tone::warn);
    }
}

// Rebuilt from scratch for each click, since the entries depend on whether the source is imported
// now. Without clear() the actions would pile up with every opening. View and Remove are offered
// only when there is an import to act on.
QMenu* MemoryImportSection::rowMenu(Source source) {
    QMenu* menu = menus_.at(source);
    menu->clear();
    menu->addAction(QStringLiteral("Import file\u2026"), this, [this, source] { beginImport(source); });
    menu->addAction(QStringLiteral("Paste text\u2026"), this, [this, source] { beginPaste(source); });
    if (model_->isImported(source)) {
        menu->addAction(QStringLiteral("View"), this, [this, source] { beginView(source); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Remove\u2026"), this, [this, source] { confirmRemoval(source); });
    }
    return menu;
}

void MemoryImportSection::beginImport(Source source) {
    // fileSelected carries only a path, so the source is remembered here for importFileResult().
    // Opening a panel for another source overwrites it.
    importing_ = source;
    if (panel_) panel_->deleteLater();
    panel_ = new QFileDialog(this, QStringLiteral("Import ") + q(MemoryImportModel::title(source)));
    panel_->setFileMode(QFileDialog::ExistingFile);
    panel_->setNameFilters({QStringLiteral("Text (*.txt *.md *.text)"), QStringLiteral("JSON (*.json)"),
                            QStringLiteral("Any file (*)")});
    panel_->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel_, &QFileDialog::fileSelected, this, [this](const QString& file) { importFileResult(file); });
    connect(panel_, &QDialog::rejected, this, [this] { importFileResult(std::nullopt); });
    // open() does not wait; the choice or the cancel comes back through the two connections above,
    // which have to be in place first.
    panel_->open();
}

// Takes one of three outcomes: an error, which wins even if a file is given, no file or an empty
// name, which ends quietly as a cancel, or a path for the model to import.
void MemoryImportSection::importFileResult(const std::optional<QString>& file, const std::optional<QString>& error) {
    // The answer belongs to the source the panel was opened for; one without an import is ignored.
    if (!importing_) return;
    const Source source = *importing_;
    // Cleared before the branches, so each way out leaves no import pending and a second answer
    // stops at the check above. The source was copied first because reset() destroys the value.
    importing_.reset();
    if (error) return model_->importFailed(error->toStdString());
    if (!file || file->isEmpty()) return;
    model_->importFile(std::filesystem::path(file->toStdString()), source);
}

void MemoryImportSection::beginPaste(Source source) {
    // The sheet starts from the text already stored, so it serves to edit an import as well as to
    // add one.
    draft_ = q(model_->storedText(source));
    if (pasteSheet_) pasteSheet_->deleteLater();
    auto* sheet = new SettingsSheet(q(MemoryImportModel::title(source)), q(MemoryImportModel::pasteSubtitle), 560, this);
    sheet->setObjectName(QStringLiteral("memoryPasteSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    pasteSheet_ = sheet;
    editor_ = new QPlainTextEdit(sheet);
    // Filled before textChanged is connected, since the handler's refreshCounter() works on a
    // counter and a Save button that do not exist yet. The call just before the sheet opens does
    // the first count.
    editor_->setPlainText(draft_);
    editor_->setFixedHeight(260);
    editor_->setFont(NembitTypeModifier(NembitTypeSpec::body).font());
    editor_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: 1px solid %3; "
                                          "border-radius: 3px; padding: 8px; }")
                               .arg(NembitTheme::surface().current().name(), NembitTheme::ink().current().name(),
                                    NembitTheme::outline().current().name()));
    sheet->add(editor_);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    counter_ = new NembitText(QString(), NembitTypeSpec::mono, NembitTheme::inkSecondary(), sheet);
    line->addWidget(counter_);
    line->addStretch(1);
    fromClipboard_ = new NembitButton(QStringLiteral("Paste from clipboard"), {NembitButtonStyle::Kind::quiet, true}, sheet);
    auto* cancel = new NembitButton(QStringLiteral("Cancel"), {NembitButtonStyle::Kind::quiet, true}, sheet);
    pasteSave_ = new NembitButton(QStringLiteral("Save"), {NembitButtonStyle::Kind::primary, true}, sheet);
    line->addWidget(fromClipboard_);
    line->addWidget(cancel);
    line->addWidget(pasteSave_);
    sheet->content()->addLayout(line);
    sheet->setReturnButton(pasteSave_);
    connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
        draft_ = editor_->toPlainText();
        refreshCounter();
    });
    connect(fromClipboard_, &QAbstractButton::clicked, this, [this] {
        // Replaces the draft whole; nothing on the clipboard changes nothing.
        const QString text = QApplication::clipboard()->text();
        // Setting the text fires textChanged, which brings draft_, the counter and the Save button
        // up to date.
        if (!text.isNull() && editor_) editor_->setPlainText(text);
    });
    connect(cancel, &QAbstractButton::clicked, sheet, &QDialog::reject);
    connect(pasteSave_, &QAbstractButton::clicked, this, [this, source] {
        // Trimming only decides whether there is anything to save; the draft goes to the model as
        // typed. A draft of three spaces is stopped here, while " tea " is passed on with both its
        // spaces.
        if (draft_.trimmed().isEmpty()) return;
        model_->importText(draft_.toStdString(), source, "pasted text");
        // The sheet closes without looking at how the import went, so a result is shown by the
        // section's notice and not in the sheet.
        if (pasteSheet_) pasteSheet_->accept();
    });
    refreshCounter();
    sheet->open();
}

void MemoryImportSection::refreshCounter() {
    if (!counter_ || !pasteSave_) return;
    const std::string draft = draft_.toStdString();
    counter_->setPlainText(q(MemoryImportModel::counterText(draft)));
    counter_->setColour(MemoryImportModel::counterOverLimit(draft) ? NembitTheme::warn() : NembitTheme::inkSecondary());
    // Only a blank draft disables Save. Being over the limit changes the counter's colour and
    // nothing else here.
    pasteSave_->setEnabled(!draft_.trimmed().isEmpty());
}

void MemoryImportSection::beginView(Source source) {
    if (viewSheet_) viewSheet_->deleteLater();
    auto* sheet = new SettingsSheet(q(MemoryImportModel::title(source)), std::nullopt, 560, this);
    sheet->setObjectName(QStringLiteral("memoryViewSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    viewSheet_ = sheet;
    auto* text = new NembitText(q(model_->storedText(source)), NembitTypeSpec::reading, NembitTheme::ink());
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new QScrollArea(sheet);
    // The text follows the width of the viewport and wraps there, which is why the horizontal bar
    // can be switched off. The vertical bar is always on, so the width does not jump with the
    // length of the text.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFixedHeight(320);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setWidget(text);
    scroll->viewport()->setAutoFillBackground(false);
    // Has to come after setWidget(), because QScrollArea turns this property on for the widget it
    // takes. Set earlier, it would be undone and the text would paint its own background over the
    // sheet.
    text->setAutoFillBackground(false);
    sheet->add(scroll);
    auto* line = new QHBoxLayout;
    line->addStretch(1);
    auto* done = new NembitButton(QStringLiteral("Done"), {NembitButtonStyle::Kind::primary, true}, sheet);
    line->addWidget(done);
    sheet->content()->addLayout(line);
    sheet->setReturnButton(done);
    connect(done, &QAbstractButton::clicked, sheet, &QDialog::accept);
    sheet->open();
}

// Nothing is removed here: the model is called only from the callback handed to the question. The
// lambda keeps its own copy of the source, so a later click on another row cannot change what is
// removed.
void MemoryImportSection::confirmRemoval(Source source) {
    confirmation_ = SettingsConfirmation::ask(this, q(MemoryImportModel::removeTitle(source)),
                                              q(MemoryImportModel::removeMessage(source)), QStringLiteral("Remove"),
                                              [this, source] { model_->removeMemory(source); });
}

// This getter and those below only read what the open and confirm methods last stored; calling one
// opens nothing.
QFileDialog* MemoryImportSection::filePanel() const { return panel_; }

SettingsSheet* MemoryImportSection::pasteSheet() const { return pasteSheet_; }

QPlainTextEdit* MemoryImportSection::pasteEditor() const { return editor_; }

NembitText* MemoryImportSection::pasteCounter() const { return counter_; }

NembitButton* MemoryImportSection::pasteSaveButton() const { return pasteSave_; }

NembitButton* MemoryImportSection::pasteFromClipboardButton() const { return fromClipboard_; }

SettingsSheet* MemoryImportSection::viewSheet() const { return viewSheet_; }

SettingsConfirmation* MemoryImportSection::confirmation() const { return confirmation_; }

} // namespace nembit
