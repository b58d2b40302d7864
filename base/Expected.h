// A value or the reason there is none: what an operation that may fail
// returns, the reason travelling with the result instead of beside it.
// It is the part of C++23's std::expected that Kestrine uses, with the same
// names, so that moving to std::expected is a rename once every compiler
// the project builds with has <expected>.
//
//     Expected<Table, std::string> LoadTable(unsigned number);
//     if (auto table = LoadTable(437))  ... use *table ...
//     else                              ... say table.error() ...
//
// and inside LoadTable: `return table;` or `return Unexpected(why);`.
#pragma once

#include <exception>
#include <type_traits>
#include <utility>
#include <variant>

namespace kestrine {

// The error an Expected is made from: `return Unexpected("no such table");`.
template <class E>
class Unexpected {
public:
    template <class G = E>
    requires(!std::is_same_v<std::remove_cvref_t<G>, Unexpected> &&
             std::is_constructible_v<E, G>) constexpr explicit Unexpected(G&& error)
        : error_(std::forward<G>(error))
    {
    }

    constexpr const E& error() const& noexcept { return error_; }
    constexpr E& error() & noexcept { return error_; }
    constexpr E&& error() && noexcept { return std::move(error_); }

private:
    E error_;
};

template <class E>
Unexpected(E) -> Unexpected<E>;

// What value() throws when there is no value; it carries the error.
template <class E>
class BadExpectedAccess : public std::exception {
public:
    explicit BadExpectedAccess(E error) : error_(std::move(error)) {}
    const char* what() const noexcept override { return "bad access to Expected without a value"; }
    const E& error() const& noexcept { return error_; }

private:
    E error_;
};

namespace detail {

template <class>
inline constexpr bool kIsUnexpected = false;
template <class E>
inline constexpr bool kIsUnexpected<Unexpected<E>> = true;

// What Expected<T, E> and Expected<void, E> share: the state (a V, which is
// T or for void std::monostate, or the error), the error and the question
// whether there is a value.
template <class V, class E>
class ExpectedState {
public:
    // An error.
    template <class G>
    requires std::is_constructible_v<E, const G&>
    constexpr explicit(!std::is_convertible_v<const G&, E>) ExpectedState(const Unexpected<G>& error)
        : state_(std::in_place_index<1>, error.error())
    {
    }
    template <class G>
    requires std::is_constructible_v<E, G>
    constexpr explicit(!std::is_convertible_v<G, E>) ExpectedState(Unexpected<G>&& error)
        : state_(std::in_place_index<1>, std::move(error).error())
    {
    }

    constexpr bool has_value() const noexcept { return state_.index() == 0; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // The error; there must be one.
    constexpr const E& error() const& noexcept { return *std::get_if<1>(&state_); }
    constexpr E& error() & noexcept { return *std::get_if<1>(&state_); }
    constexpr E&& error() && noexcept { return std::move(*std::get_if<1>(&state_)); }

protected:
    template <class... Args>
    constexpr explicit ExpectedState(std::in_place_index_t<0> value, Args&&... args)
        : state_(value, std::forward<Args>(args)...)
    {
    }

    // BadExpectedAccess with the error when there is no value.
    constexpr void check() const
    {
        if (!has_value())
            throw BadExpectedAccess<E>(error());
    }

    std::variant<V, E> state_;
};

} // namespace detail

template <class T, class E>
class Expected : public detail::ExpectedState<T, E> {
    using State = detail::ExpectedState<T, E>;

public:
    using value_type = T;
    using error_type = E;
    using State::State;

    // A value: anything T is made from, implicitly where T converts from it.
    template <class U = T>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Expected> && !detail::kIsUnexpected<std::remove_cvref_t<U>> &&
             std::is_constructible_v<T, U>) constexpr explicit(!std::is_convertible_v<U, T>) Expected(U&& value)
        : State(std::in_place_index<0>, std::forward<U>(value))
    {
    }

    // The value; there must be one.
    constexpr const T& operator*() const& noexcept { return *std::get_if<0>(&this->state_); }
    constexpr T& operator*() & noexcept { return *std::get_if<0>(&this->state_); }
    constexpr T&& operator*() && noexcept { return std::move(*std::get_if<0>(&this->state_)); }
    constexpr const T* operator->() const noexcept { return std::get_if<0>(&this->state_); }
    constexpr T* operator->() noexcept { return std::get_if<0>(&this->state_); }

    // The value, or BadExpectedAccess with the error when there is none.
    constexpr const T& value() const&
    {
        this->check();
        return **this;
    }
    constexpr T& value() &
    {
        this->check();
        return **this;
    }
    constexpr T&& value() &&
    {
        this->check();
        return std::move(**this);
    }
};

// Success with nothing to return, or the error.
template <class E>
class Expected<void, E> : public detail::ExpectedState<std::monostate, E> {
    using State = detail::ExpectedState<std::monostate, E>;

public:
    using value_type = void;
    using error_type = E;
    using State::State;

    constexpr Expected() noexcept : State(std::in_place_index<0>) {}

    // Nothing, or BadExpectedAccess with the error.
    constexpr void value() const { this->check(); }
};

} // namespace kestrine
