// CefRefPtr: an intrusive reference-counted pointer over AddRef/Release.
#pragma once

#include <cstddef>
#include <utility>

template <class T>
class CefRefPtr {
public:
    typedef T element_type;
    CefRefPtr() : ptr_(nullptr) {}
    CefRefPtr(std::nullptr_t) : ptr_(nullptr) {}
    // This constructor is implicit, so a raw pointer such as `this` becomes a counted reference
    // wherever a CefRefPtr is expected. A null pointer takes no reference.
    CefRefPtr(T* p) : ptr_(p) {
        if (ptr_) ptr_->AddRef();
    }
    CefRefPtr(const CefRefPtr<T>& r) : CefRefPtr(r.ptr_) {}
    template <class U>
    CefRefPtr(const CefRefPtr<U>& r) : CefRefPtr(r.get()) {}
    // The reference moves over without touching the count, and the source is left null.
    CefRefPtr(CefRefPtr<T>&& r) noexcept : ptr_(r.ptr_) { r.ptr_ = nullptr; }
    ~CefRefPtr() {
        if (ptr_) ptr_->Release();
    }

    T* get() const { return ptr_; }
    operator T*() const { return ptr_; }
    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }

    // AddRef comes before Release, so assigning the object already held cannot free it midway.
    // With a count of 1, AddRef gives 2 and Release brings it back to 1.
    CefRefPtr<T>& operator=(T* p) {
        if (p) p->AddRef();
        T* old = ptr_;
        ptr_ = p;
        if (old) old->Release();
        return *this;
    }
    CefRefPtr<T>& operator=(const CefRefPtr<T>& r) { return *this = r.ptr_; }
    template <class U>
    CefRefPtr<T>& operator=(const CefRefPtr<U>& r) {
        return *this = r.get();
    }
    // Without the self-move check, the pointer would be nulled and its reference dropped, losing
    // the object.
    CefRefPtr<T>& operator=(CefRefPtr<T>&& r) noexcept {
        if (this != &r) {
            T* old = ptr_;
            ptr_ = r.ptr_;
            r.ptr_ = nullptr;
            if (old) old->Release();
        }
        return *this;
    }
    CefRefPtr<T>& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }
    void swap(CefRefPtr<T>& r) { std::swap(ptr_, r.ptr_); }

private:
    T* ptr_;
};
