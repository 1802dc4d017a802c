#include "ui/settings/AIModelsSection.h"

#include "ai/AIConnectionsManager.h"
#include "app/PlatformWording.h"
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

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }
QString name(AIProvider p) { return q(aiProvider::displayName(p)); }

const QString kNotSaved = QStringLiteral("This key was not saved to the keyring, so nothing is stored. Try entering it again.");

} // namespace

AIModelsSection::AIModelsSection(AIConnectionsManager& ai, QWidget* parent) : QWidget(parent), ai_(ai) {
    setObjectName(QStringLiteral("AIModelsSection"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->addWidget(new NembitSectionLabel(QStringLiteral("AI models")));
    header->addStretch(1);
    testAll_ = new NembitButton(QStringLiteral("Test all"), {NembitButtonStyle::Kind::quiet, true});
    connect(testAll_, &QAbstractButton::clicked, this, [this] { testAll(); });
    header->addWidget(testAll_);
    column->addLayout(header);

    auto* rows = new QWidget;
    auto* rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    for (auto provider : aiProvider::allCases) {
        if (provider != aiProvider::allCases.front()) rowsColumn->addWidget(new NembitRule(0));
        auto* rowWidget = new QWidget;
        auto* rowColumn = new QVBoxLayout(rowWidget);
        rowColumn->setContentsMargins(16, 8, 16, 8);
        rowColumn->setSpacing(8);
        auto* line = new QHBoxLayout;
        line->setSpacing(12);
        auto* icon = new QLabel;
        icon->setFixedWidth(20);
        icon->setPixmap(NembitSymbol::pixmap(q(aiProvider::symbolName(provider)), NembitTheme::inkSecondary().current(), 20));
        line->addWidget(icon);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* titleLine = new QHBoxLayout;
        titleLine->setSpacing(8);
        titleLine->addWidget(new NembitText(name(provider), NembitTypeSpec::callout, NembitTheme::ink()));
        Row row{};
        row.defaultTag = new NembitTag(QStringLiteral("Default"));
        titleLine->addWidget(row.defaultTag);
        titleLine->addStretch(1);
        texts->addLayout(titleLine);
        row.status = new NembitConnectionStatusLine(ai_.status().at(provider));
        texts->addWidget(row.status);
        row.subtitle = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
        row.subtitle->setSingleLine(true);
        texts->addWidget(row.subtitle);
        line->addLayout(texts, 1);
        line->addSpacing(8);
        row.addKey = new NembitButton(QStringLiteral("Add key"), {NembitButtonStyle::Kind::quiet, true});
        connect(row.addKey, &QAbstractButton::clicked, this, [this, provider] { beginKeyEntry(provider); });
        line->addWidget(row.addKey);
        row.manage = new NembitButton(QStringLiteral("Manage"), {NembitButtonStyle::Kind::quiet, true});
        row.menu = new QMenu(row.manage);
        connect(row.manage, &QAbstractButton::clicked, this, [this, provider] {
            rebuildMenu(provider);
            const Row& r = rows_.at(provider);
            r.menu->popup(r.manage->mapToGlobal(QPoint(0, r.manage->height())));
        });
        line->addWidget(row.manage);
        rowColumn->addLayout(line);
        row.warning = new NembitNotice(QString(), NembitNotice::Tone::warn, QStringLiteral("exclamationmark.triangle"));
        row.warning->setContentsMargins(32, 0, 0, 0);
        rowColumn->addWidget(row.warning);
        rows_[provider] = row;
        rowsColumn->addWidget(rowWidget);
    }
    column->addWidget(new NembitCard(rows, 0, true));

    notice_ = new NembitNotice(QString(), NembitNotice::Tone::affirm);
    notice_->hide();
    column->addWidget(notice_);
    auto* footer = new NembitText(
        QStringLiteral("Keys are kept in this ") + q(PlatformWording::deviceName) + QStringLiteral("'s ") +
            q(PlatformWording::keyring) +
            QStringLiteral(", never in preferences, and each one is sent only to the company that issued it. Testing a "
                           "key asks that company which models it can use and fills the model menu with the answer."),
        NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    footer->setWordWrap(true);
    column->addWidget(footer);

    changed_ = ai_.changed.connect([this] { refresh(); });
    refresh();
}

AIKeySheet* AIModelsSection::keySheet() const { return keySheet_; }

std::optional<QString> AIModelsSection::noticeText() const {
    if (notice_->isHidden()) return std::nullopt;
    return notice_->textView()->plainText();
}

void AIModelsSection::showNotice(const QString& text, bool success) {
    notice_->setText(text);
    notice_->setTone(success ? NembitNotice::Tone::affirm : NembitNotice::Tone::warn);
    notice_->show();
}

void AIModelsSection::refresh() {
    const auto usable = ai_.usableProvider();
    bool anyKey = false;
    for (auto provider : aiProvider::allCases) {
        const Row& row = rows_.at(provider);
        const auto found = ai_.status().find(provider);
        const AIConnectionStatus status = found == ai_.status().end() ? AIConnectionStatus::notConfigured() : found->second;
        const bool hasKey = ai_.hasKey(provider);
        anyKey = anyKey || hasKey;
        row.status->setState(status);
        row.subtitle->setSpec(hasKey ? NembitTypeSpec::mono : NembitTypeSpec::footnote);
        row.subtitle->setPlainText(hasKey ? q(ai_.model(provider))
                                          : q(aiProvider::company(provider)) + QStringLiteral(" \u00B7 ") +
                                                q(aiProvider::keyHint(provider)));
        row.defaultTag->setVisible(provider == ai_.preferredProvider() && hasKey && usable == provider);
        const bool underTest = testing_ == provider;
        row.addKey->setVisible(!hasKey && !underTest);
        row.manage->setVisible(hasKey && !underTest);
        QString warning;
        if (status.kind == AIConnectionStatus::Kind::failed) warning = QString::fromStdString(status.message);
        if (status.kind == AIConnectionStatus::Kind::notSaved) {
            warning = kNotSaved;
            if (const auto problem = ai_.keyringProblem()) warning += QStringLiteral(" ") + QString::fromStdString(*problem);
        }
        row.warning->setText(warning);
        row.warning->setVisible(!warning.isEmpty());
    }
    testAll_->setEnabled(!testing_ && anyKey);
}

void AIModelsSection::rebuildMenu(AIProvider provider) {
    QMenu* menu = rows_.at(provider).menu;
    menu->clear();
    menu->addAction(QStringLiteral("Test connection"), this, [this, provider] { runTest(provider); });
    const auto& models = ai_.availableModels().at(provider);
    if (!models.empty()) {
        QMenu* choose = menu->addMenu(QStringLiteral("Choose model"));
        auto* group = new QActionGroup(choose);
        for (const auto& id : models) {
            QAction* item = choose->addAction(QString::fromStdString(id));
            item->setCheckable(true);
            item->setChecked(id == ai_.model(provider));
            group->addAction(item);
            connect(item, &QAction::triggered, this, [this, provider, id] { chooseModel(provider, QString::fromStdString(id)); });
        }
    }
    if (provider != ai_.preferredProvider())
        menu->addAction(QStringLiteral("Use as default"), this, [this, provider] { useAsDefault(provider); });
    menu->addAction(QStringLiteral("Replace key\u2026"), this, [this, provider] { beginKeyEntry(provider); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Remove key\u2026"), this, [this, provider] {
        const QString n = name(provider);
        QMessageBox confirm(QMessageBox::Warning, QStringLiteral("Remove the ") + n + QStringLiteral(" key?"),
                            QStringLiteral("The key is deleted from this ") + q(PlatformWording::deviceName) +
                                QStringLiteral("'s ") + q(PlatformWording::keyring) + QStringLiteral(". ") + n +
                                QStringLiteral(" stops working here until a key is added again. Removing it here does "
                                               "not revoke it with ") +
                                n + QStringLiteral("."),
                            QMessageBox::Cancel, this);
        QAbstractButton* remove = confirm.addButton(QStringLiteral("Remove key"), QMessageBox::DestructiveRole);
        confirm.exec();
        if (confirm.clickedButton() == remove) removeKey(provider);
    });
}

void AIModelsSection::beginKeyEntry(AIProvider provider) {
    if (keySheet_) keySheet_->deleteLater();
    keySheet_ = new AIKeySheet(provider, [this, provider](const QString& typed) { return saveAndTest(provider, typed); },
                                  this);
    keySheet_->setAttribute(Qt::WA_DeleteOnClose);
    keySheet_->open();
}

bool AIModelsSection::saveAndTest(AIProvider provider, const QString& typed) {
    const QString key = typed.trimmed();
    if (key.isEmpty()) return false;
    if (!ai_.setKey(key.toStdString(), provider)) {
        QString sentence = QStringLiteral("The ") + name(provider) + QStringLiteral(" key could not be saved to this ") +
                           q(PlatformWording::deviceName) + QStringLiteral("'s ") + q(PlatformWording::keyring) +
                           QStringLiteral(", so nothing was stored.");
        if (const auto problem = ai_.keyringProblem()) sentence += QStringLiteral(" ") + QString::fromStdString(*problem);
        showNotice(sentence, false);
        return false;
    }
    runTest(provider);
    return true;
}

void AIModelsSection::runTest(AIProvider provider, std::function<void()> then) {
    testing_ = provider;
    refresh();
    QPointer<AIModelsSection> self(this);
    ai_.testConnection(provider, [self, provider, then = std::move(then)](AIConnectionStatus status) {
        if (!self) return;
        const QString n = name(provider);
        if (status.kind == AIConnectionStatus::Kind::connected) {
            if (self->ai_.providersWithKeys().size() == 1) self->ai_.setPreferredProvider(provider);
            self->showNotice(n + QStringLiteral(" connected, ") + QString::number(status.modelCount) +
                                 (status.modelCount == 1 ? QStringLiteral(" model") : QStringLiteral(" models")) +
                                 QStringLiteral(" available."),
                             true);
        } else if (status.kind == AIConnectionStatus::Kind::failed) {
            self->showNotice(QString::fromStdString(status.message), false);
        } else {
            self->showNotice(QStringLiteral("There is no ") + n + QStringLiteral(" key to test."), false);
        }
        if (self->testing_ == provider) self->testing_.reset();
        self->refresh();
        if (then) then();
    });
}

void AIModelsSection::testAll() {
    // One after another, in the fixed order; the last notice stays.
    auto next = std::make_shared<std::function<void(std::size_t)>>();
    QPointer<AIModelsSection> self(this);
    *next = [self, next](std::size_t index) {
        if (!self) return;
        while (index < aiProvider::allCases.size() && !self->ai_.hasKey(aiProvider::allCases[index])) ++index;
        if (index >= aiProvider::allCases.size()) return;
        self->runTest(aiProvider::allCases[index], [next, index] { (*next)(index + 1); });
    };
    (*next)(0);
}

void AIModelsSection::removeKey(AIProvider provider) {
    if (ai_.setKey("", provider)) showNotice(name(provider) + QStringLiteral(" key removed."), true);
    else
        showNotice(QStringLiteral("The ") + name(provider) + QStringLiteral(" key could not be removed from the ") +
                       q(PlatformWording::keyring) + QStringLiteral(", so it is still there."),
                   false);
}

void AIModelsSection::chooseModel(AIProvider provider, const QString& model) {
    ai_.setModel(model.toStdString(), provider);
    showNotice(name(provider) + QStringLiteral(" set to ") + model + QStringLiteral("."), true);
}

void AIModelsSection::useAsDefault(AIProvider provider) {
    ai_.setPreferredProvider(provider);
    showNotice(name(provider) + QStringLiteral(" is now the default."), true);
}

} // namespace nembit
