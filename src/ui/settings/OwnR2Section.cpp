/*
 * Edits the bucket's four values, tests them with an upload and offers the choice of this bucket
 * for the archive. The settings hold the truth: each edit is written there first, and refresh()
 * then works out the buttons, the switch and the notices from the settings, the account and the
 * state of the test. Changes made elsewhere arrive through the two subscriptions and end in the
 * same refresh(). The text fields are the exception, as they are filled once in the constructor
 * and not read back later.
 */
#include "ui/settings/OwnR2Section.h"

#include "account/AccountManager.h"
#include "app/AppSettings.h"
#include "base/Error.h"
#include "outputs/DeveloperTools.h"
#include "outputs/OwnArchiveWording.h"
#include "ui/kit/NembitButton.h"
#include "ui/kit/NembitNotice.h"
#include "ui/kit/NembitRule.h"
#include "ui/kit/NembitText.h"
#include "ui/kit/NembitTheme.h"
#include "ui/kit/NembitTypeSpec.h"
#include "ui/settings/SettingsFields.h"
#include "ui/settings/SettingsRow.h"
#include "ui/settings/SettingsSection.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace nembit {

using namespace settingsFields;

namespace {
// Passed to the styling of all four fields, in pixels, and also the upper limit of their minimum
// width: a placeholder 120 wide gives a minimum of 132, one 300 wide stops at 260.
constexpr int kFieldWidth = 260;
} // namespace

