// A value or the text of the error that prevented it: the way of reporting failure for calls whose
// caller needs to say what went wrong (the service, its loaders), without exceptions.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace ovrano {

struct Failure {
    std::string message;
};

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

private:
    std::variant<T, Failure> m_state;
};

} // namespace ovrano
