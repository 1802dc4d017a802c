#include "ui/settings/TemplateRow.h"

#include "settings/NotesSettingsModel.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitSymbol.h"
#include "ui/kit/NembitTag.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QHash>
#include <QMenu>
#include <QTransform>
#include <QVBoxLayout>

namespace nembit {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// A button drawn only by what it holds, so the whole label answers a click.
class HoldingButton : public QAbstractButton {
public:
    using QAbstractButton::QAbstractButton;

protected:
    void paintEvent(QPaintEvent*) override {}
};

constexpr int chevronSize = 12;

} // namespace

TemplateRow::TemplateRow(SummaryTemplate shown, std::optional<CustomSummaryTemplate> own, NotesSettingsModel& model,
                         bool ruleAbove, QWidget* parent)
    : QWidget(parent), shown_(std::move(shown)), own_(std::move(own)), model_(model) {
    setObjectName(QStringLiteral("templateRow"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (ruleAbove) outer->addWidget(new NembitRule(0, this));
    auto* body = new QVBoxLayout;
    body->setContentsMargins(16, 8, 16, 8);
    body->setSpacing(8);
    outer->addLayout(body);

    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    expand_ = new HoldingButton(this);
    expand_->setObjectName(QStringLiteral("templateExpand"));
    expand_->setCursor(Qt::PointingHandCursor);
    auto* label = new QHBoxLayout(expand_);
    label->setContentsMargins(0, 0, 0, 0);
    label->setSpacing(8);
    chevron_ = new QLabel(expand_);
    chevron_->setFixedSize(chevronSize, chevronSize);
    label->addWidget(chevron_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    // Both lines are drawn straight from the font, and styled before they get their text: a page of a
    // hundred own templates then lays out no rich text.
    auto* name = new NembitText(QString(), NembitTypeSpec::callout, NembitTheme::ink(), expand_);
    name->setWeight(500);
    name->setSingleLine(true);
    name->setPlainText(q(shown_.name));
    auto* subtitle = new NembitText(QString(), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), expand_);
    subtitle->setSingleLine(true);
    subtitle->setPlainText(q(shown_.subtitle));
    // The headings can be long; the line gives way rather than widening the page.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    expand_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    texts->addWidget(name);
    texts->addWidget(subtitle);
    label->addLayout(texts, 1);
    for (QWidget* part : {static_cast<QWidget*>(chevron_), static_cast<QWidget*>(name), static_cast<QWidget*>(subtitle)})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(expand_, 1);
    line->addSpacing(8);

    setDefault_ = new NembitButton(QStringLiteral("Set default"), {NembitButtonStyle::Kind::quiet, true}, this);
    setDefault_->setObjectName(QStringLiteral("templateSetDefault"));
    markerSlot_ = line->count();
    line->addWidget(setDefault_, 0, Qt::AlignVCenter);
    line_ = line;
    connect(setDefault_, &QAbstractButton::clicked, this, [this] { model_.setDefault(shown_.name); });

    if (own_) {
        options_ = new NembitButton(QString(), {NembitButtonStyle::Kind::quiet, true}, this);
        options_->setObjectName(QStringLiteral("templateOptions"));
        options_->setSystemImage(QStringLiteral("ellipsis"));
        options_->setAccessibleName(QStringLiteral("Options for ") + q(shown_.name));
        line->addWidget(options_, 0, Qt::AlignVCenter);
        connect(options_, &QAbstractButton::clicked, this,
                [this] { menu()->popup(options_->mapToGlobal(QPoint(0, options_->height()))); });
    }
    body->addLayout(line);

    // Built on first opening: most rows are never opened, and a page of many templates must paint at once.
    sections_ = new QWidget(this);
    sections_->hide();
    body->addWidget(sections_);
    connect(expand_, &QAbstractButton::clicked, this, [this] { model_.toggleExpanded(shown_.name); });
    refresh();
}

QMenu* TemplateRow::menu() {
    // Made when first wanted: a menu is a window of its own, too dear to make for every row.
    if (!menu_ && own_) {
        menu_ = new QMenu(this);
        edit_ = menu_->addAction(QStringLiteral("Edit\u2026"));
        menu_->addSeparator();
        delete_ = menu_->addAction(QStringLiteral("Delete\u2026"));
        connect(edit_, &QAction::triggered, this, [this] { Q_EMIT editRequested(*own_); });
        connect(delete_, &QAction::triggered, this, [this] { Q_EMIT deleteRequested(*own_); });
    }
    return menu_;
}

QAction* TemplateRow::editAction() {
    menu();
    return edit_;
}

QAction* TemplateRow::deleteAction() {
    menu();
    return delete_;
}

void TemplateRow::buildSections() {
    auto* list = new QVBoxLayout(sections_);
    list->setContentsMargins(20, 0, 0, 0);
    list->setSpacing(8);
    for (const auto& section : shown_.sections) {
        auto* block = new QVBoxLayout;
        block->setSpacing(1);
        auto* heading = new NembitText(q(section.heading), NembitTypeSpec::footnote, NembitTheme::ink(), sections_);
        heading->setWeight(600);
        auto* instruction =
            new NembitText(q(section.instruction), NembitTypeSpec::footnote, NembitTheme::inkSecondary(), sections_);
        instruction->setWordWrap(true);
        block->addWidget(heading);
        block->addWidget(instruction);
        list->addLayout(block);
    }
}

void TemplateRow::refresh() {
    const bool expanded = model_.isExpanded(shown_.name);
    // Every row draws the same two arrows; they are drawn once for each colour and scale.
    static QHash<QString, QPixmap> arrows;
    const QColor colour = NembitTheme::inkTertiary().current();
    const qreal scale = devicePixelRatioF();
    const QString key = colour.name(QColor::HexArgb) + QString::number(scale) + (expanded ? u'v' : u'>');
    auto found = arrows.find(key);
    if (found == arrows.end()) {
        QPixmap symbol = NembitSymbol::pixmap(QStringLiteral("chevron.right"), colour, chevronSize, scale);
        if (expanded && !symbol.isNull()) symbol = symbol.transformed(QTransform().rotate(90));
        found = arrows.insert(key, symbol);
    }
    chevron_->setPixmap(*found);
    if (expanded && !sections_->layout()) buildSections();
    expand_->setAccessibleName(q(model_.expandLabel(shown_.name)));
    // Every row has one: the name says which template it makes the default.
    setDefault_->setAccessibleName(QStringLiteral("Set default, ") + q(shown_.name));
    sections_->setVisible(expanded);
    const bool isDefault = model_.isDefault(shown_.name);
    if (isDefault && !defaultTag_) {
        // Only the default's row carries the tag, so it is made when a row becomes the default.
        defaultTag_ = new NembitTag(QStringLiteral("Default"), std::nullopt, true, std::nullopt, this);
        line_->insertWidget(markerSlot_, defaultTag_, 0, Qt::AlignVCenter);
    }
    if (defaultTag_) defaultTag_->setVisible(isDefault);
    setDefault_->setVisible(!isDefault);
}

} // namespace nembit
