// Interface core shared by every library and module of the process:
// GUIDs, IInterface, counted and uncounted object bases, the intrusive
// interface pointer and the Supports/as casts.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "tessel/Exception.h"

using HRESULT = int32_t;
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0;
  uint16_t D3 = 0;
  uint8_t D4[8] = {};

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either letter case) at
  // compile time, so interfaces can declare their identity as a constant.
  static constexpr TGUID Parse(std::string_view s) {
    TGUID g;
    if (!TryParse(s, g)) throw "malformed GUID literal";
    return g;
  }
  static constexpr bool TryParse(std::string_view s, TGUID& out) {
    if (s.size() != 38 || s[0] != '{' || s[37] != '}' || s[9] != '-' ||
        s[14] != '-' || s[19] != '-' || s[24] != '-')
      return false;
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    auto field = [&](size_t pos, size_t len, uint64_t& v) {
      v = 0;
      for (size_t i = 0; i < len; ++i) {
        int h = hex(s[pos + i]);
        if (h < 0) return false;
        v = (v << 4) | static_cast<uint64_t>(h);
      }
      return true;
    };
    uint64_t a = 0, b = 0, c = 0, d = 0, e = 0;
    if (!field(1, 8, a) || !field(10, 4, b) || !field(15, 4, c) ||
        !field(20, 4, d) || !field(25, 12, e))
      return false;
    TGUID g;
    g.D1 = static_cast<uint32_t>(a);
    g.D2 = static_cast<uint16_t>(b);
    g.D3 = static_cast<uint16_t>(c);
    g.D4[0] = static_cast<uint8_t>(d >> 8);
    g.D4[1] = static_cast<uint8_t>(d);
    for (int i = 0; i < 6; ++i) g.D4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
    out = g;
    return true;
  }

  friend constexpr bool operator==(const TGUID& x, const TGUID& y) {
    if (x.D1 != y.D1 || x.D2 != y.D2 || x.D3 != y.D3) return false;
    for (int i = 0; i < 8; ++i)
      if (x.D4[i] != y.D4[i]) return false;
    return true;
  }
};

// "{782CE8B0-66C0-4211-9A78-C54E19DBC5B3}": braces, upper-case hex, 38 chars.
std::string GUIDToString(const TGUID& g);
// Raises EConvertError for text that is not a GUID in that form.
TGUID StringToGUID(std::string_view s);
bool IsEqualGUID(const TGUID& a, const TGUID& b);

// The base of every interface. Interfaces are abstract structs deriving from
// it, each with `static constexpr TGUID IID`. Objects are never deleted
// through an interface pointer: _Release decides.
struct IInterface {
  static constexpr TGUID IID = TGUID::Parse("{00000000-0000-0000-C000-000000000046}");
  virtual HRESULT QueryInterface(const TGUID& iid, void** obj) = 0;
  virtual int32_t _AddRef() = 0;
  virtual int32_t _Release() = 0;

 protected:
  ~IInterface() = default;
};

// Root class of every framework object. ClassName() is readable (no
// mangling); GetInterface answers the interfaces the class declares.
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject();

  virtual std::string ClassName() const;
  // S_OK with an added reference in *obj, or E_NOINTERFACE (obj untouched).
  virtual HRESULT GetInterface(const TGUID& iid, void** obj);
  // True for objects whose lifetime their interface references decide.
  virtual bool IsRefCounted() const { return false; }

 protected:
  virtual int32_t ObjAddRef() { return -1; }
  virtual int32_t ObjRelease() { return -1; }

  template <class, class...>
  friend class Implements;
};

// Reference-counted base: freed when the last interface reference goes.
class TInterfacedObject : public TObject {
 public:
  bool IsRefCounted() const override { return true; }
  int32_t RefCount() const { return refCount_.load(); }

 protected:
  int32_t ObjAddRef() override { return ++refCount_; }
  int32_t ObjRelease() override {
    int32_t n = --refCount_;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<int32_t> refCount_{0};
};

// Uncounted base: _AddRef/_Release answer -1 and never free; the owner frees.
class TIntfObj : public TObject {};

// Gives Base the listed interfaces. Interfaces declared by an ancestor stay
// answered; an IInterface query yields the first interface listed here.
template <class Base, class... Intfs>
class Implements : public Base, public Intfs... {
  static_assert(std::is_base_of_v<TObject, Base>, "Implements<Base,...>: Base must derive from TObject");

 public:
  using Base::Base;

