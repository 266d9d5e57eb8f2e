#pragma once
// The one result type of the calls that can fail: files, writers, muxers and
// coders. Both types are [[nodiscard]] on the type itself, so a call whose
// result is dropped fails the build (-Werror=unused-result) wherever it is
// declared, and TRY hands a failure up without an if at every step.
//
// An Error is always a failure: the system's errno, or a layer's own code
// (an HRESULT, an OSErr, a libav error) with the layer named, plus a short
// word on the step that failed for the log.

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace plat {

class [[nodiscard]] Error {
public:
    enum class Kind : uint8_t { Errno, Layer };

    // `code` is an errno value (never 0: a zero becomes EIO, so that no
    // failure reads as success).
    static Error FromErrno(int code, const char* step = nullptr)
    {
        return Error(Kind::Errno, code != 0 ? code : EIO, step);
    }
    // The current errno, read at once.
    static Error FromLastErrno(const char* step = nullptr) { return FromErrno(errno, step); }
    // A layer's own code (`layer` names it: "hresult", "oserr", "libav", …).
    static Error FromLayer(const char* layer, int code, const char* step = nullptr)
    {
        Error e(Kind::Layer, code, step);
        e.m_layer = layer;
        return e;
    }

    Kind GetKind() const { return m_kind; }
    bool IsErrno() const { return m_kind == Kind::Errno; }
    // The errno, or the layer's code.
    int Code() const { return m_code; }
    // errno when this is one, else `fallback` (for callers that speak errno).
    int ErrnoOr(int fallback = EIO) const { return IsErrno() ? m_code : fallback; }
    const char* Layer() const { return m_layer ? m_layer : "errno"; }
    const char* Step() const { return m_step ? m_step : ""; }
    bool IsDiskFull() const { return IsErrno() && (m_code == ENOSPC || m_code == EDQUOT); }

    // "write: No space left on device" / "open codec: libav -22".
    std::string Describe() const
    {
        std::string s = m_step ? std::string(m_step) + ": " : std::string();
        if (IsErrno())
            s += std::strerror(m_code);
        else
            s += std::string(Layer()) + " " + std::to_string(m_code);
        return s;
    }

    friend bool operator==(const Error& a, const Error& b)
    {
        return a.m_kind == b.m_kind && a.m_code == b.m_code &&
               (a.m_kind == Kind::Errno || std::strcmp(a.Layer(), b.Layer()) == 0);
    }

private:
    Error(Kind kind, int code, const char* step) : m_kind(kind), m_code(code), m_step(step) {}

    Kind m_kind;
    int m_code;
    const char* m_step;             // a literal: lives for the program
    const char* m_layer = nullptr;  // a literal too
};

template <class T>
class [[nodiscard]] ErrorOr {
    static_assert(!std::is_same_v<std::decay_t<T>, Error>, "ErrorOr<Error> says nothing");

public:
    ErrorOr(T value) : m_v(std::in_place_index<0>, std::move(value)) {}
    ErrorOr(Error error) : m_v(std::in_place_index<1>, std::move(error)) {}
    template <class U, class = std::enable_if_t<std::is_constructible_v<T, U&&> && !std::is_same_v<std::decay_t<U>, Error> &&
                                                !std::is_same_v<std::decay_t<U>, ErrorOr>>>
    ErrorOr(U&& value) : m_v(std::in_place_index<0>, std::forward<U>(value))
    {
    }

    bool IsError() const { return m_v.index() == 1; }
    bool Ok() const { return m_v.index() == 0; }
    const Error& GetError() const { return std::get<1>(m_v); }
    Error ReleaseError() { return std::get<1>(std::move(m_v)); }
    T& Value() { return std::get<0>(m_v); }
    const T& Value() const { return std::get<0>(m_v); }
    T ReleaseValue() { return std::get<0>(std::move(m_v)); }
    T ValueOr(T fallback) const { return Ok() ? std::get<0>(m_v) : std::move(fallback); }

private:
    std::variant<T, Error> m_v;
};

template <>
class [[nodiscard]] ErrorOr<void> {
public:
    ErrorOr() = default; // success
    ErrorOr(Error error) : m_error(std::move(error)), m_failed(true) {}

    bool IsError() const { return m_failed; }
    bool Ok() const { return !m_failed; }
    const Error& GetError() const { return m_error; }
    Error ReleaseError() { return m_error; }
    void ReleaseValue() const {}

private:
    Error m_error = Error::FromErrno(EIO);
    bool m_failed = false;
};

// For a step whose failure is known and deliberately not reported further
// (a clean-up after another failure): says so where it is dropped.
template <class T>
inline void IgnoreError(ErrorOr<T>&&) {}
inline void IgnoreError(Error&&) {}

} // namespace plat

// Hands a failure up to the caller (whose return type takes an Error) and
// gives the value otherwise: `auto n = TRY(Read(fd));`.
#define TRY(expr)                                   \
    ({                                              \
        auto _orvanta_try = (expr);                 \
        if (_orvanta_try.IsError())                 \
            return _orvanta_try.ReleaseError();     \
        _orvanta_try.ReleaseValue();                \
    })
