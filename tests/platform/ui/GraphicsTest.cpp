// What the UI draws: radial and linear fills, rich-text colours in the drawn glyphs,
// group alpha, masks and canvas order; turned graphics in the list and on screen.
#include <cmath>

#include "platform/render/RenderTestUtil.h"
#include "platform/ui/UITestUtil.h"

namespace vel {
namespace {

using test::UIFixture;

// Whether some triangle of the list covers the point.
bool Covers(const DrawList2D& l, Vec2 p) {
    // Indices are taken in threes, and the bound skips an incomplete triangle at the end.
    for (size_t i = 0; i + 2 < l.indices.size(); i += 3) {
        Vec2 a = l.vertices[l.indices[i]].position, b = l.vertices[l.indices[i + 1]].position,
             c = l.vertices[l.indices[i + 2]].position;
        // Twice the signed area of u, v and the point: positive when the point is left of the line
        // from u to v, negative when right, zero when on it.
        auto side = [&](Vec2 u, Vec2 v) { return (v.x - u.x) * (p.y - u.y) - (v.y - u.y) * (p.x - u.x); };
        float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
        bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
        // Mixed signs mean the point is outside. Asking for the lack of a mix accepts triangles
        // wound either way and counts a point on an edge as covered.
        if (!(neg && pos)) return true;
    }
    return false;
}

// One radial fill with a point it must cover and a point it must leave free.
struct FillCase {
    float amount;
    int origin; // bottom, right, top, left
    bool clockwise;
    Vec2 inside, outside; // as fractions of the rectangle
    // Cleared for a sweep that ends elsewhere: in a square a tenth of a turn from an edge middle
    // covers 0.125 times tan 36 degrees, about 0.091 of the area and not 0.1.
    bool areaIsShare = true; // sweeps ending at a corner or an edge middle cover their share of the area
};

// GoogleTest wants names that are unique and made of letters, digits and underscores, so the
// amount goes in as thousandths: a quarter from the top, clockwise, becomes "TopCw250". Cases
// alike in origin, direction and amount would clash.
std::string FillName(const ::testing::TestParamInfo<FillCase>& info) {
    // The order must match the origin numbers 0 to 3, which index this table.
    static const char* const origins[] = {"Bottom", "Right", "Top", "Left"};
    return std::string(origins[info.param.origin]) + (info.param.clockwise ? "Cw" : "Ccw") +
           std::to_string(static_cast<int>(info.param.amount * 1000));
}

// Joins the UI fixture with GoogleTest's parameter interface, which is what lets TEST_P use both
// the canvas helpers and GetParam.
class RadialFill : public UIFixture, public ::testing::WithParamInterface<FillCase> {};

// Populates the image straight into a list, with no frame or renderer between, and checks the
// covered area and the two points of the case.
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
    // Turns fractions of the rectangle into positions: (0.75, 0.75) becomes (400, 250) in the 400
    // by 200 box at (100, 100).
    auto at = [](Vec2 f) { return Vec2(100 + 400 * f.x, 100 + 200 * f.y); };
    EXPECT_TRUE(Covers(list, at(c.inside)));
    EXPECT_FALSE(Covers(list, at(c.outside)));
}

// The sweep is even over fractions of the rectangle and not over true angles, so an eighth ends
// exactly at the corner of a 2 to 1 box. A full fill leaves nothing free inside, so that case
// takes its outside point from beyond the right edge.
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
    // 0.3 of a width of 200 is 60, over the full height of 50.
    EXPECT_NEAR(a.CoveredArea(), 60 * 50, 1e-2);
    EXPECT_TRUE(Covers(a, {10, 25}));
    // Origin 1 fills from the right: the bar now covers x 140 to 200, so the point at 10 is free.
    img->fillOrigin = 1;
    DrawList2D b;
    img->Populate(b, 1.f);
    EXPECT_TRUE(Covers(b, {190, 25}));
    EXPECT_FALSE(Covers(b, {10, 25}));
}

