// Texts that share a font atlas which grows as they draw new glyphs: every text on screen
// samples the atlas as it stands when the frame is drawn, whichever text grew it and when.
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Scene.h"
#include "platform/render/RenderTestUtil.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/UIModule.h"

namespace vel {
namespace {

// Three sibling texts at one size, each bringing glyphs the others lack; the last brings enough
// to grow the atlas past its first size.
std::string Latin1() {
    std::string s;
    for (char c = '!'; c <= '/'; ++c) s += c;
    for (int cp = 0xA1; cp <= 0xFF; ++cp) s += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    return s;
}
const std::string kTexts[3] = {"1. Shoot down the first drone", "ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789", Latin1()};

struct LateCase {
    const char* name;
    int pixelSize;    // a size no other test of this program draws, so its atlas starts small
    int switchOn[3];  // the drawn frame each text is switched on before
};

void PrintTo(const LateCase& c, std::ostream* os) { *os << c.name; }

class TextsSwitchedOnLate : public ::testing::TestWithParam<LateCase> {};

TEST_P(TextsSwitchedOnLate, DrawWithTheGlyphsOfTheAtlasAsItStands) {
    const LateCase& c = GetParam();
    Engine engine;
    engine.scenes().CreateScene("UI");
    auto renderer = test::MakeGL(1280, 720);
    ASSERT_TRUE(renderer);
    UIModule ui(renderer.get());
    Entity* canvas = Entity::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>();
    Text* texts[3];
    for (int i = 0; i < 3; ++i) {
        Entity* e = Entity::Create("Objective" + std::to_string(i + 1), canvas);
        auto* rt = e->AddComponent<RectTransform>();
        rt->anchorMin = rt->anchorMax = rt->pivot = Vec2(0.f);
        rt->anchoredPosition = Vec2(20.f, 600.f - 200.f * i);
        rt->sizeDelta = Vec2(1240.f, 180.f);
        texts[i] = e->AddComponent<Text>();
        texts[i]->text = kTexts[i];
        texts[i]->fontSize = c.pixelSize;
        texts[i]->alignment = TextAnchor::MiddleCenter;
        e->SetActive(false);
    }
    auto font = Font::Default();
    const int firstDim = font->Atlas(c.pixelSize)->width();

    for (int frame = 0; frame < 3; ++frame) {
        for (int i = 0; i < 3; ++i)
            if (c.switchOn[i] == frame) texts[i]->entity().SetActive(true);
        Picture pic;
        ASSERT_TRUE(renderer->RenderToPicture(1280, 720, pic));
        // The overlay holds the glyph quads of the texts switched on so far, in sibling order.
        const DrawList2D& drawn = renderer->lastOverlay();
        size_t quad = 0;
        for (int i = 0; i < 3; ++i) {
            if (c.switchOn[i] > frame) continue;
            TextSettings s;
            s.fontSize = c.pixelSize;
            s.alignment = TextAnchor::MiddleCenter;
            s.box = Vec2(1240.f, 180.f);
            const TextLayout fresh = font->Layout(kTexts[i], s);
            int wrong = 0;
            for (const GlyphQuad& g : fresh.glyphs) {
                ASSERT_LE(4 * quad + 3, drawn.vertices.size()) << "frame " << frame << ": glyphs missing";
                const Vertex2D& lo = drawn.vertices[4 * quad];
                const Vertex2D& hi = drawn.vertices[4 * quad + 2];
                if (lo.uv != g.uvMin || hi.uv != g.uvMax || hi.position - lo.position != g.max - g.min) ++wrong;
                ++quad;
            }
            EXPECT_EQ(wrong, 0) << "frame " << frame << ", " << texts[i]->entity().Name() << ": of "
                                << fresh.glyphs.size() << " glyphs, these sample the atlas as it was";
        }
        EXPECT_EQ(4 * quad, drawn.vertices.size()) << "frame " << frame;
    }
    EXPECT_GT(font->Atlas(c.pixelSize)->width(), firstDim) << "the atlas grew while the texts drew";
}

INSTANTIATE_TEST_SUITE_P(GlyphAtlas, TextsSwitchedOnLate,
                         ::testing::Values(LateCase{"AllInOneFrame", 37, {0, 0, 0}},
                                           LateCase{"OneAFrame", 39, {0, 1, 2}},
                                           LateCase{"TwoLate", 41, {0, 2, 2}}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the world: a short text collected before a long one that grows the atlas, as 3D text or as
// texts on one world-space canvas. The frame the atlas grows in shows the short text as the next
// frame does.
struct WorldCase {
    const char* name;
    bool onCanvas;
    int pixelSize; // unused elsewhere in this program
};

void PrintTo(const WorldCase& c, std::ostream* os) { *os << c.name; }

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char ch : text) out += ch == '"' || ch == '\\' ? std::string("\\") + ch : std::string(1, ch);
    return out + "\"";
}

// The short text 3 m above the view's middle, the long one 3 m below, 20 m ahead.
std::string WorldTexts(const WorldCase& c) {
    const std::string size = std::to_string(c.pixelSize);
    if (!c.onCanvas) {
        auto mesh = [&](const char* name, int y, const std::string& text) {
            return std::string(R"({"name": ")") + name + R"(", "position": [0, )" + std::to_string(y) +
                   R"(, 20], "components": [{"type": "TextMesh", "text": )" + Quoted(text) + R"(, "fontSize": )" + size +
                   R"(, "characterSize": 0.5, "color": "#FFFFFF"}]})";
        };
        return mesh("Short", 3, kTexts[0]) + ",\n" + mesh("Long", -3, kTexts[2]);
    }
    // Both on one canvas, so it is built again within the frame it grew the atlas in.
    auto text = [&](const char* name, int y, const std::string& t) {
        return std::string(R"({"name": ")") + name + R"(", "components": [
          {"type": "RectTransform", "anchoredPosition": [0, )" + std::to_string(y) + R"(], "sizeDelta": [1400, 200]},
          {"type": "Text", "text": )" + Quoted(t) + R"(, "fontSize": )" + size +
               R"(, "alignment": "MiddleCenter", "color": "#FFFFFF"}]})";
    };
    return R"({"name": "Board", "position": [0, 0, 20], "scale": [0.02, 0.02, 0.02], "components": [
        {"type": "Canvas", "renderMode": "WorldSpace"}, {"type": "RectTransform", "sizeDelta": [1400, 600]}],
      "children": [)" + text("Short", 150, kTexts[0]) + ",\n" + text("Long", -150, kTexts[2]) + "]}";
}

class WorldTextsSharingAnAtlas : public ::testing::TestWithParam<WorldCase> {};

TEST_P(WorldTextsSharingAnAtlas, DrawTheFrameTheAtlasGrowsInLikeTheNext) {
    const WorldCase& c = GetParam();
    Engine engine;
    auto renderer = test::MakeGL(640, 360);
    ASSERT_TRUE(renderer);
    UIModule ui(renderer.get());
    const std::string scene = R"({"entities": [
      {"name": "Cam", "tag": "MainCamera", "components": [
        {"type": "Camera", "fieldOfView": 60, "clearFlags": "SolidColor", "backgroundColor": "#000000"}]},
      )" + WorldTexts(c) + "]}";
    Scene* s = engine.scenes().LoadSceneText("WorldTexts", scene, LoadSceneMode::Single);
    ASSERT_NE(s, nullptr);
    for (auto& issue : s->issues()) ADD_FAILURE() << issue.ToText();
    auto font = Font::Default();
    const int firstDim = font->Atlas(c.pixelSize)->width();
    // Frames run between the pictures, as they do in the game (the renderer is no engine module
    // here, so the pictures are the only drawing).
    Picture growing, next;
    engine.Frame(1.f / 30.f);
    ASSERT_TRUE(renderer->RenderToPicture(640, 360, growing));
    ASSERT_GT(font->Atlas(c.pixelSize)->width(), firstDim) << "the long text grew the atlas";
    engine.Frame(1.f / 30.f);
    ASSERT_TRUE(renderer->RenderToPicture(640, 360, next));
    // The short text's half of the screen, lit pixel for lit pixel.
    int lit = 0, differ = 0;
    for (int y = 180; y < 360; ++y)
        for (int x = 0; x < 640; ++x) {
            bool a = test::AtScreen(growing, x, y).r > 100, b = test::AtScreen(next, x, y).r > 100;
            lit += b;
            differ += a != b;
        }
    ASSERT_GT(lit, 200) << "the short text shows";
    EXPECT_LE(differ, lit / 50) << "of " << lit << " lit pixels";
}

INSTANTIATE_TEST_SUITE_P(GlyphAtlas, WorldTextsSharingAnAtlas,
                         ::testing::Values(WorldCase{"TextMeshes", false, 43}, WorldCase{"CanvasTexts", true, 45}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace vel
