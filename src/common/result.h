#pragma once
// A value or an error text, shaped like std::expected (GCC 12 ships <expected>
// only in C++23 mode; this can give way to std::expected once the project
// builds as C++23). The message is always the exact user-facing text.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace common {

struct Error {
    int code = 0;
    std::string message;

    Error() = default;
    Error(std::string text) : message(std::move(text)) {}
    Error(const char* text) : message(text) {}
    Error(int error_code, std::string text) : code(error_code), message(std::move(text)) {}
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_storage(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : m_storage(std::in_place_index<1>, std::move(error)) {}

    [[nodiscard]] bool has_value() const { return m_storage.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { assert(has_value()); return std::get<0>(m_storage); }
    const T& value() const& { assert(has_value()); return std::get<0>(m_storage); }
    T&& value() && { assert(has_value()); return std::get<0>(std::move(m_storage)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { assert(!has_value()); return std::get<1>(m_storage); }

private:
    std::variant<T, Error> m_storage;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_failed(true) {}

    [[nodiscard]] bool has_value() const { return !m_failed; }
    explicit operator bool() const { return has_value(); }
    const Error& error() const { assert(m_failed); return m_error; }

private:
    Error m_error;
    bool m_failed = false;
};

} // namespace common
