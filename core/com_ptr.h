// Owners for COM: an interface pointer released when it goes out of scope,
// and the apartment of the calling thread, entered for as long as a caller
// needs it.
//
//   ComApartment com;                       // balanced only when this call entered it
//   ComPtr<IShellLinkW> link;
//   CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
//                    reinterpret_cast<void**>(link.put()));
//   ComPtr<IPersistFile> file;
//   link.query(IID_IPersistFile, file);
#pragma once

#include <objbase.h>

#include <utility>

namespace cavalon {

template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      reset();
      pointer_ = std::exchange(other.pointer_, nullptr);
    }
    return *this;
  }
  ~ComPtr() { reset(); }

  T* get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  void reset() noexcept {
    if (pointer_) std::exchange(pointer_, nullptr)->Release();
  }
  // For out-parameters: releases the current interface first.
  T** put() noexcept {
    reset();
    return &pointer_;
  }
  // QueryInterface into another owner.
  template <typename U>
  HRESULT query(REFIID iid, ComPtr<U>& out) const noexcept {
    if (!pointer_) return E_POINTER;
    return pointer_->QueryInterface(iid, reinterpret_cast<void**>(out.put()));
  }

 private:
  T* pointer_ = nullptr;
};

// Enters the single-threaded apartment; leaves it again only when this
// object entered it (a thread that OleInitialize'd already gets S_FALSE,
// which also needs its CoUninitialize; a thread in another apartment keeps it).
class ComApartment {
 public:
  ComApartment() noexcept : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;
  ~ComApartment() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }

 private:
  HRESULT result_;
};

}  // namespace cavalon