TEST_F(UIFixture, SlicedBoxesDrawAPlainWhiteMiddleWithoutTheirTexture) {
    // The rounded box's middle is opaque white: drawn untextured, over the same area. The
    // outline's middle is clear, so all nine pieces keep the texture.
    for (const char* name : {"UISprite", "UIOutline"}) {
        SCOPED_TRACE(name);
        auto* img = ImageAt(name, {100, 100}, {300, 120});
        img->sprite = Textures::GetSprite(name);
        img->type = ImageType::Sliced;
        DrawList2D list;
        img->Populate(list, 1.f);
        // The pieces have to add up to the whole box, which a middle drawn twice or left out would
        // upset.
        EXPECT_NEAR(list.CoveredArea(), 300.0 * 120.0, 1e-2);
        size_t textured = 0, plain = 0;
        // Each piece is a quad of two triangles, six indices. The sum runs over the commands,
        // because several pieces can share one.
        for (const DrawCmd2D& c : list.commands) (c.texture ? textured : plain) += c.indexCount / 6;
        const bool solidMiddle = std::string(name) == "UISprite";
        EXPECT_EQ(textured, solidMiddle ? 8u : 9u);
        EXPECT_EQ(plain, solidMiddle ? 1u : 0u);
        EXPECT_EQ(Covers(list, {250, 160}), true);
    }
}

// The alpha a filtered sample of the texture reads at (u, v), as the renderer samples it.
float SampledAlpha(const Texture& t, float u, float v) {
    // Texel centres lie at half steps, hence the 0.5: in a texture 64 wide, u = 0.5 gives 31.5,
    // halfway between texels 31 and 32.
    const float x = u * t.width() - 0.5f, y = v * t.height() - 0.5f;
    // Floor, not a plain cast, because x runs down to -0.5 at the left edge: floor gives -1 and
    // keeps the fraction between 0 and 1, where a cast would give 0 and a negative fraction.
    const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    const float fx = x - x0, fy = y - y0;
    auto a = [&](int i, int j) { return t.GetPixel(i, j).a; };
    // Blends along x in both rows, then blends the two rows along y.
    return (a(x0, y0) * (1 - fx) + a(x0 + 1, y0) * fx) * (1 - fy) + (a(x0, y0 + 1) * (1 - fx) + a(x0 + 1, y0 + 1) * fx) * fy;
}

// Compares the mesh of each round picture with its texture point by point: wherever the texture
// shows, the mesh must cover, and wherever the mesh drops the texture, the texture must be plain
// white.
TEST_F(UIFixture, RoundPicturesDrawOnlyWhereTheyShowAndTheirPlainMiddleUntextured) {
    for (const char* name : {"ring", "Knob", "circle"}) {
        SCOPED_TRACE(name);
        auto* img = ImageAt(name, {100, 100}, {180, 120});
        img->sprite = Textures::GetSprite(name);
        DrawList2D list;
        img->Populate(list, 1.f);
        EXPECT_LT(list.CoveredArea(), 0.9 * 180 * 120) << "less than the whole rectangle";
        // The triangles are sorted into two lists by whether their command has a texture, so that
        // Covers can be asked about each kind alone.
        DrawList2D textured, plain;
        for (const DrawCmd2D& c : list.commands) {
            DrawList2D& part = c.texture ? textured : plain;
            for (uint32_t i = c.firstIndex; i < c.firstIndex + c.indexCount; i += 3)
                part.AddTriangle(list.vertices[list.indices[i]], list.vertices[list.indices[i + 1]],
                                 list.vertices[list.indices[i + 2]]);
        }
        const Texture& t = *img->sprite->texture;
        int shown = 0;
        // Steps of 1.5 from 100.25 give 120 by 80 samples over the 180 by 120 rectangle, none of
        // them on its border.
        for (float y = 100.25f; y < 220.f; y += 1.5f)
            for (float x = 100.25f; x < 280.f; x += 1.5f) {
                const float u = (x - 100.f) / 180.f, v = (y - 100.f) / 120.f;
                // Moving the sample 181 to the left puts it at x 97.75 or less, left of the
                // rectangle's edge at 100, so nothing may be drawn there.
                EXPECT_FALSE(Covers(list, {x - 181.f, y})) << "nothing outside the rectangle";
                // A clear sample asks nothing of the mesh: it may be covered or left out.
                if (SampledAlpha(t, u, v) <= 0.f) continue;
                ++shown;
                ASSERT_TRUE(Covers(list, {x, y})) << "a pixel that shows at " << x << ", " << y;
                // Where it is drawn without the texture, the texture reads opaque white.
                if (Covers(plain, {x, y}) && !Covers(textured, {x, y})) {
                    // Takes the nearest texel, unfiltered, since the middle is drawn as one plain
                    // colour.
                    const Color c = t.GetPixel(static_cast<int>(u * t.width()), static_cast<int>(v * t.height()));
                    ASSERT_EQ(c, Color(1, 1, 1, 1)) << x << ", " << y;
                }
            }
        // Guards the loop above: a texture that read clear everywhere would pass it without a
        // single check.
        EXPECT_GT(shown, 500);
        EXPECT_EQ(plain.vertices.empty(), std::string(name) != "Knob") << "only the knob has a plain middle";
    }
}

