#pragma once
// Two small COM tools: ComPtr<T>, a reference held by this code and released
// when the handle goes, and Callback<I>, an object of ours that implements a
// one-method handler interface (Invoke) with a function.

#include <objbase.h>
#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

namespace cp::platform::webview2 {

template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}
  ComPtr(const ComPtr& other) : p_(other.p_) {
    if (p_) p_->AddRef();
  }
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }
  ~ComPtr() { reset(); }

  // Takes over a reference the caller was given (an out parameter).
  static ComPtr adopt(T* p) {
    ComPtr c;
    c.p_ = p;
    return c;
  }
  // Takes a reference of its own to an object someone else holds.
  static ComPtr share(T* p) {
    if (p) p->AddRef();
    return adopt(p);
  }

  void reset() {
    if (p_) std::exchange(p_, nullptr)->Release();
  }
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For an out parameter: releases what is held first.
  T** put() {
    reset();
    return &p_;
  }

  // The object as another of its interfaces; empty when it has none.
  template <class U>
  ComPtr<U> as(const GUID& iid) const {
    ComPtr<U> out;
    if (p_) p_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
    return out;
  }

 private:
  T* p_ = nullptr;
};

// Releases the text a COM method returned (CoTaskMemAlloc'd) when it goes.
class CoText {
 public:
  CoText() = default;
  CoText(const CoText&) = delete;
  CoText& operator=(const CoText&) = delete;
  ~CoText() { CoTaskMemFree(text_); }
  LPWSTR* put() { return &text_; }
  const wchar_t* get() const { return text_ ? text_ : L""; }

 private:
  LPWSTR text_ = nullptr;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A handler object of ours: the runtime holds it by reference count and calls
// Invoke, which calls fn. Created with makeCallback, which hands out the
// first reference.
template <class Interface, class Signature>
class Callback;

template <class Interface, class... Args>
class Callback<Interface, HRESULT(Args...)> final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  Callback(const GUID& iid, Function fn) : iid_(iid), fn_(std::move(fn)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualGUID(riid, IID_IUnknown) || IsEqualGUID(riid, iid_)) {
      *object = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
  ULONG STDMETHODCALLTYPE Release() override {
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return fn_ ? fn_(args...) : S_OK; }

 private:
  ~Callback() = default;
  const GUID iid_;
  Function fn_;
  std::atomic<ULONG> refs_{1};
};

#pragma GCC diagnostic pop

template <class Method>
struct InvokeSignature;
template <class C, class... Args>
struct InvokeSignature<HRESULT (STDMETHODCALLTYPE C::*)(Args...)> {
  using type = HRESULT(Args...);
};

// A new handler object implementing Interface (whose identifier is iid) with fn.
template <class Interface, class F>
ComPtr<Interface> makeCallback(const GUID& iid, F fn) {
  using Signature = typename InvokeSignature<decltype(&Interface::Invoke)>::type;
  return ComPtr<Interface>::adopt(new Callback<Interface, Signature>(iid, std::move(fn)));
}

}  // namespace cp::platform::webview2
