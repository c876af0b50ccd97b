/*
 * Gives each object its own id and a shared handle that the destructor clears, so a Ref that
 * outlives the object reads null; also registers the root type.
 */
#include "platform/core/Object.h"

#include <atomic>

#include "platform/core/Reflect.h"

namespace vel {

namespace {
std::atomic<uint64_t> nextObjectId{1};
}

Object::Object() : id_(nextObjectId++), handle_(std::make_shared<ObjectHandle>()) { handle_->object = this; }

Object::~Object() {
    handle_->object = nullptr;
    handle_->freed = true;
}

const TypeInfo& Object::StaticType() {
    static TypeInfo& t = TypeRegistry::Get().Add("Object", nullptr);
    return t;
}
const TypeInfo& Object::GetType() const { return StaticType(); }

} // namespace vel
