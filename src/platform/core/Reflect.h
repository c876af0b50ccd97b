#pragma once
// Registration of reflected types, beside each type's definition (in its .cpp):
//
//   VEL_REGISTER(SimpleFlight) {
//       VEL_FIELD(maxGravitySpeed);             // the data name is the member name
//       t.Operation("SetNetSpeed", &SimpleFlight::SetNetSpeed);
//   }
//
// Where the data name differs, name it: t.Field("imageType", &Image::type), because "type"
// already names the component in scene data.
//
// Fields of these kinds read from data and write to dumps: bool, int, float, double,
// text, Vec2/3/4, Quat (Euler degrees or x,y,z,w), registered enums, vectors of these,
// Ref<Entity>, Ref<Transform>, Ref<any component>, Ref<any asset>, TemplateRef, bound
// events. Other engine modules add kinds by specialising FieldCodec<T>.
//
// The JSON library is only declared here, so that the many files registering fields do not
// compile it. A file that works with JSON values itself (its own FieldCodec, data it reads)
// includes "platform/core/Json.h".
#include <limits>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/core/Entity.h"
#include "platform/core/Event.h"
#include "platform/core/Scene.h"
#include "platform/core/TypeInfo.h"

namespace vel {

using Json = nlohmann::json;

// What a field reader needs: where it is (for messages) and how to resolve references.
class LoadContext {
public:
    std::string file;
    std::string place;          // JSON pointer of the value being read
    std::string entityPath;     // entity being built, for messages
    SceneManager* scenes = nullptr;
    Entity* scopeRoot = nullptr; // template root for relative paths; null in a scene
    Scene* scene = nullptr;
    std::vector<LoadIssue>* issues = nullptr;
    // Maps for cloning: ids of original entities to their copies.
    std::map<uint64_t, Entity*>* remap = nullptr;
    // References are resolved after the whole tree exists.
    std::vector<std::function<void()>>* fixups = nullptr;

    void Issue(const std::string& reason) const;
    // Resolves an entity by path (or "#<id>" when cloning); null when absent (a message is recorded).
    Entity* ResolveEntity(const std::string& path) const;
    void Defer(std::function<void()> f) const;
    // Writes a reference for dumps and clones: a path relative to the scope, or "#id".
    std::string DescribeEntity(const Entity* e) const;
};

// Parses JSON text with comments; a syntax error adds an issue naming its line and column.
bool ParseJsonText(const std::string& text, const std::string& file, Json& out, std::vector<LoadIssue>& issues);

// Writes an entity tree as data (name, tag, layer, pose, components with their fields, children).
Json SerializeEntity(const Entity& e, LoadContext* ctx = nullptr);

template <class T, class Enable = void>
struct FieldCodec; // Read(const Json&, T&, LoadContext&, std::string& err) -> bool; Write(const T&, LoadContext*) -> Json

// Enumerations are read by number or by name; VEL_ENUM below gives the names.
template <class E>
struct EnumInfo;
using EnumValues = std::vector<std::pair<std::string, int>>;

// What the codecs below do with JSON values, compiled once in FieldCodecs.cpp so that files
// registering fields need not compile the JSON library.
namespace detail {
bool ReadNumber(const Json& j, double& out, std::string& err);
// A number the field can hold: within [lowest, highest], and whole when `whole`.
bool ReadNumberIn(const Json& j, double lowest, double highest, bool whole, double& out, std::string& err);
bool ReadText(const Json& j, std::string& out, std::string& err);
bool ReadVec(const Json& j, float* out, int n, std::string& err);
bool ReadQuat(const Json& j, Quat& q, std::string& err);
bool ReadEnum(const Json& j, const EnumValues& values, int& out, std::string& err);
bool ReadBindings(const Json& j, BoundEventBase& ev, LoadContext& ctx, std::string& err);
bool ReadListSize(const Json& j, size_t& n, std::string& err);
const Json& ListItem(const Json& j, size_t i);
// null (`none`), or an asset name; null, a path, or {"path", "type"} (a component of that type).
bool ReadAssetName(const Json& j, bool& none, std::string& name, std::string& err);
bool ReadEntityPath(const Json& j, bool& none, std::string& path, std::string& typeName, std::string& err);
void WriteNull(Json& out);
void WriteNumber(Json& out, double v);
void WriteInteger(Json& out, long long v);
void WriteUnsigned(Json& out, unsigned long long v);
void WriteText(Json& out, const std::string& v);
void WriteVecTo(Json& out, const float* v, int n);
void WriteEnumTo(Json& out, const EnumValues& values, int v);
void WriteBindingsTo(Json& out, const BoundEventBase& ev, LoadContext* ctx);
void MakeList(Json& out);
Json& AppendItem(Json& list); // a null item appended, to be written
Json WriteVec(const float* v, int n);
Json WriteEnum(const EnumValues& values, int v);
Json WriteBindings(const BoundEventBase& ev, LoadContext* ctx);
Object* ValueToObject(const Value& v);
const char* JsonTypeName(const Json& j);

// Writes a value through a codec: its WriteTo when it has one, which needs no more of the JSON
// library than its declaration; else its Write, which needs "platform/core/Json.h".
template <class Codec, class V, class J>
void WriteWith(const V& v, J& out, LoadContext* ctx) {
    if constexpr (requires { Codec::WriteTo(v, out, ctx); }) Codec::WriteTo(v, out, ctx);
    else out = Codec::Write(v, ctx);
}
} // namespace detail

template <> struct FieldCodec<bool> {
    static bool Read(const Json& j, bool& v, LoadContext&, std::string& err);
    static void WriteTo(const bool& v, Json& out, LoadContext*);
    template <class J = Json> static J Write(const bool& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <class T>
struct FieldCodec<T, std::enable_if_t<std::is_arithmetic_v<T> && !std::is_same_v<T, bool>>> {
    static bool Read(const Json& j, T& v, LoadContext&, std::string& err) {
        double d;
        // Checked before converting: a value the field cannot hold must not wrap or become infinite.
        if (!detail::ReadNumberIn(j, static_cast<double>(std::numeric_limits<T>::lowest()),
                                  static_cast<double>(std::numeric_limits<T>::max()), std::is_integral_v<T>, d, err))
            return false;
        v = static_cast<T>(d);
        return true;
    }
    static void WriteTo(const T& v, Json& out, LoadContext*) {
        if constexpr (std::is_floating_point_v<T>) detail::WriteNumber(out, static_cast<double>(v));
        else if constexpr (std::is_signed_v<T>) detail::WriteInteger(out, static_cast<long long>(v));
        else detail::WriteUnsigned(out, static_cast<unsigned long long>(v));
    }
    template <class J = Json> static J Write(const T& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <> struct FieldCodec<std::string> {
    static bool Read(const Json& j, std::string& v, LoadContext&, std::string& err) { return detail::ReadText(j, v, err); }
    static void WriteTo(const std::string& v, Json& out, LoadContext*) { detail::WriteText(out, v); }
    template <class J = Json> static J Write(const std::string& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <glm::length_t N, glm::qualifier Q>
struct FieldCodec<glm::vec<N, float, Q>> {
    static bool Read(const Json& j, glm::vec<N, float, Q>& v, LoadContext&, std::string& err) {
        return detail::ReadVec(j, &v[0], N, err);
    }
    static void WriteTo(const glm::vec<N, float, Q>& v, Json& out, LoadContext*) { detail::WriteVecTo(out, &v[0], N); }
    template <class J = Json> static J Write(const glm::vec<N, float, Q>& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <> struct FieldCodec<Quat> {
    static bool Read(const Json& j, Quat& v, LoadContext&, std::string& err) { return detail::ReadQuat(j, v, err); }
    static void WriteTo(const Quat& v, Json& out, LoadContext*);
    template <class J = Json> static J Write(const Quat& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <class E>
struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static bool Read(const Json& j, E& v, LoadContext&, std::string& err) {
        int i = 0;
        if (!detail::ReadEnum(j, EnumInfo<E>::values(), i, err)) return false;
        v = static_cast<E>(i);
        return true;
    }
    static void WriteTo(const E& v, Json& out, LoadContext*) {
        detail::WriteEnumTo(out, EnumInfo<E>::values(), static_cast<int>(v));
    }
    template <class J = Json> static J Write(const E& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <class T>
struct FieldCodec<std::vector<T>> {
    static bool Read(const Json& j, std::vector<T>& v, LoadContext& ctx, std::string& err) {
        size_t n = 0;
        if (!detail::ReadListSize(j, n, err)) return false;
        // Read in place: reference items resolve later through pointers into the field itself.
        v.clear();
        v.resize(n);
        for (size_t i = 0; i < n; ++i) {
            std::string e;
            if (!FieldCodec<T>::Read(detail::ListItem(j, i), v[i], ctx, e)) {
                err = "item " + std::to_string(i) + ": " + e;
                v.clear();
                return false;
            }
        }
        return true;
    }
    static void WriteTo(const std::vector<T>& v, Json& out, LoadContext* ctx) {
        detail::MakeList(out);
        for (const T& x : v) detail::WriteWith<FieldCodec<T>>(x, detail::AppendItem(out), ctx);
    }
    template <class J = Json> static J Write(const std::vector<T>& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <> struct FieldCodec<TemplateRef> {
    static bool Read(const Json& j, TemplateRef& v, LoadContext& ctx, std::string& err);
    static void WriteTo(const TemplateRef& v, Json& out, LoadContext*);
    template <class J = Json> static J Write(const TemplateRef& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};

// Reference fields. Entities, transforms and components resolve by path once the tree exists;
// assets resolve by name.
template <class T>
struct FieldCodec<Ref<T>> {
    static bool Read(const Json& j, Ref<T>& v, LoadContext& ctx, std::string& err) {
        bool none = false;
        if constexpr (std::is_base_of_v<Asset, T>) {
            std::string name;
            if (!detail::ReadAssetName(j, none, name, err)) return false;
            if (none) { v = nullptr; return true; }
            if (!ctx.scenes) { err = "no asset database"; return false; }
            Asset* a = ctx.scenes->GetAsset(name);
            if (!a) { err = "no asset named '" + name + "'"; return false; }
            if (!a->GetType().IsA(T::StaticType())) {
                err = "asset '" + name + "' is a " + a->GetType().Name() + ", not a " + T::StaticType().Name();
                return false;
            }
            v = static_cast<T*>(a);
            return true;
        } else {
            std::string path, typeName;
            if (!detail::ReadEntityPath(j, none, path, typeName, err)) return false;
            if (none) { v = nullptr; return true; }
            Ref<T>* slot = &v;
            LoadContext copy = ctx;
            ctx.Defer([slot, path, typeName, copy]() {
                Entity* e = copy.ResolveEntity(path);
                if (!e) return;
                if constexpr (std::is_same_v<T, Entity>) {
                    *slot = e;
                } else if constexpr (std::is_same_v<T, Transform>) {
                    *slot = &e->transform();
                } else {
                    const TypeInfo* want = &T::StaticType();
                    if (!typeName.empty()) {
                        const TypeInfo* named = FindTypeByName(typeName);
                        if (!named || !named->IsA(T::StaticType())) {
                            copy.Issue("'" + typeName + "' is not a " + T::StaticType().Name());
                            return;
                        }
                        want = named;
                    }
                    Component* c = e->GetComponent(*want);
                    if (!c) {
                        copy.Issue("entity '" + path + "' has no " + want->Name());
                        return;
                    }
                    *slot = static_cast<T*>(c);
                }
            });
            return true;
        }
    }
    static void WriteTo(const Ref<T>& v, Json& out, LoadContext* ctx) {
        T* p = v.Get();
        if (!p) detail::WriteNull(out);
        else if constexpr (std::is_base_of_v<Asset, T>) detail::WriteText(out, p->Name());
        else if constexpr (std::is_same_v<T, Entity>) detail::WriteText(out, ctx ? ctx->DescribeEntity(p) : p->Path());
        else {
            const Entity* e = &p->entity();
            detail::WriteText(out, ctx ? ctx->DescribeEntity(e) : e->Path());
        }
    }
    template <class J = Json> static J Write(const Ref<T>& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};

template <class... A>
struct FieldCodec<BoundEvent<A...>> {
    static bool Read(const Json& j, BoundEvent<A...>& v, LoadContext& ctx, std::string& err) {
        return detail::ReadBindings(j, v, ctx, err);
    }
    static void WriteTo(const BoundEvent<A...>& v, Json& out, LoadContext* ctx) { detail::WriteBindingsTo(out, v, ctx); }
    template <class J = Json> static J Write(const BoundEvent<A...>& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};

// ---- operation argument conversion

template <class T, class Enable = void>
struct ArgCodec {
    static bool From(const Value& v, T& out) { return v.Get(out); }
    static Value To(const T& v) { return Value(v); }
    static const char* Name() { return "value"; }
};
template <class T>
struct ArgCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, int>>> {
    static bool From(const Value& v, T& out) { int i; if (!v.Get(i)) return false; out = static_cast<T>(i); return true; }
    static Value To(const T& v) { return Value(static_cast<int>(v)); }
    static const char* Name() { return "int"; }
};
template <class T>
struct ArgCodec<T, std::enable_if_t<std::is_enum_v<T>>> {
    static bool From(const Value& v, T& out) { int i; if (!v.Get(i)) return false; out = static_cast<T>(i); return true; }
    static Value To(const T& v) { return Value(static_cast<int>(v)); }
    static const char* Name() { return "enum"; }
};
template <class T>
struct ArgCodec<T*, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    static bool From(const Value& v, T*& out) {
        if (v.IsNone()) { out = nullptr; return true; }
        Object* o = detail::ValueToObject(v);
        if (!o) { out = nullptr; return v.GetIf<Ref<Object>>() != nullptr; }
        if constexpr (std::is_same_v<T, Transform>) {
            if (auto* e = dynamic_cast<Entity*>(o)) { out = &e->transform(); return true; }
            if (auto* c = dynamic_cast<Component*>(o)) { out = &c->transform(); return true; }
        } else if constexpr (std::is_same_v<T, Entity>) {
            if (auto* c = dynamic_cast<Component*>(o)) { out = &c->entity(); return true; }
        }
        out = dynamic_cast<T*>(o);
        return out != nullptr;
    }
    static Value To(T* v) { return Value(static_cast<Object*>(v)); }
    static const char* Name() { return "object"; }
};
template <class T>
struct ArgCodec<std::vector<T>> {
    static bool From(const Value& v, std::vector<T>& out) {
        const Value::Array* a = v.AsArray();
        if (!a) return false;
        out.resize(a->size());
        for (size_t i = 0; i < a->size(); ++i)
            if (!ArgCodec<T>::From((*a)[i], out[i])) return false;
        return true;
    }
    static Value To(const std::vector<T>& v) {
        Value::Array a;
        for (auto& x : v) a.push_back(ArgCodec<T>::To(x));
        return Value(std::move(a));
    }
    static const char* Name() { return "array"; }
};

template <class C>
class TypeBuilder {
public:
    using Class = C;
    explicit TypeBuilder(TypeInfo& t) : type_(t) {}

    template <class F>
    TypeBuilder& Field(const char* name, F C::*member) {
        FieldInfo f;
        f.name = name;
        f.typeName = typeid(F).name();
        f.read = [member](Object& o, const Json& j, LoadContext& ctx, std::string& err) {
            return FieldCodec<F>::Read(j, static_cast<C&>(o).*member, ctx, err);
        };
        f.write = [member](const Object& o, Json& out, LoadContext* ctx) {
            detail::WriteWith<FieldCodec<F>>(static_cast<const C&>(o).*member, out, ctx);
        };
        if constexpr (std::is_base_of_v<BoundEventBase, F>)
            f.event = [member](Object& o) -> BoundEventBase* { return &(static_cast<C&>(o).*member); };
        type_.AddField(std::move(f));
        return *this;
    }
    // A field read and written through another codec than its type's own (a colour held in a Vec4).
    template <class Codec, class F>
    TypeBuilder& FieldAs(const char* name, F C::*member) {
        FieldInfo f;
        f.name = name;
        f.typeName = typeid(Codec).name();
        f.read = [member](Object& o, const Json& j, LoadContext& ctx, std::string& err) {
            return Codec::Read(j, static_cast<C&>(o).*member, ctx, err);
        };
        f.write = [member](const Object& o, Json& out, LoadContext* ctx) {
            detail::WriteWith<Codec>(static_cast<const C&>(o).*member, out, ctx);
        };
        type_.AddField(std::move(f));
        return *this;
    }
    // A field behind a getter and setter (a property).
    template <class F>
    TypeBuilder& Property(const char* name, F (C::*get)() const, void (C::*set)(F)) {
        FieldInfo f;
        f.name = name;
        f.typeName = typeid(F).name();
        f.read = [set](Object& o, const Json& j, LoadContext& ctx, std::string& err) {
            std::decay_t<F> v{};
            if (!FieldCodec<std::decay_t<F>>::Read(j, v, ctx, err)) return false;
            (static_cast<C&>(o).*set)(v);
            return true;
        };
        f.write = [get](const Object& o, Json& out, LoadContext* ctx) {
            detail::WriteWith<FieldCodec<std::decay_t<F>>>((static_cast<const C&>(o).*get)(), out, ctx);
        };
        type_.AddField(std::move(f));
        return *this;
    }

    // A value derived from others: written to dumps, never read from data or copied.
    template <class F>
    TypeBuilder& ReadOnly(const char* name, F (C::*get)() const) {
        FieldInfo f;
        f.name = name;
        f.typeName = typeid(F).name();
        f.write = [get](const Object& o, Json& out, LoadContext* ctx) {
            detail::WriteWith<FieldCodec<std::decay_t<F>>>((static_cast<const C&>(o).*get)(), out, ctx);
        };
        type_.AddField(std::move(f));
        return *this;
    }

    template <class R, class... A>
    TypeBuilder& Operation(const char* name, R (C::*fn)(A...)) {
        return Op<R, A...>(name, [fn](C& c, std::decay_t<A>&... a) -> R { return (c.*fn)(a...); });
    }
    template <class R, class... A>
    TypeBuilder& Operation(const char* name, R (C::*fn)(A...) const) {
        return Op<R, A...>(name, [fn](C& c, std::decay_t<A>&... a) -> R { return (c.*fn)(a...); });
    }

private:
    template <class R, class... A, class F>
    TypeBuilder& Op(const char* name, F call) {
        OperationInfo op;
        op.name = name;
        op.paramTypes = {ArgCodec<std::decay_t<A>>::Name()...};
        op.invoke = [call](Object& o, std::span<const Value> args, Value& result, std::string& err) -> bool {
            if (args.size() != sizeof...(A)) {
                err = "expects " + std::to_string(sizeof...(A)) + " argument(s), got " + std::to_string(args.size());
                return false;
            }
            return Invoke<R, A...>(static_cast<C&>(o), call, args, result, err, std::index_sequence_for<A...>{});
        };
        type_.AddOperation(std::move(op));
        return *this;
    }
    template <class R, class... A, class F, size_t... I>
    static bool Invoke(C& c, F& call, [[maybe_unused]] std::span<const Value> args, Value& result,
                       [[maybe_unused]] std::string& err, std::index_sequence<I...>) {
        std::tuple<std::decay_t<A>...> vals;
        bool ok = true;
        ((ok = ok && Convert(args[I], std::get<I>(vals), I, err)), ...);
        if (!ok) return false;
        if constexpr (std::is_void_v<R>) {
            call(c, std::get<I>(vals)...);
        } else {
            result = ArgCodec<std::decay_t<R>>::To(call(c, std::get<I>(vals)...));
        }
        return true;
    }
    template <class T>
    static bool Convert(const Value& v, T& out, size_t index, std::string& err) {
        if (ArgCodec<T>::From(v, out)) return true;
        err = "argument " + std::to_string(index + 1) + " should be " + ArgCodec<T>::Name() + ", got " +
              ToString(v.Kind());
        return false;
    }
    TypeInfo& type_;
};

namespace detail {
// Whether a component class overrides a hook: then its member pointer names a class below
// Component. A hook it hides from here (private) counts as overridden.
#define VEL_OVERRIDES(C, hook)                                                                                 \
    [] {                                                                                                       \
        if constexpr (requires { &C::hook; })                                                                  \
            return !std::is_same_v<decltype(&C::hook), void (Component::*)()>;                                 \
        else                                                                                                   \
            return true;                                                                                       \
    }()
template <class C>
uint32_t HooksOf() {
    uint32_t h = 0;
    if (VEL_OVERRIDES(C, Update)) h |= kHookUpdate;
    if (VEL_OVERRIDES(C, LateUpdate)) h |= kHookLateUpdate;
    if (VEL_OVERRIDES(C, FixedUpdate)) h |= kHookFixedUpdate;
    if (VEL_OVERRIDES(C, OnGUI)) h |= kHookOnGUI;
    return h;
}
#undef VEL_OVERRIDES

template <class C>
TypeInfo& RegisterType(const char* name, void (*build)(TypeBuilder<C>&)) {
    const TypeInfo* base = &C::Super::StaticType();
    TypeInfo& t = TypeRegistry::Get().Add(name, base);
    if constexpr (std::is_base_of_v<Component, C>) t.SetHooks(HooksOf<C>(), &typeid(C));
    if constexpr (std::is_default_constructible_v<C> && !std::is_abstract_v<C>) {
        t.SetFactory([]() -> std::unique_ptr<Object> { return std::make_unique<C>(); });
    }
    TypeBuilder<C> b(t);
    build(b);
    return t;
}
} // namespace detail

} // namespace vel

// Defines T::StaticType() and registers T at start-up. Follow it with the body that adds
// fields and operations through `t`.
#define VEL_REGISTER(T)                                                                                        \
    static void VelReflect_##T(::vel::TypeBuilder<T>& t);                                                      \
    const ::vel::TypeInfo& T::StaticType() {                                                                   \
        static const ::vel::TypeInfo& ti = ::vel::detail::RegisterType<T>(#T, &VelReflect_##T);                \
        return ti;                                                                                             \
    }                                                                                                          \
    [[maybe_unused]] static const ::vel::TypeInfo& velAutoRegister_##T = T::StaticType();                      \
    static void VelReflect_##T([[maybe_unused]] ::vel::TypeBuilder<T>& t)

// Inside a VEL_REGISTER body: registers a field under the name of its member.
#define VEL_FIELD(member) t.Field(#member, &std::remove_reference_t<decltype(t)>::Class::member)

// Names the values of an enumeration, at namespace scope outside any namespace:
//   VEL_ENUM(vel::AircraftWeapon, {{"bullet", 0}, {"rocket", 1}})
#define VEL_ENUM(E, ...)                                                                                       \
    template <> struct vel::EnumInfo<E> {                                                                      \
        static const ::vel::EnumValues& values() {                                                             \
            static const ::vel::EnumValues v = __VA_ARGS__;                                                    \
            return v;                                                                                          \
        }                                                                                                      \
    };
