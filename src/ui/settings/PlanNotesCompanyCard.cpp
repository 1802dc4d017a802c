/*
 * Shows which provider writes notes when the user has no key, and lets the user change it when
 * there is a choice. Picking an entry hands the provider to the AI manager, while changes in the
 * manager or the account lead back to refresh(), which rebuilds the card from their current
 * values. The card keeps no copy of the choice, and it is hidden while nobody is signed in.
 */
#include "ui/settings/PlanNotesCompanyCard.h"

#include "ai/AIConnectionsManager.h"
#include "ai/AIServiceAccount.h"
#include "ui/kit/NembitAccessibility.h"
#include "ui/kit/NembitCard.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

const QString kTitle = QStringLiteral("Notes with no AI key");

} // namespace

QString PlanNotesCompanyCard::explanationText(bool geminiOffered) {
    QString text = QStringLiteral("Used when a note or an answer is written with no AI key of your own. Claude is "
                                  "Anthropic's and runs in the United States.");
    if (geminiOffered)
        text += QStringLiteral(" Gemini is Google's, which can process it in any country where Google or its agents "
                               "have facilities. Google's terms do not allow Gemini in clinical practice, so keep "
                               "Claude for patient notes.");
    return text;
}

PlanNotesCompanyCard::PlanNotesCompanyCard(AIConnectionsManager& ai, AIServiceAccount* account, QWidget* parent)
    : QWidget(parent), ai_(ai), account_(account) {
    setObjectName(QStringLiteral("PlanNotesCompanyCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* rowWidget = new QWidget;
    auto* row = new QHBoxLayout(rowWidget);
    row->setContentsMargins(0, 0, 0, 0);
    auto* title = new NembitText(kTitle, NembitTypeSpec::body, NembitTheme::ink());
    title->setSingleLine(true);
    row->addWidget(title, 0, Qt::AlignVCenter);
    row->addSpacing(8);
    row->addStretch(1);
    current_ = new NembitText(QString(), NembitTypeSpec::body, NembitTheme::inkSecondary());
    row->addWidget(current_, 0, Qt::AlignVCenter);
    picker_ = new QComboBox;
    NembitAccessibility::setLabel(picker_, title);
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    column->addWidget(new NembitCard(rowWidget, 16, true));

    explanation_ = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    explanation_->setWordWrap(true);
    column->addWidget(explanation_);

    // QComboBox::activated fires for a user's pick and not for changes made in code, so refresh()
    // cannot write a choice back. An entry whose raw value no longer parses is ignored.
    connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (const auto provider = aiProvider::fromRawValue(picker_->itemData(index).toString().toStdString()))
            ai_.setPlanNotesProvider(*provider);
    });
    aiChanged_ = ai_.changed.connect([this] { refresh(); });
    if (account_) accountChanged_ = account_->observe([this] { refresh(); });
    refresh();
}

void PlanNotesCompanyCard::refresh() {
    const bool signedIn = account_ && account_->isSignedIn();
    // Signed out, the card hides and stops here. This also covers a null account, which the next
    // lines would dereference.
    setVisible(signedIn);
    if (!signedIn) return;
    const auto names = account_->notesProviders();
    const auto offered = AIConnectionsManager::managedProviders(names);
    // Worked out from the stored choice and the offered names together, so it can differ from the
    // stored choice. The result is displayed, not saved.
    const AIProvider current = AIConnectionsManager::effectiveManagedProvider(ai_.planNotesProvider(), names);
    // With two or more providers the picker shows; with one or none, the plain name takes its
    // place.
    const bool choice = offered.size() >= 2;
    current_->setVisible(!choice);
    current_->setPlainText(q(aiProvider::displayName(current)));
    picker_->setVisible(choice);
    {
        // Clearing and refilling would otherwise emit index changes for half-built lists. The
        // inner braces end the silence as soon as the list is complete.
        QSignalBlocker quiet(picker_);
        picker_->clear();
        for (auto provider : offered)
            picker_->addItem(q(aiProvider::displayName(provider)), q(aiProvider::rawValue(provider)));
        // findData gives -1 when the current provider is not among the offered ones, which leaves
        // the picker with nothing selected.
        picker_->setCurrentIndex(picker_->findData(q(aiProvider::rawValue(current))));
    }
    explanation_->setPlainText(
        explanationText(std::find(offered.begin(), offered.end(), AIProvider::gemini) != offered.end()));
}

} // namespace nembit
