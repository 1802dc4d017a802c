/*
 * Shows one row for each entry of kKeyTargets and turns clicks into calls on the model. The
 * constructor builds the widgets once, and refresh then fills them from the model, at the end of
 * construction and whenever the model's changed signal fires. No key state is kept here: the maps
 * hold only widget pointers, looked up by target. Entering a key and removing one go through a
 * separate sheet and confirmation, each tracked by a QPointer that turns null when its widget is
 * destroyed.
 */
#include "ui/settings/AIModelsSection.h"

#include "settings/AIModelsModel.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitConnectionStatusLine.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSectionLabel.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/AIKeySheet.h"
#include "ui/settings/PlanNotesCompanyCard.h"
#include "ui/settings/SettingsConfirmation.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

} // namespace

// The widgets start with placeholder or empty content, and the closing refresh sets their real
// text and visibility. Lambdas capture target by value, so each keeps its own copy for as long as
// its connection lives.
AIModelsSection::AIModelsSection(std::unique_ptr<AIModelsModel> model, AIConnectionsManager& ai,
                                 AIServiceAccount* account, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
    setObjectName(QStringLiteral("AIModelsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(new NembitSectionLabel(QStringLiteral("AI models")), 0, Qt::AlignBottom);
    header->addStretch(1);
    testAll_ = new NembitButton(QStringLiteral("Test all"), {NembitButtonStyle::Kind::quiet, true});
    connect(testAll_, &QAbstractButton::clicked, this, [this] { model_->testAll(); });
    header->addWidget(testAll_);
    column->addLayout(header);

    auto* rows = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    for (const KeyTarget& target : kKeyTargets) {
        // A rule goes above each row except the first, so three targets would get two rules and
        // none at the card's outer edges.
        if (!(target == kKeyTargets.front())) rowsColumn->addWidget(new NembitRule(0));
        auto* rowWidget = new QWidget;
        rowWidget->setObjectName(q("row-" + target.id()));
        auto* rowColumn = new QVBoxLayout(rowWidget);
        rowColumn->setContentsMargins(16, 8, 16, 8);
        rowColumn->setSpacing(8);
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* icon = new QLabel;
        icon->setFixedWidth(20);
        icon->setPixmap(NembitSymbol::pixmap(q(target.symbol()), NembitTheme::inkSecondary().current(), 20));
        NembitAccessibility::hide(icon);
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        auto* name = new NembitText(q(target.name()), NembitTypeSpec::callout, NembitTheme::ink());
        name->setSingleLine(true);
        titleLine->addWidget(name);
        // Starts with null pointers and is filled as the row is built. It becomes reachable
        // through rows_ only at the end of the loop, when every pointer is set.
        Row row{};
        row.defaultTag = new NembitTag(QStringLiteral("Default"));
        titleLine->addWidget(row.defaultTag);
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        row.status = new NembitConnectionStatusLine(model_->status(target));
        texts->addWidget(row.status);
        row.subtitle = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
        row.subtitle->setSingleLine(true);
        row.subtitle->setTextInteractionFlags(Qt::NoTextInteraction);
        texts->addWidget(row.subtitle);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        row.spinner = new QProgressBar;
        row.spinner->setRange(0, 0); // busy
        row.spinner->setTextVisible(false);
        row.spinner->setFixedSize(32, 6);
        line->addWidget(row.spinner);
        row.addKey = new NembitButton(QStringLiteral("Add key"), {NembitButtonStyle::Kind::quiet, true});
        // Each row has one: the name says whose key it adds.
        row.addKey->setAccessibleName(QStringLiteral("Add key for ") + q(target.name()));
        connect(row.addKey, &QAbstractButton::clicked, this, [this, target] { beginKeyEntry(target); });
        line->addWidget(row.addKey);
        row.manage = new NembitButton(QStringLiteral("Manage"), {NembitButtonStyle::Kind::quiet, true});
        row.manage->setAccessibleName(QStringLiteral("Manage ") + q(target.name()));
        // One menu lives as long as its button and is refilled by manageMenu on each click, so the
        // click handler makes no new top-level menu.
        menus_[target] = new QMenu(row.manage);
        connect(row.manage, &QAbstractButton::clicked, this, [this, target] {
            QMenu* menu = manageMenu(target);
            const Row& r = rows_.at(target);
            // The point (0, height) is the button's lower left corner, so the menu opens just
            // beneath it. popup returns at once, and the chosen action runs later.
            menu->popup(r.manage->mapToGlobal(QPoint(0, r.manage->height())));
        });
        line->addWidget(row.manage);
        rowColumn->addLayout(line);
        row.warning = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"));
        row.warning->setContentsMargins(32, 0, 0, 0);
        rowColumn->addWidget(row.warning);
        // The copy shares the same widgets, which belong to their Qt parents; Row itself owns
        // nothing.
        rows_[target] = row;
        rowsColumn->addWidget(rowWidget);
    }
    column->addWidget(new NembitCard(rows, 0, true));

    notice_ = new NembitNotice(QString(), NembitNotice::Tone::affirm);
    notice_->hide();
    column->addWidget(notice_);
    footer_ = new NembitText(q(model_->footer()), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    footer_->setWordWrap(true);
    column->addWidget(footer_);
    card_ = new PlanNotesCompanyCard(ai, account, this);
    column->addWidget(card_);

    // Connected only after every widget exists, because refresh uses the rows, testAll_ and
    // notice_ without null checks.
    changed_ = model_->changed.connect([this] { refresh(); });
    refresh();
}

// Cut before the members are destroyed, so no late change can run refresh on maps or a model that
// are already going away.
AIModelsSection::~AIModelsSection() { changed_.disconnect(); }

// Safe to repeat, since it only sets state on existing widgets. Each row shows exactly one of the
// spinner, "Add key" and "Manage": a busy row shows the spinner whether or not it has a key;
// otherwise the presence of a key decides. For example, a first key being saved shows the spinner
// alone, then "Manage" once it is held and no test is running.
void AIModelsSection::refresh() {
    for (const KeyTarget& target : kKeyTargets) {
        const Row& row = rows_.at(target);
        const bool hasKey = model_->hasKey(target);
        // A key being written waits for the keyring's answer as one under test waits for the company's.
        const bool underTest = model_->isTesting(target) || model_->isSaving(target);
        row.status->setState(model_->status(target));
        // The font follows the same hasKey value as the buttons, so a row with a key has its
        // subtitle in the monospaced style.
        row.subtitle->setSpec(hasKey ? NembitTypeSpec::mono : NembitTypeSpec::footnote);
        row.subtitle->setPlainText(q(model_->subtitle(target)));
        row.defaultTag->setVisible(model_->isDefault(target));
        row.spinner->setVisible(underTest);
        row.addKey->setVisible(!hasKey && !underTest);
        row.manage->setVisible(hasKey && !underTest);
        const auto warning = model_->warning(target);
        // The text is emptied along with hiding the notice, so an old warning does not linger in
        // the hidden widget.
        row.warning->setText(warning ? q(*warning) : QString());
        row.warning->setVisible(warning.has_value());
    }
    testAll_->setEnabled(model_->testAllEnabled());
    if (const auto& notice = model_->notice()) {
        notice_->setText(q(notice->message));
        // Only a success gets the affirming tone; any other kind of notice is shown as a warning.
        notice_->setTone(notice->kind == Toast::Kind::success ? NembitNotice::Tone::affirm : NembitNotice::Tone::warn);
        notice_->show();
    } else {
        notice_->hide();
    }
}

// Refills the target's existing menu from the model's present state, so the model list, the check
// mark and the default entry are current at each opening. Actions from an earlier call may be
// deleted by clear, so callers should not hold on to them.
QMenu* AIModelsSection::manageMenu(const KeyTarget& target) {
    QMenu* menu = menus_.at(target);
    menu->clear();
    menu->addAction(QStringLiteral("Test connection"), this, [this, target] { model_->runTest(target); });
    const auto models = model_->modelChoices(target);
    // With no models to offer, the submenu is left out instead of being shown empty.
    if (!models.empty()) {
        QMenu* choose = menu->addMenu(QStringLiteral("Choose model"));
        // An action group is exclusive by default, so checking one model unchecks the others. If
        // the chosen id is not in the list, no item starts checked.
        auto* group = new QActionGroup(choose);
        const std::string chosen = model_->chosenModel(target);
        for (const auto& id : models) {
            QAction* item = choose->addAction(q(id));
            item->setCheckable(true);
            item->setChecked(id == chosen);
            group->addAction(item);
            connect(item, &QAction::triggered, this, [this, target, id] { model_->chooseModel(target, id); });
        }
    }
    // The action dereferences target.provider when triggered, so offersUseAsDefault must be true
    // only for a target that has a provider.
    if (model_->offersUseAsDefault(target))
        menu->addAction(QStringLiteral("Use as default"), this, [this, target] { model_->useAsDefault(*target.provider); });
    menu->addAction(QStringLiteral("Replace key\u2026"), this, [this, target] { beginKeyEntry(target); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove key\u2026"), this, [this, target] { confirmRemoval(target); });
    return menu;
}

// Nothing is removed here: removeKey is handed over as the callback for the confirmation to run.
// The pointer is kept so that confirmation() can return the open question.
void AIModelsSection::confirmRemoval(const KeyTarget& target) {
    confirmation_ = SettingsConfirmation::ask(this, q(AIModelsModel::removeTitle(target)),
                                              q(AIModelsModel::removeMessage(target)), QStringLiteral("Remove key"),
                                              [this, target] { model_->removeKey(target); });
}

// Serves both "Add key" and "Replace key". An earlier sheet that still exists is discarded first,
// so keySheet_ follows the newest one; deleteLater lets any event it is handling finish before it
// goes.
void AIModelsSection::beginKeyEntry(const KeyTarget& target) {
    if (keySheet_) keySheet_->deleteLater();
    keySheet_ = new AIKeySheet(
        target,
        [this, target](const QString& typed, std::function<void(bool)> answered) {
            // The sheet depends on both results: the returned bool tells it whether to keep
            // waiting, and answered later unlocks it.
            return model_->saveAndTest(target, typed.toStdString(), std::move(answered));
        },
        this);
    // Once closed, the sheet deletes itself and keySheet_ becomes null, so the next entry starts
    // with an empty field.
    keySheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open shows the sheet without blocking, so the outcome arrives through the callback and not
    // as a return value here.
    keySheet_->open();
}

// Null before the first entry and again once the sheet has been destroyed, so callers must check
// it.
AIKeySheet* AIModelsSection::keySheet() const { return keySheet_; }

SettingsConfirmation* AIModelsSection::confirmation() const { return confirmation_; }

} // namespace nembit
