// A handler bound to an object, as the system's handler types are: the code
// that runs and the object it runs on. Two handlers have the same code when
// they call the same method of one class (whatever objects they are bound
// to), the same plain function, or the same lambda (every lambda is code of
// its own; what it captures is what it runs on).
// A value type: copy and call it on any thread the holder allows.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <functional>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace method_detail {
template <class F>
inline constexpr bool kIsFunction = false;
template <class S>
inline constexpr bool kIsFunction<std::function<S>> = true;
}  // namespace method_detail

template <class Signature>
class TMethod;

template <class R, class... Args>
class TMethod<R(Args...)> {
 public:
  TMethod() = default;
  TMethod(std::nullptr_t) {}

  // A method of an object: TMethod(this, &TMyModule::Handle).
  template <class Obj, class C>
  TMethod(Obj* object, R (C::*method)(Args...))
      : fn_([object, method](Args... a) -> R { return (object->*method)(std::forward<Args>(a)...); }) {
    SetCode(typeid(C), method);
  }
  template <class Obj, class C>
  TMethod(Obj* object, R (C::*method)(Args...) const)
      : fn_([object, method](Args... a) -> R { return (object->*method)(std::forward<Args>(a)...); }) {
    SetCode(typeid(C), method);
  }

  // A plain function; a null one is no handler.
  TMethod(R (*function)(Args...)) {
    if (!function) return;
    fn_ = function;
    SetCode(typeid(function), function);
  }

  // A lambda or another function object: its type is its code. A bound
  // method (std::bind) or a std::function hides which method it calls, so
  // neither is taken: bind a method as TMethod(object, &Class::Method).
  template <class F, class D = std::decay_t<F>,
            class = std::enable_if_t<!std::is_same_v<D, TMethod> && !std::is_pointer_v<D> &&
                                     !std::is_same_v<D, std::nullptr_t> && std::is_invocable_r_v<R, D&, Args...>>>
  TMethod(F&& f) : fn_(std::forward<F>(f)), codeType_(&typeid(D)) {
    static_assert(!std::is_bind_expression_v<D>, "bind a method as TMethod(object, &Class::Method)");
    static_assert(!method_detail::kIsFunction<D>, "a std::function does not tell its code: pass the method or lambda itself");
  }

  explicit operator bool() const { return static_cast<bool>(fn_); }
  R operator()(Args... a) const { return fn_(std::forward<Args>(a)...); }

  bool SameCode(const TMethod& other) const {
    return codeType_ && other.codeType_ && *codeType_ == *other.codeType_ && code_ == other.code_;
  }

 private:
  template <class P>
  void SetCode(const std::type_info& type, P pointer) {
    static_assert(sizeof(P) <= sizeof(code_), "a pointer to code larger than expected");
    codeType_ = &type;
    std::memcpy(code_.data(), &pointer, sizeof(P));
  }

  std::function<R(Args...)> fn_;
  const std::type_info* codeType_ = nullptr;        // the class, function type or lambda type
  std::array<unsigned char, 2 * sizeof(void*)> code_{};  // which method or function of it
};
