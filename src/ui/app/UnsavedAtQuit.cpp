/*
 * Decides whether a quit may go on while work is unsaved, and asks the user when it may not.
 * mayQuitNow() either answers at once or keeps the callback, waits for a background write and then
 * opens the question if something is still unsaved. The user's answer, a late successful save and
 * quitNow() all finish in end(), which hands the result to the callback once.
 */
#include "ui/app/UnsavedAtQuit.h"

#include "base/SaveProblems.h"
#include "library/RecordingStore.h"
#include "ui/kit/NembitAlert.h"
#include "wiring/ProcessEnd.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <string>
#include <vector>

namespace nembit {

namespace {

// How many recordings the question names before it counts the rest.
constexpr std::size_t kNamed = 5;

QString qs(const std::string& text) { return QString::fromStdString(text); }

} // namespace

UnsavedAtQuit::UnsavedAtQuit(SaveProblems& problems, RecordingStore* store, QObject* parent)
    : QObject(parent), problems_(problems), store_(store) {}

UnsavedAtQuit::~UnsavedAtQuit() {
    // The box is a child of the window it was opened over, not of this object, so it would
    // otherwise stay behind.
    if (question_) delete question_.data();
}

bool UnsavedAtQuit::somethingUnsaved() const {
    if (store_ && !store_->unwrittenTitles().empty()) return true;
    // The library's own sentence counts only while it leaves something of this launch unwritten.
    const std::optional<std::string> library = store_ ? store_->saveProblem() : std::nullopt;
    // Without a library problem the optional is empty and differs from every sentence, so each one
    // counts.
    for (const auto& sentence : problems_.sentences())
        if (sentence != library) return true;
    return false;
}

QString UnsavedAtQuit::unsavedText() const {
    if (!somethingUnsaved()) return {};
    const std::vector<std::string> titles = store_ ? store_->unwrittenTitles() : std::vector<std::string>{};
    const std::optional<std::string> library = store_ ? store_->saveProblem() : std::nullopt;
    QStringList lines;
    for (const auto& sentence : problems_.sentences())
        if (sentence != library || !titles.empty()) lines << qs(sentence);
    QString lost;
    if (titles.empty()) {
        lost = QStringLiteral("If you quit now, what is not saved could be lost.");
    } else {
        QStringList named;
        // With seven titles, five are quoted and "2 more" follows.
        for (std::size_t i = 0; i < titles.size() && i < kNamed; ++i)
            named << QStringLiteral("\u201C") + qs(titles[i]) + QStringLiteral("\u201D");
        if (titles.size() > kNamed) named << QStringLiteral("%1 more").arg(titles.size() - kNamed);
        lost = QStringLiteral("If you quit now, nembit keeps what it can for its next start, but these could be "
                              "lost: ") +
               named.join(QStringLiteral(", ")) + QStringLiteral(".");
    }
    lines << lost + QStringLiteral(" Stay, and nembit quits by itself once everything is saved.");
    return lines.join(QStringLiteral("\n\n"));
}

// True means the caller may quit now, and decided is dropped uncalled. False means the answer
// comes through decided.
bool UnsavedAtQuit::mayQuitNow(bool ask, QWidget* over, std::function<void(bool quit)> decided) {
    if (!ask) return true;
    const bool writing = store_ && store_->savingInBackground();
    if (!writing && !somethingUnsaved()) return true;
    over_ = over;
    decided_ = std::move(decided);
    if (!writing) {
        // The bool parameter hides the method of the same name, hence the explicit this.
        this->ask();
        return false;
    }
    // What a write under way makes of the library is known within the quit's bound, or not waited for.
    const int check = ++check_;
    // The store's callback and the timer race, and the first to arrive decides. If check is 1, the
    // first raises check_ to 2, so the other no longer matches and does nothing. The guarded
    // pointer covers a callback that comes after this object is gone.
    QPointer<UnsavedAtQuit> self(this);
    store_->whenWritten([self, check] {
        if (self && self->check_ == check) self->decideAfterWrite();
    });
    QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(kWorkAfterQuitBound), this,
                       [this, check] {
                           if (check_ == check) decideAfterWrite();
                       });
    return false;
}

void UnsavedAtQuit::decideAfterWrite() {
    ++check_;
    if (!decided_) return;
    if (somethingUnsaved()) ask();
    else end(true);
}

void UnsavedAtQuit::ask() {
    const QString headline = QStringLiteral("Some of your work is not saved yet");
    auto* box = new QMessageBox(over_);
    box->setObjectName(QStringLiteral("unsavedAtQuit"));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setIcon(QMessageBox::Warning);
    box->setWindowTitle(headline);
    // The titles of recordings stand in it.
    NembitAlert::setTexts(box, headline, unsavedText());
    QPushButton* stay = box->addButton(QStringLiteral("Don\u2019t Quit"), QMessageBox::RejectRole);
    QPushButton* quit = box->addButton(QStringLiteral("Quit Anyway"), QMessageBox::DestructiveRole);
    box->setDefaultButton(stay);
    box->setEscapeButton(stay);
    connect(box, &QMessageBox::finished, this, [this, box, quit] { end(box->clickedButton() == quit); });
    question_ = box;
    // Once everything got through, the quit the user asked for goes on.
    const auto saved = [this, headline] {
        // Runs on each change of save status: it ends the quit's wait once nothing is unsaved, or
        // brings the text up to date.
        if (!question_) return;
        if (!somethingUnsaved()) end(true);
        else NembitAlert::setTexts(question_, headline, unsavedText());
    };
    problemsChanged_ = problems_.changed.connect(saved);
    if (store_) storeChanged_ = store_->saveStatusChanged.connect(saved);
    // Returns at once; the answer arrives through the finished signal.
    box->open();
}

void UnsavedAtQuit::quitNow() { end(true); }

void UnsavedAtQuit::end(bool quit) {
    // Makes a wait still under way stale, so it cannot open the question again.
    ++check_;
    problemsChanged_.disconnect();
    storeChanged_.disconnect();
    // Callback and question are cleared before the box closes, because close() can emit finished
    // and enter end() again with false. That inner call then finds nothing to do, and the first
    // answer stands.
    auto decided = std::move(decided_);
    decided_ = nullptr;
    if (question_) {
        QMessageBox* box = question_;
        question_ = nullptr;
        box->close();
    }
    if (decided) decided(quit);
}

} // namespace nembit
