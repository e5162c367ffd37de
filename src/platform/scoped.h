// RAII owners for the Win32 handles the program acquires, so that no early
// return or exception leaks one. Header only: the archive component's
// Win32 files use it too.
#pragma once

#include <windows.h>

#include "platform/shell_calls.h"

namespace platform {

/// Initialises COM (single-threaded apartment) on this thread for the
/// scope's life; uninitialises only when the initialisation succeeded.
class CoInitializeScope {
 public:
  CoInitializeScope()
      : result_(sys::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  ~CoInitializeScope() {
    if (SUCCEEDED(result_)) sys::CoUninitialize();
  }
  CoInitializeScope(const CoInitializeScope&) = delete;
  CoInitializeScope& operator=(const CoInitializeScope&) = delete;

  /// S_OK, S_FALSE (already initialised) or the failure code.
  HRESULT result() const { return result_; }
  bool ok() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

/// OLE for this thread for the scope's life: a single-threaded COM
/// apartment plus what drag and drop and the folder browser's new style
/// need.
class OleInitializeScope {
 public:
  OleInitializeScope() : result_(sys::OleInitialize(nullptr)) {}
  ~OleInitializeScope() {
    if (SUCCEEDED(result_)) sys::OleUninitialize();
  }
  OleInitializeScope(const OleInitializeScope&) = delete;
  OleInitializeScope& operator=(const OleInitializeScope&) = delete;

  bool ok() const { return SUCCEEDED(result_); }

 private:
  HRESULT result_;
};

/// Holds a handle and releases it with `Close` unless it is `Invalid`.
template <typename T, T Invalid, typename Closer>
class ScopedResource {
 public:
  ScopedResource() = default;
  explicit ScopedResource(T value) : value_(value) {}
  ~ScopedResource() { reset(); }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ScopedResource(ScopedResource&& other) noexcept : value_(other.release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  T get() const { return value_; }
  bool valid() const { return value_ != Invalid; }
  explicit operator bool() const { return valid(); }
  /// Releases the current handle and returns where an API may store a new.
  T* receive() {
    reset();
    return &value_;
  }
  T release() {
    T value = value_;
    value_ = Invalid;
    return value;
  }
  void reset(T value = Invalid) {
    if (value_ != Invalid) Closer()(value_);
    value_ = value;
  }

 private:
  T value_ = Invalid;
};

struct RegCloseKeyCloser {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
struct FreeLibraryCloser {
  void operator()(HMODULE module) const { FreeLibrary(module); }
};
struct DestroyWindowCloser {
  void operator()(HWND window) const { DestroyWindow(window); }
};

/// A file handle from CreateFileW (invalid is INVALID_HANDLE_VALUE).
class ScopedFile {
 public:
  ScopedFile() = default;
  explicit ScopedFile(HANDLE h) : h_(h) {}
  ~ScopedFile() { reset(); }
  ScopedFile(const ScopedFile&) = delete;
  ScopedFile& operator=(const ScopedFile&) = delete;
  ScopedFile(ScopedFile&& other) noexcept : h_(other.h_) {
    other.h_ = INVALID_HANDLE_VALUE;
  }
  ScopedFile& operator=(ScopedFile&& other) noexcept {
    if (this != &other) {
      reset(other.h_);
      other.h_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  void reset(HANDLE h = INVALID_HANDLE_VALUE) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }
  /// Closes the handle; false when the system reported an error on closing
  /// (a written file's data may then be incomplete).
  bool close() {
    const bool ok = !valid() || CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_ = INVALID_HANDLE_VALUE;
};

/// A handle from FindFirstFileW, closed with FindClose.
class ScopedFindHandle {
 public:
  explicit ScopedFindHandle(HANDLE h) : h_(h) {}
  ~ScopedFindHandle() {
    if (valid()) FindClose(h_);
  }
  ScopedFindHandle(const ScopedFindHandle&) = delete;
  ScopedFindHandle& operator=(const ScopedFindHandle&) = delete;

  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE h_;
};

/// A registry key, closed with RegCloseKey.
using ScopedRegKey = ScopedResource<HKEY, nullptr, RegCloseKeyCloser>;
/// A loaded library, released with FreeLibrary.
using ScopedLibrary = ScopedResource<HMODULE, nullptr, FreeLibraryCloser>;
/// A window, destroyed with DestroyWindow.
using ScopedWindow = ScopedResource<HWND, nullptr, DestroyWindowCloser>;

}  // namespace platform
