// SPDX-License-Identifier: GPL-3.0-or-later
// TResult: the one way the Qt-free code says that something failed: a value, or an error
// carrying the errno value, the path it concerns and the text a user reads.
#pragma once
#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmora {

// Why something failed. `Errno` is the system's errno value (0 where the cause is not a system
// call: a malformed file, a refused value); `Path` the file or folder it concerns ("" where none);
// `Text` the user's words for it, as the log or a message box shows them ("" where the caller
// words it from `Errno` and `Path`).
struct TError {
    int Errno = 0;
    std::string Path;
    std::string Text;

    // The text a user reads: `Text`, or else the system's words for `Errno`.
    std::string Message() const {
        if (!Text.empty() || Errno == 0)
            return Text;
        return std::strerror(Errno);
    }
};

// An error from a failed system call: errno `err` (positive) at `path`.
inline TError SystemError(int err, std::string path = {}) {
    return TError{err, std::move(path), {}};
}

// An error the program words itself.
inline TError TextError(std::string text, std::string path = {}, int err = 0) {
    return TError{err, std::move(path), std::move(text)};
}

// A value of type T, or the error that stopped it. TResult<void> (TStatus) is success or an error.
template <class T> class [[nodiscard]] TResult {
public:
    TResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    TResult(TError error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    // The value; only when Ok().
    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    // The value, or `fallback` when it failed.
    T ValueOr(T fallback) const& { return Ok() ? Value() : std::move(fallback); }

    // The error; only when !Ok().
    const TError& Error() const& { return std::get<1>(state_); }
    TError&& Error() && { return std::get<1>(std::move(state_)); }
    // The errno value of the error, 0 on success.
    int Errno() const { return Ok() ? 0 : Error().Errno; }

private:
    std::variant<T, TError> state_;
};

template <> class [[nodiscard]] TResult<void> {
public:
    TResult() = default;
    TResult(TError error) : error_(std::move(error)), failed_(true) {}

    bool Ok() const { return !failed_; }
    explicit operator bool() const { return Ok(); }
    const TError& Error() const& { return error_; }
    TError&& Error() && { return std::move(error_); }
    int Errno() const { return failed_ ? error_.Errno : 0; }

private:
    TError error_;
    bool failed_ = false;
};

using TStatus = TResult<void>;

} // namespace velmora
