// Flight reads what higher subsystems own (hit points, the selected weapon, the engine's
// sound and effects) through the role bases of AircraftRoles.h. The stand-ins here derive
// from those roles the way the damage, weapons and effects components will.
#include <gtest/gtest.h>

#include "FlightTestUtil.h"

using namespace vel;

namespace vel {
class StandInHealth : public AircraftHealth {
    VEL_OBJECT(StandInHealth, AircraftHealth)
public:
    float destroyThreshold = 1;
    bool IsDead() const override { return health < destroyThreshold; }
};

class StandInSelector : public AircraftWeaponSelection {
    VEL_OBJECT(StandInSelector, AircraftWeaponSelection)
};

class StandInSound : public AircraftEngineSound {
    VEL_OBJECT(StandInSound, AircraftEngineSound)
public:
    std::vector<std::pair<float, float>> heard;
    void OnEngineResponseChanged(float response, float delta) override { heard.emplace_back(response, delta); }
};

class StandInEffects : public AircraftEngineEffects {
    VEL_OBJECT(StandInEffects, AircraftEngineEffects)
public:
    int heard = 0;
    void OnEngineResponseChanged(float, float) override { ++heard; }
};

VEL_REGISTER(StandInHealth) { VEL_FIELD(destroyThreshold); }
VEL_REGISTER(StandInSelector) {}
VEL_REGISTER(StandInSound) {}
VEL_REGISTER(StandInEffects) {}
} // namespace vel

TEST(AircraftRoles, RelayPublishesHealthAndWeaponThroughTheirRoles) {
    FlightWorld w;
    auto* som = Entity::Create("Managers")->AddComponent<SimpleOutputManager>();
    Entity* a = w.MakeAircraft();
    auto* health = a->AddComponent<StandInHealth>();
    auto* selector = a->AddComponent<StandInSelector>();
    health->maxHealth = 50;
    struct Case {
        float health;
        float published;
        bool dead;
    };
    const Case cases[] = {{37.5f, 0.75f, false}, {80.f, 1.f, false}, {0.5f, 0.01f, true}, {-4.f, 0.f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.health);
        health->health = c.health;
        w.Frame();
        EXPECT_FLOAT_EQ(som->health, c.published);
        EXPECT_EQ(health->IsDead(), c.dead) << "the model's own threshold decides";
    }
    // An enumeration is read as itself, so every change of the selection is seen.
    for (auto weapon : {AircraftWeaponry::AircraftWeapon::missile, AircraftWeaponry::AircraftWeapon::specialWeapon,
                        AircraftWeaponry::AircraftWeapon::bullet}) {
        selector->selectedWeapon = weapon;
        w.Frame();
        EXPECT_EQ(som->aircraftWeapon, weapon);
    }
}

TEST(AircraftRoles, EngineSoundAndEffectsHearTheEngineFromWhereverTheySit) {
    FlightWorld w;
    LogCapture log;
    // Assembled before it wakes, as a template is: the flight model finds its partners at creation.
    Entity* a = Entity::Create("Aircraft");
    a->SetActive(false);
    auto* in = a->AddComponent<AircraftInput>();
    auto* sound = a->AddComponent<StandInSound>();
    auto* effects = Entity::Create("Exhaust", a)->AddComponent<StandInEffects>();
    auto* flight = a->AddComponent<SimpleFlight>();
    flight->planeParameters = &w.params;
    a->SetActive(true);
    w.params.engineResponsivenes = 4.f; // one frame from 0.70 towards 1.0 moves 0.02
    flight->engineReponse = flight->oldEngineResponse = 0.70f;
    in->throttleInput = 1.f;
    w.Frame();
    ASSERT_EQ(sound->heard.size(), 1u);
    EXPECT_NEAR(sound->heard[0].first, 0.72f, 1e-4f);
    EXPECT_NEAR(sound->heard[0].second, 0.02f, 1e-4f);
    EXPECT_EQ(effects->heard, 1) << "found in a child";
    EXPECT_FALSE(log.Contains("not found")) << "both partners are there";

    Destroy(effects);
    w.RunSeconds(0.5f);
    EXPECT_GT(sound->heard.size(), 1u) << "a listener that goes leaves the others hearing";
}
