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

// The sentence of a failure handed back through a completion.
inline std::string sentenceOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "An unknown error occurred.";
    }
}

} // namespace nembit
