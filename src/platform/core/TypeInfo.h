#pragma once
// The reflection registry: each registered type has a name, a base, data fields
// (set by name from scene data, written to dumps) and public operations (called by
// name from bindings, mission scripts and remote calls). Registration sits beside
// each type's definition (see Reflect.h).
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/core/SmallFunction.h"
#include "platform/core/Value.h"

namespace vel {

class Object;
class LoadContext;
class BoundEventBase;

// The per-frame hooks of a component class, as bits: the engine calls each hook only on the
// components whose class overrides it.
enum ComponentHook : uint32_t {
    kHookUpdate = 1u << 0,
    kHookLateUpdate = 1u << 1,
    kHookFixedUpdate = 1u << 2,
    kHookOnGUI = 1u << 3,
    kHookAll = (1u << 4) - 1,
};

struct FieldInfo {
    std::string name;
    std::string typeName;
    // Reads the field from data; on failure returns false with a reason in `error`.
    SmallFunction<bool(Object&, const nlohmann::json&, LoadContext&, std::string& error)> read;
    // Writes the field for dumps and cloning.
    SmallFunction<void(const Object&, nlohmann::json& out, LoadContext* ctx)> write;
    // For a bound-event field: the event itself, so data can name an event to listen to.
    SmallFunction<BoundEventBase*(Object&)> event;
};

struct OperationInfo {
    std::string name;
    std::vector<std::string> paramTypes;
    // Converts the arguments and calls; false (with a reason) when they do not fit.
    SmallFunction<bool(Object&, std::span<const Value>, Value& result, std::string& error)> invoke;
    size_t Arity() const { return paramTypes.size(); }
};

class TypeInfo {
public:
    TypeInfo(std::string name, const TypeInfo* base);

    const std::string& Name() const { return name_; }
    const TypeInfo* Base() const { return base_; }
    // Constant time: a type knows its chain of bases.
    bool IsA(const TypeInfo& other) const {
        return other.depth_ <= depth_ && chain_[other.depth_] == &other;
    }
    // The per-frame hooks (ComponentHook bits) the registered class overrides, and that class;
    // an object of a class derived from it without a registration of its own may override more.
    uint32_t hooks() const { return hooks_; }
    const std::type_info* cppType() const { return cppType_; }
    void SetHooks(uint32_t hooks, const std::type_info* cppType) {
        hooks_ = hooks;
        cppType_ = cppType;
    }
    bool CanCreate() const { return static_cast<bool>(factory_); }
    std::unique_ptr<Object> Create() const { return factory_ ? factory_() : nullptr; }

    // Own fields and operations, in registration order.
    const std::vector<FieldInfo>& OwnFields() const { return fields_; }
    const std::vector<OperationInfo>& OwnOperations() const { return operations_; }
    // Lookups that include base types (derived first).
    const FieldInfo* FindField(std::string_view name) const;
    const OperationInfo* FindOperation(std::string_view name, int arity = -1) const;
    // Every overload of that name and arity, derived types first.
    std::vector<const OperationInfo*> FindOperations(std::string_view name, int arity) const;
    std::vector<const FieldInfo*> AllFields() const;

    void AddField(FieldInfo f) { fields_.push_back(std::move(f)); }
    void AddOperation(OperationInfo op) { operations_.push_back(std::move(op)); }
    void SetFactory(SmallFunction<std::unique_ptr<Object>()> f) { factory_ = f; }

private:
    std::string name_;
    const TypeInfo* base_;
    size_t depth_ = 0;
    std::vector<const TypeInfo*> chain_; // the bases from the root down to this type
    uint32_t hooks_ = kHookAll;
    const std::type_info* cppType_ = nullptr;
    SmallFunction<std::unique_ptr<Object>()> factory_;
    std::vector<FieldInfo> fields_;
    std::vector<OperationInfo> operations_;
};

class TypeRegistry {
public:
    static TypeRegistry& Get();
    TypeInfo& Add(const std::string& name, const TypeInfo* base);
    const TypeInfo* Find(std::string_view name) const;
    std::vector<const TypeInfo*> All() const;

private:
    std::map<std::string, std::unique_ptr<TypeInfo>, std::less<>> types_;
};

// The one lookup of a type by its registered name, for what data names: scene, template and
// asset files, bindings, mission scripts and remote calls. Game code finds its partners by
// type instead (GetComponent<T>, or a role base in flight/AircraftRoles.h).
const TypeInfo* FindTypeByName(std::string_view name);

// Types whose code lives in a module opened on first use: the first FindTypeByName of one of
// these names calls `open` once (it loads the module, whose types then register themselves, and
// reports its own failure) and looks again. Until then the rest of the game need not load it.
void AddTypesOnDemand(std::vector<std::string> names, std::function<void()> open);

// Calls an operation by name on an object, with typed arguments. Among overloads of the
// same arity the first whose parameters the arguments fit is called. Logs nothing;
// returns false with a reason when the object has no such operation or the
// arguments do not fit.
bool CallOperation(Object& target, std::string_view op, std::span<const Value> args, std::string* error = nullptr,
                   Value* result = nullptr);

} // namespace vel

// Put in the public part of a reflected class: declares its type and base once.
#define VEL_OBJECT(TypeName, BaseName)                                                                        \
public:                                                                                                         \
    using Super = BaseName;                                                                                     \
    static const ::vel::TypeInfo& StaticType();                                                                 \
    const ::vel::TypeInfo& GetType() const override { return StaticType(); }                                    \
                                                                                                                \
private:
