// Exception base with a %s/%d formatter, and the typed value list that
// formatting, page messages and page function calls share.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A value of the typed value list: 32-bit integer, Boolean, 64-bit integer,
// text, or some other kind that carries no value the system reads.
class TValue {
 public:
  enum class Kind { Int, Bool, Int64, Text, Other };
  struct OtherTag {};

  TValue(int32_t v) : v_(v) {}
  TValue(bool v) : v_(v) {}
  TValue(int64_t v) : v_(v) {}
  TValue(std::string v) : v_(std::move(v)) {}
  TValue(std::string_view v) : v_(std::string(v)) {}
  TValue(const char* v) : v_(std::string(v ? v : "")) {}
  TValue(OtherTag) : v_(OtherTag{}) {}
  static TValue Other() { return TValue(OtherTag{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool IsInt() const { return kind() == Kind::Int; }
  bool IsBool() const { return kind() == Kind::Bool; }
  bool IsInt64() const { return kind() == Kind::Int64; }
  bool IsText() const { return kind() == Kind::Text; }
  int32_t AsInt() const { return std::get<int32_t>(v_); }
  bool AsBool() const { return std::get<bool>(v_); }
  int64_t AsInt64() const { return std::get<int64_t>(v_); }
  const std::string& AsText() const { return std::get<std::string>(v_); }

  friend bool operator==(const TValue& a, const TValue& b) {
    if (a.v_.index() != b.v_.index()) return false;
    if (a.kind() == Kind::Other) return true;
    return a.v_ == b.v_;
  }

 private:
  friend bool operator==(const OtherTag&, const OtherTag&) { return true; }
  std::variant<int32_t, bool, int64_t, std::string, OtherTag> v_;
};
using TValueList = std::vector<TValue>;

// The platform's format function over the typed value list: %s takes a
// text, %d/%u/%x a whole number, %% is a percent sign; an optional
// "-", width and ".precision" are honoured. A directive that does not fit
// its argument raises EConvertError.
std::string Format(std::string_view fmt, const TValueList& args);

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  Exception(std::string_view fmt, const TValueList& args) : message_(Format(fmt, args)) {}
  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }
  virtual std::string ClassName() const { return "Exception"; }

 private:
  std::string message_;
};

// The message of the exception being handled ("unknown error" for one
// that is no std::exception); call only inside a catch.
std::string CurrentErrorMessage();

#define TESSEL_DECLARE_EXCEPTION(Name, Parent)                   \
  class Name : public Parent {                                   \
   public:                                                       \
    using Parent::Parent;                                        \
    std::string ClassName() const override { return #Name; }     \
  }

TESSEL_DECLARE_EXCEPTION(EConvertError, Exception);
TESSEL_DECLARE_EXCEPTION(EIntfCastError, Exception);
TESSEL_DECLARE_EXCEPTION(EAbstractError, Exception);
