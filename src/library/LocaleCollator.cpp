/*
 * Compares UTF-8 texts through an ICU collator, set up once in the constructor and only read by
 * compare(). When neither the asked locale nor the root locale yields one, compare() falls back to
 * plain byte order.
 */
#include "library/LocaleCollator.h"

#include <unicode/coll.h>
#include <unicode/locid.h>

namespace nembit {

struct LocaleCollator::Impl {
    std::unique_ptr<icu::Collator> collator;
};

LocaleCollator::LocaleCollator(const std::string& localeName) : impl_(std::make_unique<Impl>()) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault() : icu::Locale(localeName.c_str());
    impl_->collator.reset(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !impl_->collator) {
        // ICU calls do nothing while the status holds a failure, so it is cleared before the
        // retry.
        status = U_ZERO_ERROR;
        impl_->collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (impl_->collator) {
        // Secondary strength: "Alpha" and "alpha" are equal, "resume" and "résumé" are not.
        impl_->collator->setStrength(icu::Collator::SECONDARY);
        status = U_ZERO_ERROR;
        // Makes canonically equivalent spellings compare equal, such as a composed é and e plus a
        // combining accent.
        impl_->collator->setAttribute(UCOL_NORMALIZATION_MODE, UCOL_ON, status);
    }
}

LocaleCollator::~LocaleCollator() = default;

int LocaleCollator::compare(std::string_view a, std::string_view b) const {
    if (!impl_->collator) return a.compare(b);
    UErrorCode status = U_ZERO_ERROR;
    const auto r = impl_->collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
    if (U_FAILURE(status)) return a.compare(b);
    return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

const LocaleCollator& LocaleCollator::current() {
    // The default locale is read once; later changes to it have no effect here.
    static const LocaleCollator collator;
    return collator;
}

} // namespace nembit
