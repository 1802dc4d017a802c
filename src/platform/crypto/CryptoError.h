#pragma once

#include "base/Error.h"

namespace nembit {

// Why a primitive refused: the callers map these onto their own vocabularies.
enum class CryptoFailure {
    randomUnavailable, // the system's secure random source failed
    invalidKey,        // a raw key of the wrong length or form
    unsafeAgreement,   // a key agreement that gave the all-zero secret
    operationFailed,   // the library refused for another reason
};

class CryptoError : public CaseError<CryptoFailure> {
public:
    using CaseError::CaseError;
};

} // namespace nembit
