#pragma once
// Field codecs for render data in scene files; include from .cpp files that register types.
//   colours:   "#RRGGBB", "#RRGGBBAA", a name ("lime"), [r, g, b] or [r, g, b, a]   (t.FieldAs<ColorCodec>)
//   materials: a library name, or {"color": ..., "emission": ..., "texture": "checker",
//              "shader": "Unlit", "blend": "Transparent", "doubleSided": true, "fog": false,
//              "backdrop": colour}
//   meshes, textures, sprites, render textures: by name; render textures also as
//              {"name": "Mirror", "width": 256, "height": 256}
//   curves:    a number, [[time, value], ...] or [{"time": t, "value": v, "inTangent": ..}, ...]
//   gradients: [[time, "#RRGGBBAA"], ...] or {"colorKeys": [[t, colour]], "alphaKeys": [[t, a]]}
//   maps:      {"name": value, ...} (MapCodec<ValueCodec>)
#include <map>
#include <memory>

#include "platform/core/Reflect.h"
#include "platform/math/Curve.h"
#include "platform/render/Material.h"
#include "platform/render/Mesh.h"
#include "platform/render/Texture.h"

namespace vel {

struct ColorCodec {
    static bool Read(const Json& j, Color& c, LoadContext&, std::string& err);
    static Json Write(const Color& c, LoadContext*);
    static void WriteTo(const Color& v, Json& out, LoadContext* ctx);
};
struct CurveCodec {
    static bool Read(const Json& j, AnimationCurve& c, LoadContext&, std::string& err);
    static Json Write(const AnimationCurve& c, LoadContext*);
    static void WriteTo(const AnimationCurve& v, Json& out, LoadContext* ctx);
};
struct GradientCodec {
    static bool Read(const Json& j, Gradient& g, LoadContext&, std::string& err);
    static Json Write(const Gradient& g, LoadContext*);
    static void WriteTo(const Gradient& v, Json& out, LoadContext* ctx);
};
template <class Inner = void>
struct MapCodec {
    // The JSON type is a parameter, so that only files registering a map field need the library.
    template <class T, class J>
    static bool Read(const J& j, std::map<std::string, T>& m, LoadContext& ctx, std::string& err) {
        if (!j.is_object()) {
            err = "expected an object of named values";
            return false;
        }
        m.clear();
        for (auto it = j.begin(); it != j.end(); ++it) {
            T v{};
            bool ok;
            if constexpr (std::is_void_v<Inner>) ok = FieldCodec<T>::Read(it.value(), v, ctx, err);
            else ok = Inner::Read(it.value(), v, ctx, err);
            if (!ok) {
                err = it.key() + ": " + err;
                return false;
            }
            m[it.key()] = v;
        }
        return true;
    }
    template <class T, class J = Json>
    static J Write(const std::map<std::string, T>& m, LoadContext* ctx) {
        J o = J::object();
        for (auto& [k, v] : m) {
            if constexpr (std::is_void_v<Inner>) o[k] = FieldCodec<T>::Write(v, ctx);
            else o[k] = Inner::Write(v, ctx);
        }
        return o;
    }
};

template <> struct FieldCodec<Material> {
    static bool Read(const Json& j, Material& m, LoadContext& ctx, std::string& err);
    static Json Write(const Material& m, LoadContext*);
    static void WriteTo(const Material& v, Json& out, LoadContext* ctx);
};
template <> struct FieldCodec<std::shared_ptr<Mesh>> {
    static bool Read(const Json& j, std::shared_ptr<Mesh>& m, LoadContext&, std::string& err);
    static void WriteTo(const std::shared_ptr<Mesh>& m, Json& out, LoadContext*) {
        if (m) detail::WriteText(out, m->name);
        else detail::WriteNull(out);
    }
    template <class J = Json> static J Write(const std::shared_ptr<Mesh>& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <> struct FieldCodec<std::shared_ptr<Texture>> {
    static bool Read(const Json& j, std::shared_ptr<Texture>& t, LoadContext&, std::string& err);
    static void WriteTo(const std::shared_ptr<Texture>& t, Json& out, LoadContext*) {
        if (t) detail::WriteText(out, t->name);
        else detail::WriteNull(out);
    }
    template <class J = Json> static J Write(const std::shared_ptr<Texture>& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};
template <> struct FieldCodec<std::shared_ptr<RenderTexture>> {
    static bool Read(const Json& j, std::shared_ptr<RenderTexture>& t, LoadContext&, std::string& err);
    static Json Write(const std::shared_ptr<RenderTexture>& t, LoadContext*);
    static void WriteTo(const std::shared_ptr<RenderTexture>& v, Json& out, LoadContext* ctx);
};
template <> struct FieldCodec<std::shared_ptr<Sprite>> {
    static bool Read(const Json& j, std::shared_ptr<Sprite>& s, LoadContext&, std::string& err);
    static void WriteTo(const std::shared_ptr<Sprite>& s, Json& out, LoadContext*) {
        if (s) detail::WriteText(out, s->name);
        else detail::WriteNull(out);
    }
    template <class J = Json> static J Write(const std::shared_ptr<Sprite>& v, LoadContext* ctx) { J out; WriteTo(v, out, ctx); return out; }
};

} // namespace vel
