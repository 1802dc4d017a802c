#pragma once

#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace nembit {

// Every failure the user may see: what() is the user-facing sentence.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    std::string sentence() const { return what(); }
};

// An error enumeration's case together with its sentence.
template <typename Case>
class CaseError : public Error {
public:
    CaseError(Case which, std::string sentence) : Error(std::move(sentence)), which_(which) {}
    Case which() const { return which_; }

private:
    Case which_;
};

// The sentence of a failure handed over as an exception; `fallback` for one
// that is not a standard exception.
inline std::string errorSentence(const std::exception_ptr& error, std::string fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return fallback;
    }
}

} // namespace nembit
