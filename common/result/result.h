// The result of a step that can fail: its value, or why it failed.
//
// One shape for every fallible function, so a reader never has to guess whether an optional text
// is the value or the error. The error is a text by default; where callers branch on why a step
// failed, it is a struct that carries a kind beside the text (args::Error, json::ParseError).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace common {

// The failure side of a Result, spelled out: `return common::Failure(text);`, the one way to
// say that a step failed (a bare error does not convert to a Result).
template <class E>
struct Failure {
  explicit Failure(E e) : error(std::move(e)) {}
  E error;
};
Failure(const char*)->Failure<std::string>;

// What may stand unmarked for the value of a Result<T, E>: anything that converts to T, except
// what would also make an E. Otherwise `return why;` in a function returning
// Result<json::Value> would compile and turn the error text into a successful JSON string.
// Where T is E itself the two cannot be told apart by type, and a bare value is the value.
template <class U, class T, class E>
concept UnmarkedValue = std::is_convertible_v<U&&, T> &&
    (std::is_same_v<std::remove_cvref_t<U>, T> || std::is_same_v<T, E> ||
     !std::is_convertible_v<U&&, E>);

template <class T, class E = std::string>
class [[nodiscard]] Result {
  // Result<void>: success carries nothing.
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  Result() requires std::is_void_v<T> : v_(std::in_place_index<0>) {}
  template <class U = Stored>
  requires(!std::is_void_v<T> && UnmarkedValue<U, Stored, E>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  // The only way to make a failure: an error is never taken from a bare E.
  template <class F>
  requires std::is_convertible_v<F&&, E> Result(Failure<F> failure)
      : v_(std::in_place_index<1>, std::move(failure.error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  template <class U = T>
  requires(!std::is_void_v<U>) const U& value() const& { return std::get<0>(v_); }
  template <class U = T>
  requires(!std::is_void_v<U>) U& value() & { return std::get<0>(v_); }
  template <class U = T>
  requires(!std::is_void_v<U>) U && value() && {
    return std::get<0>(std::move(v_));
  }

  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<Stored, E> v_;
};

}  // namespace common
