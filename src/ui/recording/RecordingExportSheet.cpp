#include "ui/recording/RecordingExportSheet.h"

#include "base/Executor.h"
#include "base/LocalDateText.h"
#include "library/RecordingStore.h"
#include "outputs/MarkdownExport.h"
#include "outputs/RecordingDelivery.h"
#include "outputs/RecordingExport.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/SaveFolder.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace nembit {

namespace {

constexpr int kIdRole = Qt::UserRole + 1;

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

} // namespace

RecordingExportSheet::RecordingExportSheet(RecordingStore& store, std::unique_ptr<RecordingDelivery> delivery,
                                                 ChooseFile chooseFile, QWidget* parent)
    : QDialog(parent), store_(store), delivery_(std::move(delivery)), chooseFile_(std::move(chooseFile)) {
    setObjectName(QStringLiteral("RecordingExportSheet"));
    setWindowTitle(QStringLiteral("Export or send a recording"));
    setWindowModality(Qt::WindowModal);
    if (!chooseFile_)
        chooseFile_ = [](QWidget* owner, const QString& suggested, const QString& filter) {
            return QFileDialog::getSaveFileName(owner, QStringLiteral("Export"), suggested, filter);
        };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(10);
    list_ = new QListWidget(this);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list_, 1);

    auto* exportRow = new QHBoxLayout;
    formats_ = new QComboBox(this);
    for (ExportFormat format : RecordingExport::formats())
        formats_->addItem(fromStd(std::string(RecordingExport::label(format))), int(format));
    export_ = new NembitButton(QStringLiteral("Export…"), {NembitButtonStyle::Kind::primary, true}, this);
    copy_ = new NembitButton(QStringLiteral("Copy Markdown"), {NembitButtonStyle::Kind::quiet, true}, this);
    exportRow->addWidget(formats_);
    exportRow->addWidget(export_);
    exportRow->addWidget(copy_);
    exportRow->addStretch(1);
    layout->addLayout(exportRow);

    auto* sendRow = new QHBoxLayout;
    teams_ = new NembitButton(QStringLiteral("Send to Teams"), {NembitButtonStyle::Kind::quiet, true}, this);
    webhook_ = new NembitButton(QStringLiteral("Send to webhook"), {NembitButtonStyle::Kind::quiet, true}, this);
    sendRow->addWidget(teams_);
    sendRow->addWidget(webhook_);
    sendRow->addStretch(1);
    layout->addLayout(sendRow);

    notice_ = new NembitNotice(QString(), NembitNotice::Tone::neutral, std::nullopt, nullptr, this);
    notice_->hide();
    layout->addWidget(notice_);

    connect(list_, &QListWidget::itemSelectionChanged, this, [this] { refreshButtons(); });
    connect(export_, &QAbstractButton::clicked, this, [this] { exportSelected(); });
    connect(copy_, &QAbstractButton::clicked, this, [this] { copyMarkdown(); });
    connect(teams_, &QAbstractButton::clicked, this, [this] { send(true); });
    connect(webhook_, &QAbstractButton::clicked, this, [this] { send(false); });
    storeChanged_ = store_.recordingsChanged.connect([this] { reload(); });
    reload();
    resize(560, 420);
}

// A send still on its way reports to the stores, not to this sheet.
RecordingExportSheet::~RecordingExportSheet() = default;

void RecordingExportSheet::reload() {
    QString keep;
    if (QListWidgetItem* current = list_->currentItem()) keep = current->data(kIdRole).toString();
    list_->clear();
    for (const AudioRecordingSession& r : store_.recordings()) {
        auto* item = new QListWidgetItem(fromStd(r.title + "  \u00B7  " + localDateTimeText(r.createdAt)), list_);
        item->setData(kIdRole, fromStd(r.id.toString()));
        if (item->data(kIdRole).toString() == keep) list_->setCurrentItem(item);
    }
    if (!list_->currentItem() && list_->count() > 0) list_->setCurrentRow(0);
    refreshButtons();
}

void RecordingExportSheet::refreshButtons() {
    const bool any = selected() != nullptr;
    export_->setEnabled(any);
    copy_->setEnabled(any);
    teams_->setEnabled(any && delivery_ && delivery_->canSendToTeams());
    teams_->setToolTip(delivery_ && delivery_->canSendToTeams()
                           ? QStringLiteral("Send these notes to your Teams channel")
                           : QStringLiteral("Connect Teams in Settings \u203A Connections first"));
    webhook_->setEnabled(any && delivery_ && delivery_->canSendToWebhook());
    webhook_->setToolTip(delivery_ && delivery_->canSendToWebhook()
                             ? QStringLiteral("Post these notes to your own webhook")
                             : QStringLiteral("Add your webhook in Settings \u203A Connections first"));
}

const AudioRecordingSession* RecordingExportSheet::selected() const {
    QListWidgetItem* item = list_->currentItem();
    if (!item) return nullptr;
    const std::string id = item->data(kIdRole).toString().toStdString();
    const auto& all = store_.recordings();
    const auto it =
        std::find_if(all.begin(), all.end(), [&](const AudioRecordingSession& r) { return r.id.toString() == id; });
    return it == all.end() ? nullptr : &*it;
}

void RecordingExportSheet::exportSelected() {
    const AudioRecordingSession* recording = selected();
    if (!recording) return;
    const auto format = ExportFormat(formats_->currentData().toInt());
    const QString suggested = SaveFolder::suggest(fromStd(RecordingExport::fileName(*recording, format)));
    const QString filter = fromStd(std::string(RecordingExport::label(format)) + " (*." +
                                   std::string(RecordingExport::extension(format)) + ")");
    const QString path = chooseFile_(this, suggested, filter);
    if (path.isEmpty()) return;
    SaveFolder::remember(path);
    export_->setEnabled(false);
    showToast({"Exporting\u2026", Toast::Kind::success});
    // A long meeting's PDF takes a moment: written off the main thread.
    QPointer<RecordingExportSheet> self(this);
    Executor::background().post([self, copy = *recording, format, file = path.toStdString()] {
        Toast toast{"Exported to " + file + ".", Toast::Kind::success};
        try {
            RecordingExport::write(copy, format, file);
        } catch (const std::exception& e) {
            toast = {e.what(), Toast::Kind::failure};
        }
        Executor::main().post([self, toast] {
            if (!self) return;
            self->showToast(toast);
            self->refreshButtons();
        });
    });
}

void RecordingExportSheet::copyMarkdown() {
    const AudioRecordingSession* recording = selected();
    if (!recording) return;
    QApplication::clipboard()->setText(fromStd(MarkdownExport::render(*recording)));
    showToast({"Copied Markdown to the clipboard.", Toast::Kind::success});
}

void RecordingExportSheet::send(bool toTeams) {
    const AudioRecordingSession* recording = selected();
    if (!recording || !delivery_) return;
    NembitButton* button = toTeams ? teams_ : webhook_;
    button->setEnabled(false);
    showToast({toTeams ? "Sending to Teams\u2026" : "Sending to your webhook\u2026", Toast::Kind::success});
    QPointer<RecordingExportSheet> self(this);
    auto done = [self](Toast toast) {
        if (!self) return;
        self->showToast(toast);
        self->refreshButtons();
    };
    if (toTeams) delivery_->sendToTeams(recording->id, done);
    else delivery_->sendToWebhook(recording->id, done);
}

void RecordingExportSheet::showToast(const Toast& toast) {
    notice_->setText(fromStd(toast.displayText()));
    notice_->setTone(toast.isFailure() ? NembitNotice::Tone::warn : NembitNotice::Tone::affirm);
    notice_->show();
}

} // namespace nembit
