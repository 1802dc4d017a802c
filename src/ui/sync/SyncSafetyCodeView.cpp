/*
 * Shows the code as one large centred text and gives the view and its text the same spoken label,
 * which accessibleLabel builds from the code.
 */
#include "ui/sync/SyncSafetyCodeView.h"

#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"

#include <QVBoxLayout>

namespace nembit {

namespace {

// Monospaced 40 points with 4 points between the digits.
const NembitTypeSpec kCodeSpec{NembitFace::mono, 40, 400, 1.2, 0.1, NembitTextStyle::largeTitle};

} // namespace

SyncSafetyCodeView::SyncSafetyCodeView(const std::string& code, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 16);
    digits_ = new NembitText(QString::fromStdString(code), kCodeSpec, NembitTheme::ink());
    digits_->setAlignment(Qt::AlignCenter);
    column->addWidget(digits_);
    setAccessibleName(accessibleLabel(code));
    digits_->setAccessibleName(accessibleName());
}

// Spaces in the code are dropped and one is put between characters, so "123 456" becomes "Safety
// code 1 2 3 4 5 6" and is not read as one number.
QString SyncSafetyCodeView::accessibleLabel(const std::string& code) {
    QStringList characters;
    for (const QChar c : QString::fromStdString(code))
        if (!c.isSpace()) characters << QString(c);
    return QStringLiteral("Safety code ") + characters.join(QLatin1Char(' '));
}

} // namespace nembit
