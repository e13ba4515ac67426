#pragma once

#include <cerrno>
#include <concepts>
#include <string>
#include <utility>
#include <variant>

namespace hq5n::protocol {

// What kind of failure it is, for the program to act on: whether waiting can mend it, or only the
// operator.
enum class FailureKind {
    Invalid,   // can never work as given: a malformed address or setting, a file of the wrong form,
               // a device that is no serial port
    Missing,   // not there now: no such device, host or file, an adapter unplugged
    InUse,     // another program has it
    Denied,    // there, but not ours to use: permissions, a peer that is not trusted
    Unreached, // nothing answered in time, or the far end refused or closed the connection
    System,    // the machine failed us: out of memory or descriptors, an I/O error
};

// Why something could not be done: its kind, and words for whoever asked (UTF-8).
struct Failure {
    FailureKind kind;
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
    // Only where there is no value.
    const Failure& Error() const { return std::get<1>(m_outcome); }
    // Empty when there is a value.
    const std::string& Reason() const {
        static const std::string none;
        return m_outcome.index() == 1 ? std::get<1>(m_outcome).reason : none;
    }

  private:
    std::variant<T, Failure> m_outcome;
};

// The kind of a failure the C library reports as `error` (errno).
constexpr FailureKind KindOfErrno(int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return FailureKind::Missing;
    case EACCES:
    case EPERM:
        return FailureKind::Denied;
    case EBUSY:
        return FailureKind::InUse;
    default:
        return FailureKind::System;
    }
}

// What gives back nothing but may fail.
struct Done {};
using Status = Result<Done>;

} // namespace hq5n::protocol
