#pragma once
// Object: the base of everything a Ref<T> can point to (entities, components,
// assets). Destroying an object clears its handle at once, so every Ref to it
// reads as null from then on, while the memory itself is released later.
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

namespace vel {

class TypeInfo;
class Object;

struct ObjectHandle {
    Object* object = nullptr; // null once destroyed
    bool freed = false;       // the memory itself is gone
};

class Object {
public:
    Object();
    virtual ~Object();
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    const std::string& Name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    uint64_t InstanceId() const { return id_; }

    // Dynamic type from the reflection registry; the most derived registered type.
    virtual const TypeInfo& GetType() const;
    static const TypeInfo& StaticType();

    // True once Destroy took effect (the object counts as none from then on).
    bool IsDestroyed() const { return handle_->object == nullptr; }

    const std::shared_ptr<ObjectHandle>& Handle() const { return handle_; }

protected:
    // Clears the handle; called by the owner when destruction takes effect.
    void MarkDestroyed() { handle_->object = nullptr; }
    friend class Engine;
    friend class Entity;

private:
    std::string name_;
    uint64_t id_;
    std::shared_ptr<ObjectHandle> handle_;
};

// A weak reference to an Object (or a subclass). Reads as null once the object is destroyed.
template <class T>
class Ref {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(T* p) { Reset(p); }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    Ref(const Ref<U>& other) {
        Reset(other.Get());
    }

    T* Get() const {
        if (!handle_ || !handle_->object) return nullptr;
        return ptr_;
    }
    T* operator->() const { return Get(); }
    T& operator*() const { return *Get(); }
    explicit operator bool() const { return Get() != nullptr; }
    operator T*() const { return Get(); }

    void Reset(T* p = nullptr) {
        ptr_ = p;
        handle_ = p ? static_cast<const Object*>(p)->Handle() : nullptr;
        if (p && !handle_->object) ptr_ = nullptr;
    }
    Ref& operator=(T* p) {
        Reset(p);
        return *this;
    }
    Ref& operator=(std::nullptr_t) {
        Reset();
        return *this;
    }
    bool operator==(const Ref& o) const { return Get() == o.Get(); }
    bool operator==(const T* p) const { return Get() == p; }
    bool operator==(std::nullptr_t) const { return Get() == nullptr; }

private:
    T* ptr_ = nullptr;
    std::shared_ptr<ObjectHandle> handle_;
};

// "A destroyed object counts as none": true when p is null or destroyed.
inline bool IsNone(const Object* p) { return p == nullptr || p->IsDestroyed(); }

} // namespace vel
