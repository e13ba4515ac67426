#pragma once

#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace hq5n::protocol {

// Why something could not be done, in words for whoever asked (UTF-8).
struct Failure {
    std::string reason;
};

// What an open or a parse gives back: the thing asked for, or why not. The one shape every layer
// returns a failure in; no exception crosses a layer.
template <class T> class Result {
  public:
    template <class U>
    requires std::constructible_from<T, U&&> Result(U&& value)
        : m_outcome(std::in_place_index<0>, std::forward<U>(value)) {}
    Result(Failure failure)
        : m_outcome(std::in_place_index<1>, std::move(failure)) {}

    explicit operator bool() const { return m_outcome.index() == 0; }
    T& operator*() { return std::get<0>(m_outcome); }
    const T& operator*() const { return std::get<0>(m_outcome); }
    T* operator->() { return &std::get<0>(m_outcome); }
    const T* operator->() const { return &std::get<0>(m_outcome); }
    // Empty when there is a value.
    const std::string& Reason() const {
        static const std::string none;
        return m_outcome.index() == 1 ? std::get<1>(m_outcome).reason : none;
    }

  private:
    std::variant<T, Failure> m_outcome;
};

// What gives back nothing but may fail.
struct Done {};
using Status = Result<Done>;

} // namespace hq5n::protocol
