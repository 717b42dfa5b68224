// One shared instance per process for each service class (raster manager, processor, camera
// manager, ...). Creating it again hands back the same object and counts a reference in one byte;
// only the release that brings the count back to zero frees it.
#pragma once

#include <cstdint>

template <class T>
class SingleInstance {
 public:
  // Returns the one instance, creating it on first use, and counts a reference.
  static T* Acquire() {
    if (instance_ == nullptr) {
      instance_ = new T();
      refs_ = 0;
    }
    // The count is one byte. Once it is full the instance is pinned for the life of the process:
    // a wrapped count would free the object under callers that still hold it.
    if (refs_ < 255)
      ++refs_;
    else
      pinned_ = true;
    return instance_;
  }

  // Drops a reference; frees the instance when none is left.
  static void Release() {
    if (instance_ == nullptr || pinned_) return;
    if (refs_ > 0) --refs_;
    if (refs_ == 0) {
      delete instance_;
      instance_ = nullptr;
    }
  }

  static T* Get() { return instance_; }
  static uint8_t RefCount() { return refs_; }

 private:
  inline static T* instance_ = nullptr;
  inline static uint8_t refs_ = 0;
  inline static bool pinned_ = false;
};

// Holds one reference for as long as it lives; a unit declares one at namespace scope so that its
// service object exists from program load to program end.
template <class T>
class SingleInstanceHolder {
 public:
  SingleInstanceHolder() : ptr_(SingleInstance<T>::Acquire()) {}
  ~SingleInstanceHolder() { SingleInstance<T>::Release(); }
  SingleInstanceHolder(const SingleInstanceHolder&) = delete;
  SingleInstanceHolder& operator=(const SingleInstanceHolder&) = delete;
  T* operator->() const { return ptr_; }
  T& operator*() const { return *ptr_; }

 private:
  T* ptr_;
};
