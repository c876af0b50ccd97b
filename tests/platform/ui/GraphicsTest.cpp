// What the UI draws: radial and linear fills, rich-text colours in the drawn glyphs,
// group alpha, masks and canvas order.
#include "platform/ui/UITestUtil.h"

namespace vel {
namespace {

using test::UIFixture;

// Whether some triangle of the list covers the point.
bool Covers(const DrawList2D& l, Vec2 p) {
    for (size_t i = 0; i + 2 < l.indices.size(); i += 3) {
        Vec2 a = l.vertices[l.indices[i]].position, b = l.vertices[l.indices[i + 1]].position,
             c = l.vertices[l.indices[i + 2]].position;
        auto side = [&](Vec2 u, Vec2 v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
        float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
        bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
        if (!(neg && pos)) return true;
    }
    return false;
}

struct FillCase {
    float amount;
    int origin; // bottom, right, top, left
    bool clockwise;
    Vec2 inside, outside; // as fractions of the rectangle
    bool areaIsShare = true; // sweeps ending at a corner or an edge middle cover their share of the area
};

std::string FillName(const ::testing::TestParamInfo<FillCase>& info) {
    static const char* const origins[] = {"Bottom", "Right", "Top", "Left"};
    return std::string(origins[info.param.origin]) + (info.param.clockwise ? "Cw" : "Ccw") +
           std::to_string(static_cast<int>(info.param.amount * 1000));
}

class RadialFill : public UIFixture, public ::testing::WithParamInterface<FillCase> {};

TEST_P(RadialFill, DrawsTheShareItShould) {
    const FillCase& c = GetParam();
    auto* img = ImageAt("Gauge", {100, 100}, {400, 200});
    img->type = ImageType::Filled;
    img->fillMethod = FillMethod::Radial360;
    img->fillAmount = c.amount;
    img->fillOrigin = c.origin;
    img->fillClockwise = c.clockwise;
    DrawList2D list;
    img->Populate(list, 1.f);
    if (c.areaIsShare) EXPECT_NEAR(list.CoveredArea() / (400.0 * 200.0), c.amount, 1e-3);
    auto at = [](Vec2 f) { return Vec2(100 + 400 * f.x, 100 + 200 * f.y); };
    EXPECT_TRUE(Covers(list, at(c.inside)));
    EXPECT_FALSE(Covers(list, at(c.outside)));
}

INSTANTIATE_TEST_SUITE_P(
    Shares, RadialFill,
    ::testing::Values(FillCase{0.25f, 2, true, {0.75f, 0.75f}, {0.25f, 0.75f}},  // top, clockwise: upper right
                      FillCase{0.25f, 2, false, {0.25f, 0.75f}, {0.75f, 0.75f}}, // top, counter-clockwise
                      FillCase{0.5f, 0, true, {0.2f, 0.5f}, {0.8f, 0.5f}},      // bottom, clockwise: left half
                      FillCase{0.75f, 1, true, {0.5f, 0.1f}, {0.8f, 0.7f}},     // right, clockwise
                      FillCase{0.125f, 2, true, {0.6f, 0.95f}, {0.95f, 0.6f}},  // to the corner
                      FillCase{1.f, 3, true, {0.9f, 0.9f}, {1.5f, 0.5f}},
                      FillCase{0.1f, 0, true, {0.47f, 0.1f}, {0.6f, 0.1f}, false}),
    FillName);

TEST_F(UIFixture, LinearFillsShrinkFromTheirOrigin) {
    auto* img = ImageAt("Bar", {0, 0}, {200, 50});
    img->type = ImageType::Filled;
    img->fillMethod = FillMethod::Horizontal;
    img->fillAmount = 0.3f;
    DrawList2D a;
    img->Populate(a, 1.f);
    EXPECT_NEAR(a.CoveredArea(), 60 * 50, 1e-2);
    EXPECT_TRUE(Covers(a, {10, 25}));
    img->fillOrigin = 1;
    DrawList2D b;
    img->Populate(b, 1.f);
    EXPECT_TRUE(Covers(b, {190, 25}));
    EXPECT_FALSE(Covers(b, {10, 25}));
}

TEST_F(UIFixture, RichTextColourTagsSurviveIntoTheDrawnRuns) {
    auto* text = Rect("Status", {0, 500}, {1200, 100})->entity().AddComponent<Text>();
    text->text = "Gear <color=lime>DOWN</color> Flaps <color=red>UP</color> <color=#3080FF>ok</color> <b>x</b>";
    text->fontSize = 32;
    auto runs = text->runs();
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[1].text, "DOWN");
    EXPECT_EQ(runs[1].color, Color(0, 1, 0, 1));
    EXPECT_EQ(runs[3].color, Color(1, 0, 0, 1));
    EXPECT_TRUE(runs[7].bold);

    DrawList2D list;
    text->Populate(list, 1.f);
    auto count = [&](Color c) {
        int n = 0;
        for (size_t i = 0; i < list.vertices.size(); i += 4)
            if (glm::length(list.vertices[i].color - c) < 1e-3f) ++n;
        return n;
    };
    EXPECT_EQ(count(Color(0, 1, 0, 1)), 4);          // D O W N
    EXPECT_EQ(count(Color(1, 0, 0, 1)), 2);          // U P
    EXPECT_EQ(count(Color(0x30 / 255.f, 0x80 / 255.f, 1, 1)), 2);
    EXPECT_EQ(count(Color(1.f)), 10);                // Gear, Flaps, x
    for (auto& v : list.vertices) {
        EXPECT_GE(v.position.x, 0.f);
        EXPECT_LE(v.position.y, 600.f) << "inside the rectangle, from its top";
    }

    // Broken tags stay as text; without rich text the tags are plain characters.
    auto broken = ParseRichText("<color=nosuch>a</color> <i>b", Color(1.f));
    std::string joined;
    for (auto& r : broken) joined += r.text;
    EXPECT_EQ(joined, "<color=nosuch>a</color> b");
    EXPECT_TRUE(broken.back().italic);
    text->richText = false;
    EXPECT_EQ(text->runs().size(), 1u);
}

TEST_F(UIFixture, CanvasOrderGroupAlphaMasksAndWrapping) {
    Entity* topCanvas = Entity::Create("Top");
    topCanvas->AddComponent<RectTransform>();
    topCanvas->AddComponent<Canvas>()->sortingOrder = 3;
    auto* above = ImageAt("Above", {0, 0}, {10, 10}, topCanvas);
    above->color = Color(0, 0, 1, 1);
    auto* panel = ImageAt("Panel", {100, 100}, {200, 200});
    panel->entity().AddComponent<CanvasGroup>()->alpha = 0.5f;
    panel->entity().AddComponent<Mask>();
    auto* inner = ImageAt("Inner", {150, 150}, {200, 200}, &panel->entity());
    inner->color = Color(1, 0, 0, 1);
    DrawList2D list;
    BuildCanvasDrawList(list, 1920, 1080);
    ASSERT_EQ(list.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(list.vertices[0].color.a, 0.5f) << "panel at half alpha";
    EXPECT_EQ(list.vertices[4].color, Color(1, 0, 0, 0.5f)) << "child under the group";
    EXPECT_EQ(list.vertices[8].color, Color(0, 0, 1, 1)) << "the higher canvas draws last";
    ASSERT_EQ(list.commands.size(), 3u);
    EXPECT_FALSE(list.commands[0].clipped);
    EXPECT_TRUE(list.commands[1].clipped);
    EXPECT_EQ(list.commands[1].clip, (RectInt{100, 100, 200, 200}));

    auto* text = Rect("Words", {0, 0}, {120, 400})->entity().AddComponent<Text>();
    text->text = "one two three four";
    text->fontSize = 20;
    DrawList2D t;
    text->Populate(t, 1.f);
    EXPECT_GE(text->layout().lineCount, 2) << "wraps at the rectangle width";
    EXPECT_LE(text->layout().size.x, 120.f);
}

} // namespace
} // namespace vel
