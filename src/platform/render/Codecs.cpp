/*
 * Turns JSON from scene data into colours, curves, gradients, materials and shared render assets,
 * and turns such values back into JSON. A Read returns false on a form it refuses and leaves the
 * reason in err for its caller to prefix or report. The codecs build on each other: gradients and
 * materials hand their colours to ColorCodec, and a material sends its other keys to the codec for
 * that field's type. Meshes, textures and sprites are looked up by name on reading, so Meshes or
 * Textures must be able to supply that name by then.
 */
#include "platform/render/Codecs.h"

#include "platform/core/Json.h"
#include "platform/render/Color.h"

#include "platform/render/RenderEnums.h"

namespace vel {

bool ColorCodec::Read(const Json& j, Color& c, LoadContext&, std::string& err) {
    if (j.is_string()) {
        if (ParseColor(j.get<std::string>(), c)) return true;
        err = "'" + j.get<std::string>() + "' is not a colour (a name or #RRGGBB)";
        return false;
    }
    if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
        // Alpha is preset to 1, so a list of three such as [1, 0.5, 0] reads as an opaque colour.
        // The numbers land in v first, which leaves c as it was when one of them is refused.
        float v[4] = {0, 0, 0, 1};
        if (!detail::ReadVec(j, v, static_cast<int>(j.size()), err)) return false;
        c = Color(v[0], v[1], v[2], v[3]);
        return true;
    }
    err = "expected a colour: \"#RRGGBB\", a name or [r, g, b, a]";
    return false;
}
// The text holds eight bits a channel, clamped to 0..1: 0.5 is written as 80 and reads back as
// 128/255, and anything above 1 comes back as 1.
Json ColorCodec::Write(const Color& c, LoadContext*) { return ColorToHex(c); }

bool CurveCodec::Read(const Json& j, AnimationCurve& c, LoadContext&, std::string& err) {
    if (j.is_number()) {
        c = AnimationCurve::Constant(0, 1, j.get<float>());
        return true;
    }
    if (!j.is_array()) {
        err = "expected a number or a list of keys";
        return false;
    }
    // Keys are gathered here and c is replaced only after the last one passes, so a bad key leaves
    // the old curve in place.
    std::vector<Keyframe> keys;
    for (auto& k : j) {
        Keyframe f;
        if (k.is_array() && k.size() >= 2 && k[0].is_number() && k[1].is_number()) {
            f.time = k[0].get<float>();
            f.value = k[1].get<float>();
        } else if (k.is_object() && k.contains("time") && k.contains("value")) {
            f.time = k["time"].get<float>();
            f.value = k["value"].get<float>();
            // A tangent missing from an object key counts as 0, which is flat; the slope pass
            // below changes only keys written as lists.
            f.inTangent = k.value("inTangent", 0.f);
            f.outTangent = k.value("outTangent", 0.f);
        } else {
            err = "a key should be [time, value] or {\"time\", \"value\"}";
            return false;
        }
        keys.push_back(f);
    }
    // Straight segments unless tangents were given.
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        // Each pass handles one segment and sets the tangents at its two ends: [0, 0] followed by
        // [2, 1] gives (1 - 0) / 2 = 0.5 for both. Two keys at the same time, or running
        // backwards, get 0 instead of a division by zero. Indexing j and keys alike works because
        // each entry of j added exactly one key.
        float dt = keys[i + 1].time - keys[i].time;
        float slope = dt > 0 ? (keys[i + 1].value - keys[i].value) / dt : 0.f;
        if (j[i].is_array()) keys[i].outTangent = slope;
        if (j[i + 1].is_array()) keys[i + 1].inTangent = slope;
    }
    c = AnimationCurve(std::move(keys));
    return true;
}
// Writes the object form so that the tangents survive: Read would work out new ones for keys
// written as [time, value].
Json CurveCodec::Write(const AnimationCurve& c, LoadContext*) {
    Json a = Json::array();
    for (auto& k : c.Keys())
        a.push_back({{"time", k.time}, {"value", k.value}, {"inTangent", k.inTangent}, {"outTangent", k.outTangent}});
    return a;
}

