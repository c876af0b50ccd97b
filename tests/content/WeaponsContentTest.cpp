// The weapons content: a pool in every flight scene, the three aircraft's loadouts, stations
// and hit points, the HUD's weapon icon and toggle button, and the target range.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "damage/HealthAndDamage.h"
#include "flight/PlaneParameters.h"
#include "platform/core/Scene.h"
#include "platform/input/Input.h"
#include "platform/input/TouchControls.h"
#include "platform/net/NetClient.h"
#include "platform/net/NetworkView.h"
#include "platform/physics/Physics.h"
#include "platform/render/Texture.h"
#include "platform/ui/Graphics.h"
#include "support/GameWorld.h"
#include "weapons/ObjectPooler.h"
#include "weapons/WeaponDisplays.h"
#include "weapons/Weaponry.h"

namespace vel {
namespace {

using W = AircraftWeapon;

// Gives one indented line per issue, and an empty string for an empty list. As a streamed message
// it is built only when the check fails.
std::string IssuesText(const std::vector<LoadIssue>& issues) {
    std::string s;
    for (auto& i : issues) s += "\n  " + i.ToText();
    return s;
}

// Each scene gets a world of its own, so a pool left by one cannot be counted in the other.
TEST(WeaponsContent, EveryFlightSceneHasOnePoolOfTaggedCopies) {
    for (const char* scene : {"FreeFlight", "Training"}) {
        SCOPED_TRACE(scene);
        GameWorld w;
        ASSERT_TRUE(w.ok()) << w.error();
        Scene* s = w.engine.scenes().LoadSceneNow(scene);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->issues().empty()) << IssuesText(s->issues());
        w.RunFrames(2);
        std::vector<ObjectPooler*> pools = FindObjectsOfType<ObjectPooler>();
        ASSERT_EQ(pools.size(), 1u);
        ObjectPooler& pool = *pools[0];
        EXPECT_EQ(ObjectPooler::SharedInstance(), &pool);
        size_t copies = 0;
        std::set<std::string> tags;
        for (const auto& item : pool.itemsToPool) {
            const std::string tag = ObjectPooler::TagOf(item);
            EXPECT_NE(tag, "") << item.objectToPool.name;
            EXPECT_NE(tag, "Untagged") << item.objectToPool.name << " needs a tag of its own";
            // The insert reports false for a tag already in the set, which is how two items
            // sharing a tag are caught.
            EXPECT_TRUE(tags.insert(tag).second) << "one item per tag: " << tag;
            // Sums what the items ask for: amounts of 20 and 5 would require exactly 25 pooled
            // entities, neither fewer nor extras grown later.
            copies += static_cast<size_t>(item.amountToPool);
        }
        ASSERT_EQ(pool.pooledObjects.size(), copies) << "filled before the first frame";
        for (const Ref<Entity>& e : pool.pooledObjects) EXPECT_FALSE(e->activeSelf()) << e->Name();
    }
}

// Spawns each aircraft alone in an empty scene and checks it from the data outwards: hit points,
// both loadouts, the toggle order, then the stations and the models linked to the weapon kinds.
TEST(WeaponsContent, EachAircraftCarriesItsLoadoutAStationPerKindAndHitPoints) {
    // Both lists must be written in the order of the enum's values, because the armed kinds are
    // gathered by counting through them and the stations are sorted before they are compared.
    struct Case {
        const char* aircraft;
        std::vector<W> armed;    // the kinds its loadout has a template for, in toggle order
        std::vector<W> stations; // the kinds it has a station for
    };
    const Case cases[] = {
        {"Hawk", {W::bullet, W::rocket}, {W::bullet, W::rocket}},
        {"Falcon", {W::bullet, W::missile}, {W::bullet, W::missile}},
        {"Bison", {W::bullet, W::rocket, W::missile, W::bomb, W::specialWeapon},
         {W::bullet, W::rocket, W::missile, W::bomb, W::specialWeapon}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.aircraft);
        GameWorld w;
        ASSERT_TRUE(w.ok()) << w.error();
        w.engine.scenes().CreateScene("Hangar");
        w.Frame();
        // Created through the network client rather than the scene manager, since the stations are
        // later required to have networked views.
        Entity* a = w.net()->Instantiate(c.aircraft, {0, 500, 0}, Quaternion::Identity());
        ASSERT_NE(a, nullptr);
        EXPECT_TRUE(w.engine.scenes().lastIssues().empty()) << IssuesText(w.engine.scenes().lastIssues());
        w.Frame();

        auto* health = a->GetComponent<SimpleHealthAndDamage>();
        ASSERT_NE(health, nullptr);
        EXPECT_GE(health->maxHealth, 100.f);
        EXPECT_EQ(health->health, health->maxHealth);
        EXPECT_TRUE(health->destroyEffect);

        auto* sws = a->GetComponent<SimpleWeaponSwitcher>();
        ASSERT_NE(sws, nullptr);
        ASSERT_TRUE(sws->weaponParameters);
        ASSERT_TRUE(sws->mpLoadout);
        // Both loadouts must arm the same kinds. The tag set is made anew for each, so a tag may
        // appear in both but not twice within one.
        for (const SOweaponParameters* loadout : {sws->weaponParameters.Get(), sws->mpLoadout.Get()}) {
            std::vector<W> armed;
            std::set<std::string> tags;
            // Walks the kinds by number; one without a template tests false and is skipped, so
            // armed comes out in ascending order.
            for (int k = 0; k < kWeaponKinds; ++k)
                if (const TemplateRef& t = TemplateOf(*loadout, static_cast<W>(k))) {
                    armed.push_back(static_cast<W>(k));
                    const TemplateSummary* summary = Summarize(t);
                    ASSERT_NE(summary, nullptr) << t.name;
                    EXPECT_TRUE(tags.insert(summary->tag).second) << "each projectile template has a tag of its own";
                }
            EXPECT_EQ(armed, c.armed) << loadout->Name();
        }
        // The toggle walks the armed kinds and back to the gun.
        std::vector<W> order{sws->selectedWeapon};
        // The starting selection is already in the list, so one step fewer than the number of
        // kinds is taken. The Hawk steps once to give bullet, rocket; the Bison steps four times.
        // The further step after the comparison must wrap round to the bullet.
        for (size_t i = 1; i < c.armed.size(); ++i) {
            sws->IndexWeapon();
            order.push_back(sws->selectedWeapon);
        }
        EXPECT_EQ(order, c.armed);
        sws->IndexWeapon();
        EXPECT_EQ(sws->selectedWeapon, W::bullet);

        std::vector<W> stations;
        for (SimpleWeaponry* s : a->GetComponentsInChildren<SimpleWeaponry>()) {
            stations.push_back(s->aircraftWeapon);
            EXPECT_TRUE(IsNetworked(s->GetComponent<NetworkView>())) << s->entity().Name();
            EXPECT_EQ(s->sws.Get(), sws);
            // Compared with the template in weaponParameters, not the one in mpLoadout: the
            // station must already hold the projectile of its own kind from that loadout.
            EXPECT_EQ(s->projectile, TemplateOf(*sws->weaponParameters, s->aircraftWeapon));
            // What falls from a bay leaves without a flash.
            const bool falls = s->aircraftWeapon == W::bomb || s->aircraftWeapon == W::specialWeapon;
            if (s->projectile && !falls) EXPECT_TRUE(s->firingVFX) << "a muzzle flash";
        }
        // Children come in the order of the hierarchy, which should not matter here. Sorting keeps
        // duplicates, so two stations of one kind would still fail the comparison.
        std::sort(stations.begin(), stations.end());
        EXPECT_EQ(stations, c.stations);
        for (W kind : c.armed)
            if (kind != W::bullet) {
                // One link that names this kind and has an object set is enough. A link of the
                // right kind with no object does not count.
                bool linked = false;
                for (auto* link : a->GetComponentsInChildren<AircraftWeapon2ObjectLink>())
                    linked = linked || (link->weapon2link == kind && link->object2link);
                EXPECT_TRUE(linked) << "the model of kind " << static_cast<int>(kind) << " shows while it is selected";
            }
    }
}

// The weapon-toggle button steps the selection; the HUD icon and the rocket pods follow it.
TEST(WeaponsContent, TheToggleButtonSelectsRocketsAndTheHudShowsThem) {
    // Works through the touch input rather than calling the switcher, so the button, the
    // selection, the icon and the pods are tested as one chain.
    GameWorld w;
    ASSERT_TRUE(w.ok()) << w.error();
    Scene* scene = w.engine.scenes().LoadSceneNow("FreeFlight");
    ASSERT_NE(scene, nullptr);
    w.RunFrames(10);
    Entity* button = scene->FindPath("HUD/b_WeaponToggle");
    Entity* icon = scene->FindPath("HUD/Weapon");
    ASSERT_TRUE(button && icon);
    auto* touch = button->GetComponent<TouchButton>();
    ASSERT_NE(touch, nullptr);
    EXPECT_EQ(touch->buttonName, "WeaponToggle");
    auto* image = icon->GetComponent<Image>();
    auto* toggle = icon->GetComponent<WeaponHUDtoggle>();
    ASSERT_TRUE(image && toggle && toggle->rocket && toggle->bullet);
    // The starting state is pinned down here and at the pods below; otherwise the checks after the
    // press could pass without the button having done anything.
    EXPECT_EQ(image->sprite, toggle->bullet);
    EXPECT_GT(toggle->rocket->texture->width(), 0) << "the icon is drawn from its picture";
    Entity* hawk = FindWithTag("PlayerAircraft");
    ASSERT_NE(hawk, nullptr);
    Entity* pods = hawk->FindChild("RocketPods");
    ASSERT_NE(pods, nullptr);
    EXPECT_FALSE(pods->activeSelf());

    // The press must be taken by a control, and it is held for four frames before the release at
    // the same point. It has to count as a single step: the Hawk has two kinds, so a second step
    // would bring the bullet back and the rocket check would fail.
    ASSERT_TRUE(w.input()->PointerDown(0, touch->Rect().Center()));
    w.RunFrames(4);
    w.input()->PointerUp(0, touch->Rect().Center());
    w.RunSeconds(0.4f);
    EXPECT_EQ(hawk->GetComponent<SimpleWeaponSwitcher>()->selectedWeapon, W::rocket);
    EXPECT_EQ(image->sprite, toggle->rocket);
    EXPECT_TRUE(pods->activeSelf());
}

TEST(WeaponsContent, TheRangeTargetsStandOnTheGroundAndLeaveWrecks) {
    GameWorld w;
    ASSERT_TRUE(w.ok()) << w.error();
    ASSERT_NE(w.engine.scenes().LoadSceneNow("FreeFlight"), nullptr);
    w.RunFrames(2);
    std::vector<Entity*> targets = FindEntitiesWithTag("GroundTarget");
    ASSERT_EQ(targets.size(), 8u);
    std::set<int> views;
    for (Entity* t : targets) {
        SCOPED_TRACE(t->Name());
        auto* view = t->GetComponent<NetworkView>();
        ASSERT_TRUE(IsNetworked(view));
        EXPECT_TRUE(views.insert(view->viewID).second) << "a view number of its own";
        EXPECT_EQ(t->parent(), nullptr) << "a root, so a kill names it";
        const Vec3 base = t->transform().position();
        RaycastHit ground;
        // The range's own colliders are on the default layer too: look past them for the hill.
        bool found = false;
        // The ray starts 300 m above the target's base and is 1000 m long, so it reaches 700 m
        // below it. The first hit that is not itself a range target is taken as the ground.
        for (const RaycastHit& h : Physics::RaycastAll(base + Vec3(0, 300, 0), Vec3(0, -1, 0), 1000))
            if (!h.entity->CompareTag("GroundTarget")) {
                ground = h;
                found = true;
                break;
            }
        ASSERT_TRUE(found);
        // A match at position 0 means the name begins with Balloon. Such a target must hang more
        // than 50 m up; any other must have its base close to the surface. With ground at 12 m,
        // that is above 10.5 m and at most 12.05 m.
        if (t->Name().rfind("Balloon", 0) == 0) {
            EXPECT_GT(base.y - ground.point.y, 50.f) << "aloft on its tether";
        } else {
            EXPECT_LE(base.y, ground.point.y + 0.05f) << "not floating";
            EXPECT_GT(base.y, ground.point.y - 1.5f) << "not buried";
        }
    }

    // Destroyed, each leaves its effect; the ground targets' wrecks stay once the blast is over.
    std::vector<std::pair<std::string, Ref<Entity>>> left;
    // Damage equal to the full hit points destroys an unhurt target in one blow. All are hit
    // before the next frame, so they go together.
    for (Entity* t : targets) {
        auto* h = t->GetComponent<SimpleHealthAndDamage>();
        h->OnRecieveDamage(h->maxHealth);
    }
    w.Frame();
    // Destroyed targets are switched off but still exist, so the pointers gathered earlier can
    // still be read here.
    for (Entity* t : targets) {
        EXPECT_FALSE(t->activeSelf()) << t->Name();
        // The effect is kept as a Ref, not a plain pointer, because it may be destroyed in the
        // seconds that follow and the Ref must then test as empty. That is what the balloons are
        // checked for.
        left.push_back({t->Name(), t->GetComponent<SimpleHealthAndDamage>()->destroyFXRef});
        EXPECT_TRUE(left.back().second) << t->Name();
    }
    // Long enough for the bursts and blasts to finish, so that whatever still exists afterwards is
    // meant to remain.
    w.RunSeconds(8.f);
    for (auto& [name, wreck] : left) {
        SCOPED_TRACE(name);
        if (name.rfind("Balloon", 0) == 0) {
            EXPECT_FALSE(wreck) << "the burst is over and gone";
        } else {
            // Must stop the test on an empty reference, since the next check looks for a child
            // through it.
            ASSERT_TRUE(wreck) << "the wreck stays";
            EXPECT_EQ(wreck->FindChild("Blast"), nullptr) << "its blast has ended";
        }
    }
}

} // namespace
} // namespace vel
