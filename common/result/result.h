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

// The failure side of a Result, spelled out: `return common::Failure(text);`. Needed where the
// value and the error have the same type (Result<std::string>), and clear everywhere else.
template <class E>
struct Failure {
  explicit Failure(E e) : error(std::move(e)) {}
  E error;
};
Failure(const char*)->Failure<std::string>;

template <class T, class E = std::string>
class [[nodiscard]] Result {
  // Result<void>: success carries nothing.
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

 public:
  Result() requires std::is_void_v<T> : v_(std::in_place_index<0>) {}
  template <class U = Stored>
  requires(!std::is_void_v<T> && std::is_convertible_v<U&&, Stored>) Result(U&& value)
      : v_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class F>
  requires std::is_convertible_v<F&&, E> Result(Failure<F> failure)
      : v_(std::in_place_index<1>, std::move(failure.error)) {}
  // An error alone is a failure, where it cannot be taken for a value.
  Result(E error) requires(!std::is_convertible_v<E, Stored>)
      : v_(std::in_place_index<1>, std::move(error)) {}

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