TEST_F(UIFixture, RichTextColourTagsSurviveIntoTheDrawnRuns) {
    auto* text = Rect("Status", {0, 500}, {1200, 100})->entity().AddComponent<Text>();
    text->text = "Gear <color=lime>DOWN</color> Flaps <color=red>UP</color> <color=#3080FF>ok</color> <b>x</b>";
    text->fontSize = 32;
    auto runs = text->runs();
    // The runs are "Gear ", DOWN, " Flaps ", UP, a space, ok, a space and x: text between tags is
    // a run of its own, even when it is one space. That is where the indices 1, 3 and 7 come from.
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(runs[1].text, "DOWN");
    EXPECT_EQ(runs[1].color, Color(0, 1, 0, 1));
    EXPECT_EQ(runs[3].color, Color(1, 0, 0, 1));
    EXPECT_TRUE(runs[7].bold);

    DrawList2D list;
    text->Populate(list, 1.f);
    auto count = [&](Color c) {
        int n = 0;
        // A glyph is a quad of four vertices in one colour, so every fourth vertex stands for one
        // glyph. Spaces draw none, which is why the white count is 4 + 5 + 1 = 10.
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

// One way of reaching the bold font, with a pixel size of its own so that its glyphs are not in
// the atlas before the test draws them.
struct KeptLayoutCase {
    const char* name;
    const char* font;
    const char* open; // markup around the text
    const char* close;
    int pixelSize; // a size nothing else in this program draws
};

// GoogleTest finds this overload by the type's namespace and prints the name where it would
// otherwise dump the struct's bytes.
void PrintTo(const KeptLayoutCase& c, std::ostream* os) { *os << c.name; }

class KeptLayout : public UIFixture, public ::testing::WithParamInterface<KeptLayoutCase> {};

// The glyphs are drawn from the bold font either way: named as the text's font, or by "<b>".
TEST_P(KeptLayout, ATextKeepsItsLayoutUntilItsFieldsOrItsGlyphsAtlasChange) {
    const KeptLayoutCase& c = GetParam();
    auto* text = Rect("Label", {0, 500}, {1200, 200})->entity().AddComponent<Text>();
    text->text = std::string(c.open) + "AB" + c.close;
    text->font = c.font;
    text->fontSize = c.pixelSize;
    // The first vertex's texture coordinate stands for the whole layout. Real coordinates are not
    // negative, so -1 marks an empty list.
    auto firstUv = [&] {
        DrawList2D list;
        text->Populate(list, 1.f);
        return list.vertices.empty() ? Vec2(-1.f) : list.vertices[0].uv;
    };
    const Vec2 before = firstUv();
    // Populating again with nothing changed must give the same coordinates.
    EXPECT_EQ(firstUv(), before);
    // Another text at the same size fills the bold atlas until it grows: the kept layout is stale.
    std::string many;
    for (char ch = '!'; ch <= '~'; ++ch) many += ch;
    // Adds the Latin-1 letters and signs as two UTF-8 bytes each: 0xE9 becomes 0xC3 0xA9.
    for (int cp = 0xA1; cp <= 0xFF; ++cp) many += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    TextSettings s;
    // The size has to equal the label's, so that the new glyphs go into the atlas the label's own
    // glyphs are in.
    s.fontSize = c.pixelSize;
    (void)Font::Get("DejaVuSans-Bold")->Layout(many, s);
    const Vec2 after = firstUv();
    EXPECT_NE(after, before) << "laid out again in the grown atlas";
    // Compared with a fresh layout as well, because a coordinate that merely differs from the old
    // one could still be wrong.
    EXPECT_EQ(after, Font::Get("DejaVuSans-Bold")->Layout("AB", s).glyphs[0].uvMin);
    // With the letters swapped, the first glyph is B, which has another place in the atlas than A.
    text->text = std::string(c.open) + "BA" + c.close;
    EXPECT_NE(firstUv(), after) << "a field changed";
}

// The two cases draw from the same bold font, so they need different sizes; at a shared size the
// second would find the atlas already filled by the first.
INSTANTIATE_TEST_SUITE_P(Text, KeptLayout,
                         ::testing::Values(KeptLayoutCase{"BoldFont", "DejaVuSans-Bold", "", "", 142},
                                           KeptLayoutCase{"BoldMarkup", "DejaVuSans", "<b>", "</b>", 141}),
                         [](const auto& info) { return std::string(info.param.name); });

// Names players typed go into rich text escaped: they show as typed, in the colour around them,
// and close nothing of the markup they sit in.
TEST(RichText, EscapedNamesShowAsTypedAndCannotBreakOutOfTheirTags) {
    // The names try a complete tag, an early end of the surrounding colour, the noparse tag, an
    // end of noparse followed by bold, and a lone "<" that opens no tag.
    for (const char* name : {"Ace", "<color=red>Red</color>", "</color>loose", "<noparse>", "a</noparse><b>bold", "I <3 it"}) {
        SCOPED_TRACE(name);
        auto runs = ParseRichText("<color=lime>" + EscapeRichText(name) + "</color> wins", Color(1.f));
        // One string gathers all the text, the other just the lime part. The first shows that no
        // character was lost or added, the second that the colour ended right after the name.
        std::string shown, lime;
        for (auto& r : runs) {
            shown += r.text;
            if (r.color == Color(0, 1, 0, 1)) lime += r.text;
            EXPECT_FALSE(r.bold);
        }
        EXPECT_EQ(shown, std::string(name) + " wins");
        EXPECT_EQ(lime, name);
    }
}

// Builds one list from two canvases and reads the drawing order, the group alpha and the mask out
// of its vertices and commands, then checks wrapping on a text of its own.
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
    // Three images of four vertices each. The panel comes first, its child second, and the image
    // on the higher canvas last, although that one was created first.
    ASSERT_EQ(list.vertices.size(), 12u);
    EXPECT_FLOAT_EQ(list.vertices[0].color.a, 0.5f) << "panel at half alpha";
    EXPECT_EQ(list.vertices[4].color, Color(1, 0, 0, 0.5f)) << "child under the group";
    EXPECT_EQ(list.vertices[8].color, Color(0, 0, 1, 1)) << "the higher canvas draws last";
    ASSERT_EQ(list.commands.size(), 3u);
    // The mask clips the panel's children and not the panel itself. The child reaches from 150 to
    // 350, past the panel's edge at 300, so its command carries the panel's rectangle as the clip.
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

// Stands a 200 by 20 bar upright about its centre and compares the drawn vertices with the corners
// the rectangle reports, in the same order.
TEST_F(UIFixture, ATurnedImageDrawsItsQuadOnTheTurnedCorners) {
    auto* img = ImageAt("Bar", {500, 300}, {200, 20});
    auto* rt = img->rectTransform();
    rt->pivot = Vec2(0.5f);
    rt->transform().SetLocalRotation(Quaternion::Euler(0, 0, 90));
    DrawList2D list;
    img->Populate(list, 1.f);
    ASSERT_EQ(list.vertices.size(), 4u);
    auto k = rt->GetWorldCorners();
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(list.vertices[i].position.x, k[i].x, 1e-3) << "corner " << i;
        EXPECT_NEAR(list.vertices[i].position.y, k[i].y, 1e-3) << "corner " << i;
    }
    // The lower left corner lies (-100, -10) from the centre at (500, 300). A quarter turn
    // counter-clockwise makes that (10, -100), hence (510, 200).
    EXPECT_NEAR(list.vertices[0].position.x, 510, 1e-3);
    EXPECT_NEAR(list.vertices[0].position.y, 200, 1e-3);
    EXPECT_EQ(list.vertices[0].uv, Vec2(0, 0)) << "the texture turns with the quad";
    EXPECT_EQ(list.vertices[2].uv, Vec2(1, 1));
    EXPECT_NEAR(list.CoveredArea(), 200 * 20, 1e-2);
    // The upright bar covers y 200 to 400, so (500, 390) is on it, while (590, 300) was covered
    // only while it lay flat.
    EXPECT_TRUE(Covers(list, {500, 390}));
    EXPECT_FALSE(Covers(list, {590, 300}));
}

// Every kind of graphic turns as a whole: the turned list is the unturned one turned about the
// pivot, vertex for vertex, with the same texture coordinates.
TEST_F(UIFixture, EveryGraphicKindTurnsAboutItsPivot) {
    auto* rt = Rect("G", {700, 500}, {300, 120});
    // An off-centre pivot tells a turn about the pivot from a turn about the middle, which would
    // look the same with the pivot at 0.5.
    rt->pivot = Vec2(0.3f, 0.6f);
    const float angle = 35.f;
    // Populates the graphic unturned and turned, turns the first list by hand and compares the
    // two. The least vertex count keeps an empty or too simple list from passing.
    auto check = [&](Graphic* g, const char* what, size_t atLeast) {
        Transform& t = g->transform();
        // The image is checked several times and each check leaves it turned, so the rotation is
        // reset first.
        t.SetLocalRotation(Quaternion::Identity());
        Vec2 pivot = g->rectTransform()->position();
        DrawList2D flat, turned;
        g->Populate(flat, 1.f);
        t.SetLocalRotation(Quaternion::Euler(0, 0, angle));
        g->Populate(turned, 1.f);
        ASSERT_GE(flat.vertices.size(), atLeast) << what;
        ASSERT_EQ(flat.vertices.size(), turned.vertices.size()) << what;
        EXPECT_EQ(flat.indices, turned.indices) << what;
        float c = std::cos(angle * Mathf::Deg2Rad), s = std::sin(angle * Mathf::Deg2Rad);
        for (size_t i = 0; i < flat.vertices.size(); ++i) {
            Vec2 d = flat.vertices[i].position - pivot;
            // The usual counter-clockwise rotation of the offset from the pivot, which itself
            // stays in place.
            Vec2 want = pivot + Vec2(c * d.x - s * d.y, s * d.x + c * d.y);
            EXPECT_NEAR(turned.vertices[i].position.x, want.x, 1e-2) << what << " vertex " << i;
            EXPECT_NEAR(turned.vertices[i].position.y, want.y, 1e-2) << what << " vertex " << i;
            EXPECT_EQ(turned.vertices[i].uv, flat.vertices[i].uv) << what << " vertex " << i;
        }
        EXPECT_NEAR(turned.CoveredArea(), flat.CoveredArea(), 1e-2 * flat.CoveredArea()) << what;
    };
    auto* img = rt->entity().AddComponent<Image>();
    check(img, "simple", 4);
    img->sprite = Textures::GetSprite("UISprite");
    img->type = ImageType::Sliced;
    // Nine pieces of four vertices each.
    check(img, "sliced", 36);
    img->type = ImageType::Filled;
    img->fillMethod = FillMethod::Horizontal;
    img->fillAmount = 0.4f;
    check(img, "linear fill", 4);
    img->fillMethod = FillMethod::Radial360;
    img->fillAmount = 0.6f;
    check(img, "radial fill", 9);
    auto* raw = Rect("Raw", {700, 500}, {300, 120})->entity().AddComponent<RawImage>();
    raw->uvRect = Vec4(0.25f, 0.f, 0.5f, 1.f);
    raw->rectTransform()->pivot = Vec2(0.3f, 0.6f);
    check(raw, "raw image", 4);
    auto* text = Rect("Words", {700, 500}, {300, 120})->entity().AddComponent<Text>();
    text->text = "ALT <color=lime>1200</color>";
    text->fontSize = 28;
    text->rectTransform()->pivot = Vec2(0.3f, 0.6f);
    // Seven visible characters, ALT and 1200, make one quad each; the space adds none.
    check(text, "text", 4 * 7);
}

// On screen: a thin bar turned by 45 degrees lies along the diagonal through its centre.
TEST(UITurnedOnScreen, AThinBarAt45DegreesDrawsAlongTheDiagonal) {
    Engine engine;
    engine.scenes().CreateScene("Turned");
    auto renderer = test::MakeGL(320, 320);
    ASSERT_TRUE(renderer);
    UIModule ui(renderer.get());
    engine.AddModule(renderer.get());
    engine.AddModule(&ui);
    Entity* camE = Entity::Create("Cam");
    camE->SetTag("MainCamera");
    auto* cam = camE->AddComponent<Camera>();
    cam->clearFlags = CameraClearFlags::SolidColor;
    cam->backgroundColor = Color(0, 0, 0, 1);
    // The camera draws no layer and just clears to black, so red in the picture comes from the
    // canvas.
    cam->cullingMask = 0;
    Entity* canvas = Entity::Create("Canvas");
    canvas->AddComponent<RectTransform>();
    canvas->AddComponent<Canvas>(); // no scaler: one canvas unit per pixel
    Entity* bar = Entity::Create("Bar", canvas);
    auto* rt = bar->AddComponent<RectTransform>();
    rt->sizeDelta = Vec2(300, 8); // centred on the screen
    bar->AddComponent<Image>()->color = Color(1, 0, 0, 1);
    bar->transform().SetLocalRotation(Quaternion::Euler(0, 0, 45));
    engine.Frame(0.02f);

    Picture pic;
    ASSERT_TRUE(ScreenCapture::Capture(*renderer, pic));
    // The bar's half length of 150 reaches about 106 along each axis, so offsets up to 90 are
    // still on it.
    for (float d : {-90.f, -45.f, 0.f, 45.f, 90.f}) {
        Color32 c = test::AtScreen(pic, 160 + d, 160 + d);
        EXPECT_TRUE(test::IsRed(c)) << "on the rising diagonal at " << d << " " << test::Describe(c);
    }
    // The first three points are about 64 from the diagonal, far beyond the bar's half height of
    // 4. The last two lie on the falling diagonal and would be red if the turn or the picture were
    // mirrored.
    for (Vec2 p : {Vec2(250, 160), Vec2(70, 160), Vec2(160, 250), Vec2(250, 70), Vec2(70, 250)}) {
        Color32 c = test::AtScreen(pic, p.x, p.y);
        EXPECT_FALSE(test::IsRed(c)) << "off the diagonal at " << p.x << "," << p.y << " " << test::Describe(c);
    }
    // Both modules are locals the engine holds by pointer, so they leave it before they are
    // destroyed.
    engine.RemoveModule(&ui);
    engine.RemoveModule(renderer.get());
}

} // namespace
} // namespace vel
