#pragma once

#include "base/Error.h"

#include <string>

namespace nembit {

enum class TeamsDispatchErrorCase { hostNotMicrosoft, deliveryFailed, notConfirmed, invalidWebhookUrl };

// Why the notes did not reach Teams; what() is the sentence to show.
class TeamsDispatchError : public CaseError<TeamsDispatchErrorCase> {
public:
    using Case = TeamsDispatchErrorCase;
    static TeamsDispatchError hostNotMicrosoft(const std::string& host);
    static TeamsDispatchError deliveryFailed(const std::string& detail);
    static TeamsDispatchError notConfirmed(const std::string& detail);
    static TeamsDispatchError invalidWebhookUrl();

private:
    using CaseError::CaseError;
};

} // namespace nembit
