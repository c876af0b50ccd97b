// Weapon selection: the order of the kinds, the hold-to-step toggle, what the relay and the
// HUD show of it, and the models linked to a kind.
#include <gtest/gtest.h>

#include <vector>

#include "WeaponsTestUtil.h"
#include "damage/HealthAndDamage.h"
#include "flight/PlaneParameters.h"
#include "flight/SimpleOutputManager.h"
#include "flight/SimpleRelay.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphics.h"
#include "weapons/WeaponDisplays.h"
#include "weapons/Weaponry.h"

namespace vel {
namespace {

using W = AircraftWeapon;

// IndexWeapon is called directly, with no frame between calls, so each step has to take effect at
// once and the timing of a held button plays no part.
TEST(WeaponToggle, StepsThroughTheKindsTheLoadoutHoldsAndWrapsToTheGun) {
    struct Case {
        const char* loadout; // the kinds it holds, as JSON fields
        W start;
        std::vector<W> after; // the selection after each toggle
    };
    // The kinds are stepped in the order bullet, rocket, missile, bomb, specialWeapon, skipping
    // what the loadout lacks. In the first row a toggle from bomb wraps to bullet although the
    // loadout names no bullet, then goes past rocket to missile. The last two rows expect the
    // selection to stay where it started.
    const Case cases[] = {
        {R"("missile": "Round", "bomb": "Round")", W::bomb, {W::bullet, W::missile, W::bomb, W::bullet}},
        {R"("bullet": "Round", "rocket": "Round")", W::bullet, {W::rocket, W::bullet, W::rocket}},
        {R"("bullet": "Round", "rocket": "Round", "missile": "Round", "bomb": "Round", "specialWeapon": "Round")",
         W::bullet, {W::rocket, W::missile, W::bomb, W::specialWeapon, W::bullet}},
        {"", W::bullet, {W::bullet, W::bullet}},
        {"", W::bomb, {W::bomb}},
    };
    WeaponsWorld w;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.loadout);
        // All the cases share one world, so each loadout is registered under a name of its own,
        // Loadout0 for the first row.
        std::string name = "Loadout" + std::to_string(n++);
        // The comma is written only when fields follow the type, because a trailing comma would
        // break the JSON.
        w.engine.scenes().RegisterAssetText(name, std::string(R"({"type": "SOweaponParameters")") +
                                                      (*c.loadout ? ", " : "") + c.loadout + "}");
        Entity* a = w.MakeShooter(name, {});
        auto* sws = a->GetComponent<SimpleWeaponSwitcher>();
        sws->selectedWeapon = c.start;
        for (W expected : c.after) {
            sws->IndexWeapon();
            EXPECT_EQ(sws->selectedWeapon, expected);
        }
    }
}

// A step takes 0.2 s and about a frame more, or 13 frames at 60 a second. Five steps end by frame
// 65 and a sixth would end at frame 78, so 75 frames of holding show five changes. Without the
// extra frame the sixth would land on frame 72 and the count would be six.
TEST(WeaponToggle, HoldingTheButtonStepsOnceEveryFifthOfASecond) {
    WeaponsWorld w;
    Entity* a = w.MakeShooter("Everything", {});
    auto* sws = a->GetComponent<SimpleWeaponSwitcher>();
    auto* input = a->GetComponent<AircraftInput>();
    w.Frame();
    input->weaponToggleInput = true;
    // Seconds from the press to each change. The first one is compared with 0, so the first step
    // also has to wait its full interval.
    std::vector<double> changes;
    W last = sws->selectedWeapon;
    const double pressed = w.engine.time().time;
    for (int i = 0; i < 75; ++i) { // 1.25 s
        w.Frame();
        if (sws->selectedWeapon != last) changes.push_back(w.engine.time().time - pressed);
        last = sws->selectedWeapon;
    }
    input->weaponToggleInput = false;
    ASSERT_GE(changes.size(), 5u);
    EXPECT_EQ(changes.size(), 5u) << "1.25 s of holding at 0.2 s and a frame a step";
    EXPECT_EQ(sws->selectedWeapon, W::bullet) << "five steps through all five kinds";
    // One second is long enough for several more steps, so finding the rocket here shows that just
    // the step already begun was completed.
    w.RunSeconds(1.f);
    EXPECT_EQ(sws->selectedWeapon, W::rocket) << "the step under way at the release finishes, no other starts";
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        double previous = i == 0 ? 0.0 : changes[i - 1];
        EXPECT_GE(changes[i] - previous, 0.2 - 1e-6);
        // The selection is sampled once a frame, so the upper limit leaves two frames of slack,
        // about 0.233 s in all.
        EXPECT_LE(changes[i] - previous, 0.2 + 2 * w.frameTime() + 1e-6);
    }
}

// The relay reads the selection and the hit points through their roles, in the same frame.
TEST(WeaponToggle, TheRelayShowsAToggleAndAHitAtOnce) {
    WeaponsWorld w;
    auto* som = Entity::Create("Output")->AddComponent<SimpleOutputManager>();
    Entity* a = w.MakeShooter("Everything", {});
    // The aircraft is off while the hit points and the relay are added, so they first run with 100
    // of 100 already set.
    a->SetActive(false);
    auto* shd = a->AddComponent<SimpleHealthAndDamage>();
    shd->maxHealth = shd->health = 100;
    a->AddComponent<SimpleRelay>();
    a->SetActive(true);
    w.Frame();
    EXPECT_EQ(som->aircraftWeapon, W::bullet);
    EXPECT_FLOAT_EQ(som->health, 1.f);
    // Both changes are made between two frames, so a single frame has to carry them to the output
    // manager. Its health is a fraction of the maximum: (100 - 25) / 100 = 0.75.
    a->GetComponent<SimpleWeaponSwitcher>()->IndexWeapon();
    shd->OnRecieveDamage(25);
    w.Frame();
    EXPECT_EQ(som->aircraftWeapon, W::rocket);
    EXPECT_FLOAT_EQ(som->health, 0.75f);
}

TEST(WeaponDisplays, TheHudIconAndTheLinkedModelsFollowTheSelection) {
    WeaponsWorld w;
    auto* som = Entity::Create("Output")->AddComponent<SimpleOutputManager>();
    Entity* hud = Entity::Create("Icon");
    auto* icon = hud->AddComponent<Image>();
    auto* toggle = hud->AddComponent<WeaponHUDtoggle>();
    toggle->weapon = icon;
    toggle->bullet = Textures::GetSprite("white");
    toggle->bomb = Textures::GetSprite("ring");
    Entity* a = w.MakeShooter("Everything", {});
    Entity* bombs = Entity::Create("Bombs", a);
    auto* link = a->AddComponent<AircraftWeapon2ObjectLink>();
    link->weapon2link = W::bomb;
    link->object2link = bombs;
    w.Frame();
    EXPECT_EQ(icon->sprite, toggle->bullet);
    EXPECT_FALSE(bombs->activeSelf()) << "the gun is selected";

    // No relay is added in this test, so the selection is written by hand in two places: the
    // switcher for the model linked on the aircraft, and the output manager for the icon, which
    // sits on an entity of its own.
    a->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon = W::bomb;
    som->aircraftWeapon = W::bomb; // what the relay writes
    w.Frame();
    EXPECT_EQ(icon->sprite, toggle->bomb);
    EXPECT_EQ(toggle->oldWeapon, W::bomb);
    EXPECT_TRUE(bombs->activeSelf());
}

} // namespace
} // namespace vel