OwnR2Section::OwnR2Section(Services services, QWidget* parent) : QWidget(parent), services_(std::move(services)) {
    setObjectName(QStringLiteral("ownR2Section"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // A settings section like the tab's others: four rows with the field at their trailing end.
    auto* section = new SettingsSection(QStringLiteral("Your own R2 bucket"), q(OwnArchiveWording::sectionFooter()));
    column->addWidget(section);

    AppSettings& settings = services_.settings;
    bool first = true;
    // Adds one row and ties its field to a setter. The lambda captures by reference and is used
    // only inside this constructor; the connection made in it keeps its own copy of the setter,
    // since that outlives the constructor.
    const auto addRow = [&](const QString& title, QLineEdit* edit, const std::string& value,
                            std::function<void(AppSettings&, std::string)> set) {
        edit->setText(q(value));
        // The echo mode must already be set on the field when it comes in, because it decides
        // between the two stylings.
        if (edit->echoMode() == QLineEdit::Password) styledSettingsSecureField(edit, kFieldWidth);
        else styledSettingsTextField(edit, kFieldWidth);
        // The whole placeholder shows: the field takes its full width when the row has it.
        edit->setMinimumWidth(std::min(kFieldWidth, edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 12));
        // A rule goes before each row but the first, so four rows get three rules between them;
        // the one that closes the list is added after the last row.
        if (!first) section->add(new NembitRule(0));
        first = false;
        section->add(new SettingsRow(title, std::nullopt, edit));
        // textEdited fires for the user's typing but not for setText(), so filling in the stored
        // value does not write it back.
        connect(edit, &QLineEdit::textEdited, this, [this, set = std::move(set)](const QString& text) {
            set(services_.settings, s(text));
            // Has to follow the setter, since whether the test can run is judged by the stored
            // values and not by the text in the fields.
            refresh();
        });
    };
    addRow(QStringLiteral("Account ID"), accountId_ = field(QStringLiteral("r2AccountId"), QStringLiteral("R2 account ID")),
           settings.r2AccountId(), [](AppSettings& to, std::string v) { to.setR2AccountId(std::move(v)); });
    addRow(QStringLiteral("Bucket name"),
           bucket_ = field(QStringLiteral("r2BucketName"), QStringLiteral("R2 bucket name")), settings.r2BucketName(),
           [](AppSettings& to, std::string v) { to.setR2BucketName(std::move(v)); });
    addRow(QStringLiteral("Access key ID"),
           accessKeyId_ = field(QStringLiteral("r2AccessKeyId"), QStringLiteral("R2 access key ID"), true),
           settings.r2AccessKeyId(), [](AppSettings& to, std::string v) { to.setR2AccessKeyId(std::move(v)); });
    addRow(QStringLiteral("Secret access key"),
           secret_ = field(QStringLiteral("r2SecretAccessKey"), QStringLiteral("R2 secret access key"), true),
           settings.r2SecretAccessKey(), [](AppSettings& to, std::string v) { to.setR2SecretAccessKey(std::move(v)); });
    section->add(new NembitRule(0));

    auto* blockHolder = new QWidget;
    auto* block = new QVBoxLayout(blockHolder);
    block->setContentsMargins(16, 12, 16, 12);
    block->setSpacing(8);
    test_ = new NembitButton(QStringLiteral("Test this bucket"), {NembitButtonStyle::Kind::quiet, true});
    test_->setObjectName(QStringLiteral("r2Test"));
    test_->setReservedCaptions({{QStringLiteral("Test this bucket"), {}}, {QStringLiteral("Testing\u2026"), QStringLiteral("progress")}});
    connect(test_, &QAbstractButton::clicked, this, [this] { runTest(); });
    auto* testRow = new QHBoxLayout;
    testRow->addWidget(test_);
    testRow->addStretch(1);
    block->addLayout(testRow);
    result_ = new NembitNotice({}, NembitNotice::Tone::affirm);
    result_->setObjectName(QStringLiteral("r2Result"));
    block->addWidget(result_);

    ownBucket_ = new QCheckBox(q(OwnArchiveWording::switchTitle));
    ownBucket_->setObjectName(QStringLiteral("r2OwnBucket"));
    // Writes only a real change. refresh() then reads the setting again, so the box ends up
    // showing what is stored.
    connect(ownBucket_, &QCheckBox::toggled, this, [this](bool on) {
        if (on != services_.settings.archiveToOwnBucket()) services_.settings.setArchiveToOwnBucket(on);
        refresh();
    });
    block->addWidget(ownBucket_);
    switchNote_ = wrapped({}, NembitTypeSpec::footnote, NembitTheme::inkSecondary());
    switchNote_->setObjectName(QStringLiteral("r2SwitchNote"));
    block->addWidget(switchNote_);
    choiceNotice_ = new NembitNotice({}, NembitNotice::Tone::neutral);
    choiceNotice_->setObjectName(QStringLiteral("r2ChoiceNotice"));
    block->addWidget(choiceNotice_);
    block->addWidget(wrapped(q(OwnArchiveWording::otherDevicesNote), NembitTypeSpec::footnote, NembitTheme::inkSecondary()));
    section->add(blockHolder);

    // The widget pointers have no initial value and refresh() uses them, so the subscriptions and
    // the first call come after everything has been built.
    accountChanged_ = services_.account.changed.connect([this] { refresh(); });
    settingsChanged_ = services_.settings.changed.connect([this](std::string_view) { refresh(); });
    refresh();
}

void OwnR2Section::refresh() {
    // The test needs both settings that allow it and a probe function; without either the button
    // is disabled and the tooltip asks for the fields.
    const bool canProbe = DeveloperTools::canProbeOwnBucket(services_.settings) && services_.probe;
    test_->setEnabled(!testing_ && canProbe);
    test_->setBusy(testing_);
    test_->setText(testing_ ? QStringLiteral("Testing\u2026") : QStringLiteral("Test this bucket"));
    test_->setToolTip(canProbe ? QStringLiteral("Uploads a small test file to this bucket")
                               : QStringLiteral("Fill in all four fields first"));
    result_->setVisible(outcome_.has_value());
    // The pair holds the text and whether it is a failure, so true gives the warning tone.
    if (outcome_) {
        result_->setText(q(outcome_->first));
        result_->setTone(outcome_->second ? NembitNotice::Tone::warn : NembitNotice::Tone::affirm);
    }

    const bool signedIn = services_.account.isSignedIn();
    const bool on = services_.settings.archiveToOwnBucket();
    ownBucket_->setVisible(signedIn);
    switchNote_->setVisible(signedIn);
    // Signals are blocked because the toggled handler calls refresh() again; this lets an outside
    // change reach the box without running that handler.
    if (ownBucket_->isChecked() != on) {
        const QSignalBlocker quiet(ownBucket_);
        ownBucket_->setChecked(on);
    }
    switchNote_->setPlainText(q(on ? OwnArchiveWording::switchOnNote : OwnArchiveWording::switchOffNote));
    // If no function for asking was supplied, the key counts as absent.
    const bool hasKey = services_.hasLibraryKey && services_.hasLibraryKey();
    // Three cases: signed out shows the sync notice in a neutral tone; signed in with the switch
    // off explains that state; with the switch on, the notice appears as a warning, and only while
    // the library key is absent. Signed in, switched on and with the key there, nothing is shown.
    if (!signedIn) {
        choiceNotice_->setVisible(true);
        choiceNotice_->setTone(NembitNotice::Tone::neutral);
        choiceNotice_->setText(q(OwnArchiveWording::needsSyncNotice));
    } else if (!on) {
        choiceNotice_->setVisible(true);
        choiceNotice_->setTone(NembitNotice::Tone::neutral);
        choiceNotice_->setText(q(OwnArchiveWording::switchOffExplanation));
    } else {
        choiceNotice_->setVisible(!hasKey);
        choiceNotice_->setTone(NembitNotice::Tone::warn);
        choiceNotice_->setText(q(OwnArchiveWording::needsSyncNotice));
    }
}

// Starts one test at a time. The earlier outcome is cleared first, so an old result does not stand
// beside a running test.
void OwnR2Section::runTest() {
    if (testing_ || !services_.probe) return;
    // Set before the probe is called, so that the state is right even if the probe answers before
    // it returns.
    testing_ = true;
    outcome_.reset();
    refresh();
    QPointer<OwnR2Section> self(this);
    // The callback changes widgets, so it has to be called on the main thread, and the button
    // stays disabled until it comes. The QPointer covers a section closed in the meantime.
    services_.probe([self](std::string message, std::exception_ptr error) {
        if (!self) return;
        self->testing_ = false;
        // An error takes precedence and any message passed with it is dropped; without one, the
        // message is shown as the success.
        self->outcome_ = error ? std::make_pair(sentenceOf(error), true) : std::make_pair(std::move(message), false);
        self->refresh();
    });
}

} // namespace nembit
