/*
 * Keeps the reflected types by name and answers lookups of their fields and operations. Lookups
 * walk from a type up through its bases, so a derived entry hides a base one of the same name.
 * Types of libraries not yet opened can be announced by name; FindTypeByName then runs the group's
 * opener on first need. CallOperation uses these lookups to pick an overload at run time.
 */
#include "platform/core/TypeInfo.h"

#include <algorithm>
#include <mutex>

#include "platform/core/Object.h"

namespace vel {

// The chain runs from the topmost base to this type, so chain_[depth_] is the type itself: a type
// without a base has depth 0, one derived from it depth 1.
TypeInfo::TypeInfo(std::string name, const TypeInfo* base) : name_(std::move(name)), base_(base) {
    if (base_) chain_ = base_->chain_;
    chain_.push_back(this);
    depth_ = chain_.size() - 1;
}

const FieldInfo* TypeInfo::FindField(std::string_view name) const {
    for (const TypeInfo* t = this; t; t = t->base_)
        for (auto& f : t->fields_)
            if (f.name == name) return &f;
    return nullptr;
}

// A negative `arity` accepts any number of arguments.
const OperationInfo* TypeInfo::FindOperation(std::string_view name, int arity) const {
    for (const TypeInfo* t = this; t; t = t->base_)
        for (auto& op : t->operations_)
            if (op.name == name && (arity < 0 || static_cast<int>(op.Arity()) == arity)) return &op;
    return nullptr;
}

std::vector<const OperationInfo*> TypeInfo::FindOperations(std::string_view name, int arity) const {
    std::vector<const OperationInfo*> out;
    for (const TypeInfo* t = this; t; t = t->base_)
        for (auto& op : t->operations_)
            if (op.name == name && static_cast<int>(op.Arity()) == arity) out.push_back(&op);
    return out;
}

// Base fields come first, the reverse of the lookup order; a name declared at two levels appears
// twice.
std::vector<const FieldInfo*> TypeInfo::AllFields() const {
    std::vector<const TypeInfo*> chain;
    for (const TypeInfo* t = this; t; t = t->base_) chain.insert(chain.begin(), t);
    std::vector<const FieldInfo*> out;
    for (auto* t : chain)
        for (auto& f : t->fields_) out.push_back(&f);
    return out;
}

TypeRegistry& TypeRegistry::Get() {
    static TypeRegistry r;
    return r;
}

// Adding a known name returns the existing entry and ignores `base`, so registering twice is
// harmless.
TypeInfo& TypeRegistry::Add(const std::string& name, const TypeInfo* base) {
    auto it = types_.find(name);
    if (it != types_.end()) return *it->second;
    auto t = std::make_unique<TypeInfo>(name, base);
    TypeInfo& ref = *t;
    types_.emplace(name, std::move(t));
    return ref;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) const {
    auto it = types_.find(name);
    return it == types_.end() ? nullptr : it->second.get();
}

namespace {
struct OnDemandTypes {
    std::vector<std::string> names;
    std::function<void()> open;
    std::once_flag opened;
};
std::mutex& OnDemandMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::unique_ptr<OnDemandTypes>>& OnDemand() {
    static std::vector<std::unique_ptr<OnDemandTypes>> groups;
    return groups;
}
} // namespace

// `open` is expected to register the listed types; it is stored here and not run yet.
void AddTypesOnDemand(std::vector<std::string> names, std::function<void()> open) {
    auto group = std::make_unique<OnDemandTypes>();
    group->names = std::move(names);
    group->open = std::move(open);
    std::lock_guard lock(OnDemandMutex());
    OnDemand().push_back(std::move(group));
}

const TypeInfo* FindTypeByName(std::string_view name) {
    if (const TypeInfo* t = TypeRegistry::Get().Find(name)) return t;
    OnDemandTypes* group = nullptr;
    {
        // The lock ends before the group is opened, because opening may call AddTypesOnDemand,
        // which takes the same mutex. The group pointer stays valid, since groups are held by
        // unique_ptr and none is removed.
        std::lock_guard lock(OnDemandMutex());
        for (auto& g : OnDemand())
            if (std::find(g->names.begin(), g->names.end(), name) != g->names.end()) group = g.get();
    }
    if (!group) return nullptr;
    // Other threads wait here until the opener has finished, then all look the name up again.
    std::call_once(group->opened, [group] { group->open(); });
    return TypeRegistry::Get().Find(name);
}

std::vector<const TypeInfo*> TypeRegistry::All() const {
    std::vector<const TypeInfo*> out;
    for (auto& [n, t] : types_) out.push_back(t.get());
    return out;
}

bool CallOperation(Object& target, std::string_view op, std::span<const Value> args, std::string* error,
                   Value* result) {
    const TypeInfo& type = target.GetType();
    const auto candidates = type.FindOperations(op, static_cast<int>(args.size()));
    std::string err;
    if (candidates.empty()) {
        if (error) {
            // Looks again with any arity, to tell a wrong argument count from an unknown name.
            const OperationInfo* any = type.FindOperation(op);
            *error = any ? std::string(op) + " of " + type.Name() + " takes " + std::to_string(any->Arity()) +
                               " argument(s), got " + std::to_string(args.size())
                         : type.Name() + " has no operation " + std::string(op);
        }
        return false;
    }
    // The first overload that takes the arguments; the first one's reason when none does.
    std::string firstErr;
    for (const OperationInfo* info : candidates) {
        // A fresh value per overload keeps a failed attempt from leaking into `result`, which is
        // written only on success.
        Value r;
        err.clear();
        if (info->invoke(target, args, r, err)) {
            if (result) *result = std::move(r);
            return true;
        }
        if (firstErr.empty()) firstErr = err;
    }
    if (error) *error = std::string(op) + " of " + type.Name() + ": " + firstErr;
    return false;
}

} // namespace vel
