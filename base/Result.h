#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

// Why something was refused or failed, in words a person reads on one line: an input, a file, a line. Where
// the system refused it, its errno too, for a caller whose answer depends on it (out of descriptors).
struct Failure {
    std::string reason;
    int osError = 0;
};

// A value, or the reason there is none. The one way a function says that it refused an input or could
// not read or write a file; ignoring one loses a failure, so the compiler warns.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}  // NOLINT(google-explicit-constructor): a value is a result
    Result(Failure failure) : m_state(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

    bool Ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return Ok(); }

    // Asked only of a value: a failure has none, and asking is a mistake of the caller's, not a throw.
    const T& Value() const& {
        assert(Ok());
        return *std::get_if<T>(&m_state);
    }
    T& Value() & {
        assert(Ok());
        return *std::get_if<T>(&m_state);
    }
    T&& Value() && {
        assert(Ok());
        return std::move(*std::get_if<T>(&m_state));
    }
    const T& operator*() const& { return Value(); }
    T& operator*() & { return Value(); }
    const T* operator->() const { return &Value(); }
    T* operator->() { return &Value(); }

    // Empty when there is a value.
    const std::string& Reason() const {
        static const std::string kNone;
        return Ok() ? kNone : std::get_if<Failure>(&m_state)->reason;
    }
    // 0 when there is a value, or when the system gave no errno.
    int OsError() const { return Ok() ? 0 : std::get_if<Failure>(&m_state)->osError; }

private:
    std::variant<T, Failure> m_state;
};

// Done, or the reason it could not be.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure)  // NOLINT(google-explicit-constructor): a failure is a result
        : m_reason(std::move(failure.reason)), m_osError(failure.osError), m_failed(true) {}

    bool Ok() const { return !m_failed; }
    explicit operator bool() const { return Ok(); }
    const std::string& Reason() const { return m_reason; }
    int OsError() const { return m_osError; }

private:
    std::string m_reason;
    int m_osError = 0;
    bool m_failed = false;
};

using Status = Result<void>;
