// A value or the text of the error that prevented it: the way of reporting failure for calls whose
// caller needs to say what went wrong (the service, its loaders), without exceptions.
#pragma once

#include "platform/Reason.h"

#include <string>
#include <utility>
#include <variant>

namespace ovrano {

struct Failure {
    Failure(std::string message, Reason reason = {})
        : message(std::move(message)), reason(std::move(reason)) {}

    std::string message;
    // The same for a front end to word in its user's language; empty where only `message` was given.
    Reason reason;
};

// A failure for `reason`, its message the reason's English.
inline Failure FailureOf(Reason reason) {
    std::string message = Word(reason, Language::kEnglish);
    return Failure{std::move(message), std::move(reason)};
}

template <typename T> class Expected {
public:
    Expected(T value) : m_state(std::move(value)) {}
    Expected(Failure failure) : m_state(std::move(failure)) {}

    bool HasValue() const { return m_state.index() == 0; }
    explicit operator bool() const { return HasValue(); }

    // Only valid when HasValue().
    T& operator*() { return std::get<0>(m_state); }
    const T& operator*() const { return std::get<0>(m_state); }
    T* operator->() { return &std::get<0>(m_state); }
    const T* operator->() const { return &std::get<0>(m_state); }

    // Only valid when !HasValue().
    const std::string& Error() const { return std::get<1>(m_state).message; }
    // The failure's reason; the message as plain text where it was given alone.
    Reason Why() const {
        const Failure& failure = std::get<1>(m_state);
        return failure.reason.Empty() ? Plain(failure.message) : failure.reason;
    }

private:
    std::variant<T, Failure> m_state;
};

} // namespace ovrano
