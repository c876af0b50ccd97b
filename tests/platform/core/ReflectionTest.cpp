/*
 * Checks the registry that lets data and events reach C++ members by name, along with events and
 * the random generator. Test components register their fields and operations under string names;
 * the tests then look these up, fill them from scene text or call them with Value arguments, and
 * read the members to see what arrived. Events are tested both with direct subscribers and with
 * listeners tied to an owner, which stop hearing once the owner is destroyed.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Log.h"
#include "platform/core/Random.h"
#include "platform/core/Reflect.h"

using namespace vel;

namespace vel {
enum class Kind { bullet = 0, rocket = 1, missile = 2 };
}
// Stands outside the namespace with the qualified type name, and pairs each text with the number
// of its enumerator. The numbers are written twice, so a change to the enum must be repeated here.
VEL_ENUM(vel::Kind, {{"bullet", 0}, {"rocket", 1}, {"missile", 2}})

namespace vel {
class Launcher : public Component {
    VEL_OBJECT(Launcher, Component)
public:
    float rate = 1;
    Kind kind = Kind::bullet;
    std::string label;
    Transform* lastTarget = nullptr;
    bool lastHeld = false;
    int fired = 0;
    void Fire() { ++fired; }
    // Takes a Transform, so a call that passes an entity works only through a conversion of the
    // argument.
    void TriggerLauncher(Transform* target, bool held) {
        lastTarget = target;
        lastHeld = held;
    }
    float Scaled(float f, int n) const { return f * static_cast<float>(n); }
    void SetLabel(const std::string& s) { label = s; }
};
VEL_REGISTER(Launcher) {
    VEL_FIELD(rate);
    VEL_FIELD(kind);
    VEL_FIELD(label);
    t.Operation("Fire", &Launcher::Fire);
    t.Operation("TriggerLauncher", &Launcher::TriggerLauncher);
    t.Operation("Scaled", &Launcher::Scaled);
    t.Operation("SetLabel", &Launcher::SetLabel);
}
} // namespace vel

TEST(Reflection, TypesKnowTheirNameBaseFieldsAndOperations) {
    const TypeInfo* t = TypeRegistry::Get().Find("Launcher");
    ASSERT_NE(t, nullptr);
    // The registry hands out the same TypeInfo object that the class itself returns, so types can
    // be compared by address.
    EXPECT_EQ(t, &Launcher::StaticType());
    EXPECT_TRUE(t->IsA(Component::StaticType()));
    EXPECT_NE(t->FindField("rate"), nullptr);
    EXPECT_NE(t->FindField("enabled"), nullptr) << "inherited from Component";
    EXPECT_EQ(t->FindField("nope"), nullptr);
    EXPECT_EQ(t->FindOperation("TriggerLauncher")->Arity(), 2u);
}

namespace vel {
class Gauge : public Component {
    VEL_OBJECT(Gauge, Component)
public:
    float needle = 0;
    int ticks = 4;
};
VEL_REGISTER(Gauge) {
    VEL_FIELD(needle);
    // Registered under a name other than the member's; data must say "tickCount", and a lookup of
    // "ticks" finds nothing.
    t.Field("tickCount", &Gauge::ticks);
}
} // namespace vel

TEST(Reflection, VelFieldRegistersUnderTheMemberNameAndReadsFromData) {
    Engine engine;
    Scene* s = engine.scenes().LoadSceneText("Dial", R"({"entities": [{"name": "Dial", "components": [
        {"type": "Gauge", "needle": 0.25, "tickCount": 9}]}]})", LoadSceneMode::Single);
    ASSERT_NE(s, nullptr);
    // Also proves that both names were recognised, since an unknown field would be listed as an
    // issue.
    EXPECT_TRUE(s->issues().empty());
    auto* g = FindObjectOfType<Gauge>();
    ASSERT_NE(g, nullptr);
    EXPECT_FLOAT_EQ(g->needle, 0.25f);
    EXPECT_EQ(g->ticks, 9);
    EXPECT_NE(Gauge::StaticType().FindField("needle"), nullptr);
    EXPECT_EQ(Gauge::StaticType().FindField("ticks"), nullptr) << "an explicit name replaces the member's";
}

TEST(Reflection, OperationsAreCalledByNameWithTypedArguments) {
    Engine engine;
    Entity* e = Entity::Create("L");
    auto* l = e->AddComponent<Launcher>();
    Entity* target = Entity::Create("Target");
    std::string err;
    EXPECT_TRUE(CallOperation(*l, "Fire", {}, &err)) << err;
    EXPECT_EQ(l->fired, 1);

    Value args[] = {Value(static_cast<Object*>(target)), Value(true)};
    EXPECT_TRUE(CallOperation(*l, "TriggerLauncher", args, &err)) << err;
    EXPECT_EQ(l->lastTarget, &target->transform()) << "an entity argument converts to its transform";
    EXPECT_TRUE(l->lastHeld);

    Value result;
    // 1.5 * 4 = 6, with the second value arriving as the int parameter.
    Value num[] = {Value(1.5f), Value(4)};
    EXPECT_TRUE(CallOperation(*l, "Scaled", num, &err, &result)) << err;
    EXPECT_FLOAT_EQ(result.AsFloat(), 6.f);

    Value wrong[] = {Value("text"), Value(4)};
    EXPECT_FALSE(CallOperation(*l, "Scaled", wrong, &err));
    // Arguments are counted from one in the message, so this is the text given for f.
    EXPECT_NE(err.find("argument 1"), std::string::npos) << err;
    EXPECT_FALSE(CallOperation(*l, "Missing", {}, &err));
    EXPECT_NE(err.find("no operation Missing"), std::string::npos) << err;
}

TEST(Events, SubscribersMayLeaveWhileTheEventIsRaised) {
    Event<int> ev;
    std::vector<int> seen;
    // Declared ahead of the first subscriber because that lambda captures it by reference. It gets
    // its real value from the second Subscribe, before anything is raised.
    int second = 0;
    int first = ev.Subscribe([&](int v) {
        seen.push_back(v);
        ev.Unsubscribe(second);
    });
    second = ev.Subscribe([&](int v) { seen.push_back(v * 10); });
    ev.Raise(1);
    ev.Raise(2);
    // The second subscriber would have added 10 and 20. The second Raise also unsubscribes an id
    // that is already gone, which must do no harm.
    EXPECT_EQ(seen, (std::vector<int>{1, 2})) << "the second left before its turn";
    ev.Unsubscribe(first);
    ev.Raise(3);
    EXPECT_EQ(seen.size(), 2u);

    Engine engine;
    Entity* owner = Entity::Create("Owner");
    int calls = 0;
    ev.SubscribeOwned(owner, [&](int) { ++calls; });
    ev.Raise(4);
    // The owner is really gone only after the frame, so the check of the lapsed subscription comes
    // after it.
    Destroy(owner);
    engine.Frame(1 / 60.f);
    ev.Raise(5);
    EXPECT_EQ(calls, 1) << "a subscription lapses with its owner";
}

namespace vel {
// Two operations of one name and arity, told apart by their arguments.
class Board : public Component {
    VEL_OBJECT(Board, Component)
public:
    std::string text;
    float seconds = -1;
    bool logged = false;
    BoundEvent<int> changed;
    void Post(std::string s, float f) { text = s, seconds = f; }
    void Post(std::string s, bool b) { text = s, logged = b; }
};
VEL_REGISTER(Board) {
    VEL_FIELD(changed);
    // The name Post alone is ambiguous, so the cast selects the overload whose address is taken.
    t.Operation("Post", static_cast<void (Board::*)(std::string, float)>(&Board::Post));
    t.Operation("Post", static_cast<void (Board::*)(std::string, bool)>(&Board::Post));
}
} // namespace vel

TEST(Reflection, OverloadsOfOneArityAreToldApartByTheirArguments) {
    Engine engine;
    auto* b = Entity::Create("B")->AddComponent<Board>();
    std::string err;
    // The int 5 is accepted for the float parameter and must not be taken for a bool, hence the
    // check that logged stays false.
    Value timed[] = {Value("A"), Value(5)};
    ASSERT_TRUE(CallOperation(*b, "Post", timed, &err)) << err;
    EXPECT_EQ(b->seconds, 5.f);
    EXPECT_FALSE(b->logged);
    Value logged[] = {Value("B"), Value(true)};
    ASSERT_TRUE(CallOperation(*b, "Post", logged, &err)) << err;
    EXPECT_TRUE(b->logged);
    EXPECT_EQ(b->seconds, 5.f) << "the bool overload was called";
    Value neither[] = {Value("C"), Value("D")};
    EXPECT_FALSE(CallOperation(*b, "Post", neither, &err));
    // With no overload fitting, the message still points at the argument that failed: the text "D"
    // is neither a number nor a bool.
    EXPECT_NE(err.find("argument 2 should be"), std::string::npos) << err;
}

TEST(Events, ABoundEventFoundByItsFieldNameIsHeardAsValues) {
    Engine engine;
    auto* b = Entity::Create("B")->AddComponent<Board>();
    const FieldInfo* f = Board::StaticType().FindField("changed");
    // For an event field, event is a callable that returns the event of a given instance; for a
    // plain field it is empty, so it is tested before use.
    ASSERT_TRUE(f && f->event);
    Entity* owner = Entity::Create("Owner");
    std::vector<int> heard;
    f->event(*b)->AddValueListener(owner, [&](std::span<const Value> args) {
        // A failed ASSERT leaves only this lambda, not the test; it protects the read of args[0].
        ASSERT_EQ(args.size(), 1u);
        heard.push_back(args[0].AsInt());
    });
    b->changed.Invoke(7);
    Destroy(owner);
    engine.Frame(1 / 60.f);
    b->changed.Invoke(8);
    EXPECT_EQ(heard, (std::vector<int>{7})) << "the listener lapses with its owner";
    EXPECT_FALSE(Board::StaticType().FindField("enabled")->event) << "a plain field is no event";
}

TEST(Random, RangesKeepTheirEndsAndSeedsRepeat) {
    Random::InitState(42);
    std::vector<int> a;
    for (int i = 0; i < 200; ++i) {
        int v = Random::Range(0, 3);
        EXPECT_GE(v, 0);
        EXPECT_LT(v, 3) << "the int range excludes its upper end";
        a.push_back(v);
        float f = Random::Range(-1.f, 1.f);
        EXPECT_GE(f, -1.f);
        EXPECT_LE(f, 1.f);
        float u = Random::Value();
        EXPECT_GE(u, 0.f);
        EXPECT_LE(u, 1.f);
    }
    // Shows that the largest allowed value, 2, does turn up: a range that stopped one short would
    // pass the two bounds checks above.
    EXPECT_NE(std::count(a.begin(), a.end(), 2), 0);
    // An empty range gives back its lower end.
    EXPECT_EQ(Random::Range(5, 5), 5);
    Random::InitState(42);
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(Random::Range(0, 3), a[i]);
        // The results are dropped, but the draws are needed: the replay must consume the generator
        // in the same order as the first loop, or the int values would no longer line up.
        Random::Range(-1.f, 1.f);
        Random::Value();
    }
}
