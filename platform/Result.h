#pragma once
// Errors as values: a failed call keeps the name of what failed and errno.
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <variant>

namespace bv {

struct Error {
    std::string what; // the failed call or check, e.g. "open"
    int code = 0;     // errno, or 0 when the failure is not a system call

    static Error FromErrno(std::string what) { return Error{std::move(what), errno}; }
    std::string Describe() const {
        if (code == 0)
            return what;
        return what + ": " + std::strerror(code);
    }
};

template <typename T> class [[nodiscard]] Result {
public:
    Result(T value) : m_value(std::move(value)) {}
    Result(Error error) : m_value(std::move(error)) {}

    bool ok() const { return m_value.index() == 0; }
    bool has_value() const { return ok(); }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(m_value); }
    const T& value() const { return std::get<0>(m_value); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const { return std::get<1>(m_value); }

private:
    std::variant<T, Error> m_value;
};

template <> class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace bv