  HRESULT QueryInterface(const TGUID& iid, void** obj) override { return this->GetInterface(iid, obj); }
  int32_t _AddRef() override { return this->ObjAddRef(); }
  int32_t _Release() override { return this->ObjRelease(); }

  HRESULT GetInterface(const TGUID& iid, void** obj) override {
    if constexpr (sizeof...(Intfs) > 0) {
      if (iid == IInterface::IID) {
        IInterface* p = FirstIntf();
        p->_AddRef();
        *obj = p;
        return S_OK;
      }
      if ((Match<Intfs>(iid, obj) || ...)) return S_OK;
    }
    return Base::GetInterface(iid, obj);
  }

 protected:
  IInterface* FirstIntf() {
    using F = std::tuple_element_t<0, std::tuple<Intfs...>>;
    return static_cast<IInterface*>(static_cast<F*>(this));
  }

 private:

  template <class I>
  bool Match(const TGUID& iid, void** obj) {
    if (!(iid == I::IID)) return false;
    I* p = static_cast<I*>(this);
    p->_AddRef();
    *obj = p;
    return true;
  }
};

// Intrusive reference to an interface: _AddRef on copy, _Release on drop.
template <class I>
class IPtr {
 public:
  IPtr() noexcept = default;
  IPtr(std::nullptr_t) noexcept {}
  // Takes a new reference on p.
  IPtr(I* p) noexcept : p_(p) {
    if (p_) p_->_AddRef();
  }
  IPtr(const IPtr& o) noexcept : IPtr(o.p_) {}
  IPtr(IPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class J, class = std::enable_if_t<std::is_convertible_v<J*, I*>>>
  IPtr(const IPtr<J>& o) noexcept : IPtr(static_cast<I*>(o.get())) {}
  ~IPtr() { reset(); }

  IPtr& operator=(const IPtr& o) noexcept {
    IPtr(o).swap(*this);
    return *this;
  }
  IPtr& operator=(IPtr&& o) noexcept {
    IPtr(std::move(o)).swap(*this);
    return *this;
  }
  IPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Adopts a reference that was already counted (out-parameters of queries).
  static IPtr Attach(I* p) noexcept {
    IPtr r;
    r.p_ = p;
    return r;
  }
  I* Detach() noexcept { return std::exchange(p_, nullptr); }
  // Forgets the reference without releasing it: for objects that may
  // already be gone (a factory's reference on an object it does not own).
  void Forget() noexcept { p_ = nullptr; }

  void reset() noexcept {
    if (I* p = std::exchange(p_, nullptr)) p->_Release();
  }
  void swap(IPtr& o) noexcept { std::swap(p_, o.p_); }
  I* get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  I& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // Out-parameter for QueryInterface-style calls; drops the old reference.
  void** out() noexcept {
    reset();
    return reinterpret_cast<void**>(&p_);
  }

  friend bool operator==(const IPtr& a, const IPtr& b) noexcept { return a.p_ == b.p_; }
  friend bool operator==(const IPtr& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

 private:
  I* p_ = nullptr;
};

// Tested queries: true and a counted reference in `out`, or false.
template <class I>
bool Supports(IInterface* src, IPtr<I>& out) {
  out = nullptr;
  if (!src) return false;
  return src->QueryInterface(I::IID, out.out()) == S_OK && out;
}
template <class I, class J>
bool Supports(const IPtr<J>& src, IPtr<I>& out) {
  return Supports<I>(static_cast<IInterface*>(src.get()), out);
}
template <class I>
bool Supports(TObject* obj, IPtr<I>& out) {
  out = nullptr;
  if (!obj) return false;
  return obj->GetInterface(I::IID, out.out()) == S_OK && out;
}
bool Supports(TObject* obj, const TGUID& iid);
bool Supports(IInterface* src, const TGUID& iid);
// Objects of classes that also implement interfaces go by their class.
template <class T, class = std::enable_if_t<std::is_base_of_v<TObject, T>>>
bool Supports(T* obj, const TGUID& iid) {
  return Supports(static_cast<TObject*>(obj), iid);
}
template <class I, class T, class = std::enable_if_t<std::is_base_of_v<TObject, T>>>
bool Supports(T* obj, IPtr<I>& out) {
  return Supports<I>(static_cast<TObject*>(obj), out);
}

// Casts that raise EIntfCastError when the interface is not there.
[[noreturn]] void RaiseIntfCastError();
template <class I, class Src>
IPtr<I> as(Src&& src) {
  IPtr<I> r;
  if (!Supports<I>(std::forward<Src>(src), r)) RaiseIntfCastError();
  return r;
}
