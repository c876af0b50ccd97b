#pragma once
// Materials: a shader by name, a colour, a texture, an emission colour and a blend
// mode. Renderers hold their own copy (changing one renderer's colour leaves the
// others alone); named shared materials live in a small library.
#include <memory>
#include <string>

#include "platform/render/Texture.h"

namespace vel {

enum class BlendMode { Opaque, Transparent, Additive };

struct Material {
    std::string name;
    std::string shader = "Lit"; // "Lit", "Unlit", "Particle" or any content/shaders/NAME.vert/.frag pair
    Color color{1.f};
    Color emission{0.f, 0.f, 0.f, 1.f}; // rgb added after lighting
    std::shared_ptr<Texture> texture;   // null: white
    Vec2 textureScale{1.f};
    BlendMode blend = BlendMode::Opaque;
    bool doubleSided = false;
    bool fog = true;
    bool depthWrite = true;
    int renderQueue = 0; // within opaque or transparent, lower first
    // For a transparent material: what lies behind it where nothing else does (alpha 0: none),
    // such as the bed under water. There it is drawn opaque, in the colour it shows over this
    // backdrop, and nothing is blended; over the rest of the scene it blends as usual.
    Color backdrop{0.f};

    bool transparent() const { return blend != BlendMode::Opaque; }
    void SetColor(const Color& c) { color = c; }
    void SetEmission(const Color& c) { emission = c; }
};

namespace Materials {
// Built-ins: "Default" (lit white), "Unlit", "Particle" (additive soft dot), "Transparent".
// Unknown names give "Default" and false in `found`.
Material Get(const std::string& name, bool* found = nullptr);
void Register(const std::string& name, const Material& m);
} // namespace Materials

} // namespace vel
