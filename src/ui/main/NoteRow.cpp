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
    explicit NoteTile(QWidget* parent) : QWidget(parent) {
        setFixedSize(28, 34);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        NembitPainting::box(painter, QRectF(rect()), 2, NembitTheme::surface(), NembitTheme::rule(), 1);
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
    void paintEvent(QPaintEvent*) override {}
};

QLabel* mark(const QString& symbol, const QString& tooltip, const QString& label, QWidget* parent) {
    auto* view = new QLabel(parent);
    view->setPixmap(NembitSymbol::pixmap(symbol, NembitTheme::inkTertiary(), 16, parent->devicePixelRatioF()));
    view->setToolTip(tooltip);
    view->setAccessibleName(label);
    view->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    return view;
}

} // namespace

NoteRow::NoteRow(const AudioRecordingSession& recording, const Inputs& inputs, Actions actions, QWidget* parent)
    : RowHighlight(parent), id_(recording.id), actions_(std::move(actions)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 12, 8, 12);
    row->setSpacing(12);

    open_ = new FlatButton(this);
    // A button keeps its full width by default; this one gives way, eliding the title first.
    open_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    open_->setAccessibleName(QString::fromStdString(recording.title));
    auto* content = new QHBoxLayout(open_);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(12);
    content->addWidget(new NoteTile(open_));
    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    title_ = new NembitText(QString::fromStdString(recording.title), NembitTypeSpec::title3, NembitTheme::ink(), open_);
    title_->setSingleLine(true);
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    lines->addWidget(title_);
    auto* second = new QHBoxLayout;
    auto add = [&](const QString& text, const NembitTypeSpec& spec) {
        auto* piece = new NembitText(text, spec, NembitTheme::inkSecondary(), open_);
        piece->setSingleLine(true);
        piece->setAttribute(Qt::WA_TransparentForMouseEvents);
        second->addWidget(piece);
        second_.append(piece);
    };
    if (inputs.processingStage) {
        second->setSpacing(8);
        auto* symbol = new QLabel(open_);
        symbol->setPixmap(NembitSymbol::pixmap(inputs.isWaitingStage ? QStringLiteral("clock") : QStringLiteral("arrow.clockwise"),
                                               NembitTheme::inkSecondary(), 12, devicePixelRatioF()));
        second->addWidget(symbol);
        add(*inputs.processingStage, NembitTypeSpec::footnote);
    } else {
        second->setSpacing(6);
        const QString dot = QStringLiteral("\u00B7");
        const bool hasFolder = inputs.folderName && !inputs.folderName->isEmpty();
        if (hasFolder) {
            add(*inputs.folderName, NembitTypeSpec::footnote);
            add(dot, NembitTypeSpec::footnote);
        }
        add(inputs.clockText, NembitTypeSpec::mono);
        add(dot, NembitTypeSpec::footnote);
        add(inputs.durationText, NembitTypeSpec::mono);
        if (!hasFolder) {
            add(dot, NembitTypeSpec::footnote);
            add(QString::fromStdString(recording.sourceDeviceName), NembitTypeSpec::footnote);
        }
    }
    second->addStretch(1);
    lines->addLayout(second);
    content->addLayout(lines, 1);
    content->addSpacing(8);
    if (recording.isSyncedToR2) {
        archiveMark_ = mark(QStringLiteral("checkmark.icloud"), QStringLiteral("In your archive"),
                            QStringLiteral("In your archive"), open_);
        content->addWidget(archiveMark_);
    }
    if (recording.isDispatchedToTeams) {
        teamsMark_ = mark(QStringLiteral("paperplane"), QStringLiteral("Sent to Microsoft Teams"),
                          QStringLiteral("Sent to Teams"), open_);
        content->addWidget(teamsMark_);
    }
    row->addWidget(open_, 1);
    connect(open_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onOpen) actions_.onOpen();
    });

    star_ = new IconButton(recording.isStarred ? QStringLiteral("star.fill") : QStringLiteral("star"),
                              recording.isStarred ? QStringLiteral("Unstar") : QStringLiteral("Star"), {32, 32}, this);
    star_->setInk(recording.isStarred);
    row->addWidget(star_);
    connect(star_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onToggleStar) actions_.onToggleStar();
    });

    QString symbol = inputs.isPlaying ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    QString label = inputs.isPlaying ? QStringLiteral("Stop preview") : QStringLiteral("Play preview");
    QString tooltip = inputs.isPlaying ? QStringLiteral("Stop the preview") : QStringLiteral("Play a preview");
    if (inputs.isDownloading) {
        symbol = QStringLiteral("arrow.clockwise");
        label = QStringLiteral("Downloading audio");
        tooltip = QStringLiteral("Downloading the audio from your archive");
    }
    play_ = new IconButton(symbol, label, {28, 28}, this);
    play_->setToolTip(tooltip);
    play_->setOutlined(true);
    row->addWidget(play_);
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (actions_.onTogglePlay) actions_.onTogglePlay();
    });
}

QString NoteRow::secondLine() const {
    QStringList parts;
    for (const NembitText* piece : second_) parts << piece->plainText();
    return parts.join(QLatin1Char(' '));
}

} // namespace nembit