bool GradientCodec::Read(const Json& j, Gradient& g, LoadContext& ctx, std::string& err) {
    std::vector<GradientColorKey> ck;
    std::vector<GradientAlphaKey> ak;
    // Reads one list of pairs into ck or ak. JSON puts the time first while the key structs take
    // it last, hence the swapped order in the push_back calls.
    auto readPairs = [&](const Json& list, bool alphaOnly) {
        for (auto& k : list) {
            if (!k.is_array() || k.size() != 2 || !k[0].is_number()) {
                err = "a key should be [time, value]";
                return false;
            }
            float t = k[0].get<float>();
            if (alphaOnly) {
                if (!k[1].is_number()) {
                    err = "an alpha key should be [time, alpha]";
                    return false;
                }
                ak.push_back({k[1].get<float>(), t});
            } else {
                Color c;
                if (!ColorCodec::Read(k[1], c, ctx, err)) return false;
                ck.push_back({c, t});
                // In the plain list form the colour's own alpha also becomes an alpha key at the
                // same time, so [0.5, "#FF000080"] adds red and an alpha of 128/255 at 0.5. In the
                // object form that alpha adds no key; alpha keys come from "alphaKeys" alone.
                if (!j.is_object()) ak.push_back({c.a, t});
            }
        }
        return true;
    };
    if (j.is_array()) {
        if (!readPairs(j, false)) return false;
    } else if (j.is_object()) {
        if (j.contains("colorKeys") && !readPairs(j["colorKeys"], false)) return false;
        if (j.contains("alphaKeys") && !readPairs(j["alphaKeys"], true)) return false;
    } else {
        err = "expected a list of [time, colour] keys";
        return false;
    }
    // Reached only when both lists were read in full, so a failed read does not touch g.
    g.SetKeys(std::move(ck), std::move(ak));
    return true;
}
// Colour and alpha keys go out as separate lists because their times need not match. Alpha is
// written as a number, which avoids rounding it to eight bits.
Json GradientCodec::Write(const Gradient& g, LoadContext*) {
    Json c = Json::array(), a = Json::array();
    for (auto& k : g.ColorKeys()) c.push_back({k.time, ColorToHex(k.color)});
    for (auto& k : g.AlphaKeys()) a.push_back({k.time, k.alpha});
    return {{"colorKeys", c}, {"alphaKeys", a}};
}

bool FieldCodec<Material>::Read(const Json& j, Material& m, LoadContext& ctx, std::string& err) {
    if (j.is_string()) {
        bool found = false;
        // Get answers an unknown name with the Default material, so found is the only sign that
        // the lookup failed.
        m = Materials::Get(j.get<std::string>(), &found);
        if (!found) {
            err = "no material named '" + j.get<std::string>() + "'";
            return false;
        }
        return true;
    }
    if (!j.is_object()) {
        err = "expected a material name or an object";
        return false;
    }
    // The base must be applied before the loop, since it replaces the whole material and would
    // wipe out keys already read. It may itself be a name or an object with its own base: {"base":
    // "Unlit", "color": "red"} copies Unlit, then changes the colour. Without a base, keys that
    // are not given keep what m held on entry.
    if (j.contains("base")) {
        if (!Read(j["base"], m, ctx, err)) return false;
    }
    for (auto it = j.begin(); it != j.end(); ++it) {
        const std::string& k = it.key();
        const Json& v = it.value();
        bool ok = true;
        // Errors from the field codecs are collected apart from err so that the key can be put in
        // front, as in "color: 'redd' is not a colour ...".
        std::string e;
        if (k == "base") continue;
        else if (k == "color") ok = ColorCodec::Read(v, m.color, ctx, e);
        else if (k == "emission") ok = ColorCodec::Read(v, m.emission, ctx, e);
        else if (k == "texture") ok = FieldCodec<std::shared_ptr<Texture>>::Read(v, m.texture, ctx, e);
        else if (k == "textureScale") ok = FieldCodec<Vec2>::Read(v, m.textureScale, ctx, e);
        else if (k == "shader") ok = FieldCodec<std::string>::Read(v, m.shader, ctx, e);
        else if (k == "name") ok = FieldCodec<std::string>::Read(v, m.name, ctx, e);
        else if (k == "blend") ok = FieldCodec<BlendMode>::Read(v, m.blend, ctx, e);
        else if (k == "doubleSided") ok = FieldCodec<bool>::Read(v, m.doubleSided, ctx, e);
        else if (k == "fog") ok = FieldCodec<bool>::Read(v, m.fog, ctx, e);
        else if (k == "depthWrite") ok = FieldCodec<bool>::Read(v, m.depthWrite, ctx, e);
        else if (k == "renderQueue") ok = FieldCodec<int>::Read(v, m.renderQueue, ctx, e);
        else if (k == "backdrop") ok = ColorCodec::Read(v, m.backdrop, ctx, e);
        else {
            // An unknown key fails the read, so a misspelt one is reported instead of being
            // ignored.
            ok = false;
            e = "unknown material key";
        }
        if (!ok) {
            // Keys handled before the bad one have already changed m, so a caller must not use m
            // after a false return.
            err = k + ": " + e;
            return false;
        }
    }
    return true;
}
// Writes the resulting values, not the "base" they may have started from, so later changes to a
// base do not reach a material saved this way.
Json FieldCodec<Material>::Write(const Material& m, LoadContext* ctx) {
    Json o = {{"shader", m.shader},
              {"color", ColorToHex(m.color)},
              {"emission", ColorToHex(m.emission)},
              {"blend", FieldCodec<BlendMode>::Write(m.blend, ctx)},
              {"doubleSided", m.doubleSided},
              {"fog", m.fog},
              {"depthWrite", m.depthWrite},
              {"renderQueue", m.renderQueue}};
    if (!m.name.empty()) o["name"] = m.name;
    if (m.texture) o["texture"] = m.texture->name;
    // A backdrop with zero alpha counts as not set and is left out.
    if (m.backdrop.a > 0.f) o["backdrop"] = ColorToHex(m.backdrop);
    return o;
}

