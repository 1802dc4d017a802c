#pragma once

#include "base/Error.h"

namespace nembit {

enum class CustomWebhookErrorCase { httpError, invalidURL };

// Why a post to the user's own webhook failed; what() is the sentence to show.
class CustomWebhookError : public CaseError<CustomWebhookErrorCase> {
public:
    using Case = CustomWebhookErrorCase;
    static CustomWebhookError httpError(int status);
    static CustomWebhookError invalidURL();
    // The status of an httpError, else 0.
    int status() const { return status_; }

private:
    CustomWebhookError(Case which, std::string sentence, int status)
        : CaseError(which, std::move(sentence)), status_(status) {}
    int status_ = 0;
};

} // namespace nembit
