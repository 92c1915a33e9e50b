// Result values for the shell: a value or an error with a message and the place it came from.
#pragma once

#include <source_location>
#include <string>
#include <utility>
#include <variant>

namespace webshell {

// An error travels by value as a message for the reader plus the source position that produced it.
struct Error {
    std::string message;
    std::source_location where = std::source_location::current();

    // Prepends what the caller was doing: "setting up plugin fs: <message>".
    [[nodiscard]] Error with_context(std::string_view context) const {
        // Keeps the original `where`, so an error wrapped by several callers still points at the
        // place where it was first made.
        return Error{std::string(context) + ": " + message, where};
    }
};

// The default argument is evaluated at the call, so `where` names the caller's line and not this
// function's.
inline Error make_error(std::string message,
                        std::source_location where = std::source_location::current()) {
    return Error{std::move(message), where};
}

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::move(value)) {}
    Result(Error error) : state_(std::move(error)) {}

    [[nodiscard]] bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Throws std::bad_variant_access when the result holds an error, so test ok() first; error()
    // on a successful result throws in the same way.
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(state_); }

private:
    std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), failed_(true) {}

    [[nodiscard]] bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    // Unlike the general template this does not throw: on success it returns an Error with an
    // empty message.
    const Error& error() const { return error_; }

private:
    Error error_{};
    bool failed_ = false;
};

}  // namespace webshell