bool FieldCodec<std::shared_ptr<Mesh>>::Read(const Json& j, std::shared_ptr<Mesh>& m, LoadContext&, std::string& err) {
    if (j.is_null()) {
        m = nullptr;
        return true;
    }
    if (!j.is_string()) {
        err = "expected a mesh name";
        return false;
    }
    // An unknown name leaves m null as well as returning false; the mesh it pointed to before is
    // not kept.
    m = Meshes::Get(j.get<std::string>());
    if (!m) err = "no mesh named '" + j.get<std::string>() + "'";
    return m != nullptr;
}

bool FieldCodec<std::shared_ptr<Texture>>::Read(const Json& j, std::shared_ptr<Texture>& t, LoadContext&,
                                               std::string& err) {
    // JSON null is a valid value that clears the texture, unlike an unknown name, which is an
    // error.
    if (j.is_null()) {
        t = nullptr;
        return true;
    }
    if (!j.is_string()) {
        err = "expected a texture name";
        return false;
    }
    t = Textures::Get(j.get<std::string>());
    if (!t) err = "no texture named '" + j.get<std::string>() + "'";
    return t != nullptr;
}

bool FieldCodec<std::shared_ptr<RenderTexture>>::Read(const Json& j, std::shared_ptr<RenderTexture>& t, LoadContext&,
                                                     std::string& err) {
    if (j.is_null()) {
        t = nullptr;
        return true;
    }
    std::string name;
    // The size used when only a name is given, or when an object leaves out one of its sides.
    int w = 256, h = 256;
    if (j.is_string()) {
        name = j.get<std::string>();
    } else if (j.is_object() && j.contains("name") && j["name"].is_string()) {
        name = j["name"].get<std::string>();
        w = j.value("width", 256);
        h = j.value("height", 256);
    } else {
        err = "expected a render texture name or {\"name\", \"width\", \"height\"}";
        return false;
    }
    t = Textures::GetRenderTexture(name, w, h);
    if (!t) err = "'" + name + "' names a texture that is not a render texture";
    return t != nullptr;
}
// The size is written along with the name, since the name alone would be read back as a request
// for 256 by 256.
Json FieldCodec<std::shared_ptr<RenderTexture>>::Write(const std::shared_ptr<RenderTexture>& t, LoadContext*) {
    if (!t) return nullptr;
    return {{"name", t->name}, {"width", t->width()}, {"height", t->height()}};
}

bool FieldCodec<std::shared_ptr<Sprite>>::Read(const Json& j, std::shared_ptr<Sprite>& s, LoadContext&,
                                              std::string& err) {
    if (j.is_null()) {
        s = nullptr;
        return true;
    }
    if (!j.is_string()) {
        err = "expected a sprite name";
        return false;
    }
    // As with meshes and textures, a failed lookup overwrites s with null.
    s = Textures::GetSprite(j.get<std::string>());
    if (!s) err = "no sprite named '" + j.get<std::string>() + "'";
    return s != nullptr;
}

// These forward to Write, which builds the whole value; the name-only codecs in the header work
// the other way round, with Write built on WriteTo.
void ColorCodec::WriteTo(const Color& v, Json& out, LoadContext* ctx) { out = Write(v, ctx); }
void CurveCodec::WriteTo(const AnimationCurve& v, Json& out, LoadContext* ctx) { out = Write(v, ctx); }
void GradientCodec::WriteTo(const Gradient& v, Json& out, LoadContext* ctx) { out = Write(v, ctx); }
void FieldCodec<Material>::WriteTo(const Material& v, Json& out, LoadContext* ctx) { out = Write(v, ctx); }
void FieldCodec<std::shared_ptr<RenderTexture>>::WriteTo(const std::shared_ptr<RenderTexture>& v, Json& out,
                                                         LoadContext* ctx) {
    out = Write(v, ctx);
}

} // namespace vel
