/*
 * Builds small trees of entities and checks world poses, activity, component, tag and name
 * searches, and messages sent along the tree. Each test creates its own Engine first, and
 * Entity::Create and the global searches then work in it without being handed it. Two registered
 * component types, a base and one derived from it, serve as targets for the type searches and
 * message calls. Several tests read an answer, change the tree and read again, so that a
 * remembered answer which outlives the change is caught.
 */
#include <gtest/gtest.h>

#include "platform/core/Engine.h"
#include "platform/core/Reflect.h"
#include "platform/math/Math.h"

using namespace vel;

namespace vel {
// Registers no operations; it is here so that searches can ask for a base type and find the
// derived component.
class RoleBase : public Component {
    VEL_OBJECT(RoleBase, Component)
};
// Records the messages that reach it. Both fields start at 0, so an instance that was passed over
// can be told from one that was called.
class ConcreteRole : public RoleBase {
    VEL_OBJECT(ConcreteRole, RoleBase)
public:
    int hits = 0;
    int lastDamage = 0;
    void OnDeath() { ++hits; }
    void TakeDamage(int d) { lastDamage = d; }
};
VEL_REGISTER(RoleBase) {}
VEL_REGISTER(ConcreteRole) {
    // Messages find these methods by string, so the names given here must match those the message
    // test sends.
    t.Operation("OnDeath", &ConcreteRole::OnDeath);
    t.Operation("TakeDamage", &ConcreteRole::TakeDamage);
}
} // namespace vel

// Quarter turns leave small rounding errors, so poses are compared per axis within a tolerance.
static void ExpectNear(Vec3 a, Vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(Hierarchy, TransformsPointsAndDirectionsBothWays) {
    Engine engine;
    Entity* parent = Entity::Create("P");
    parent->transform().SetLocalPosition({10, 0, 0});
    parent->transform().SetLocalRotation(Quaternion::Euler(0, 90, 0)); // nose towards +x
    parent->transform().SetLocalScale({2, 2, 2});
    Entity* child = Entity::Create("C", parent);
    child->transform().SetLocalPosition({0, 0, 1});
    // Scale comes first, then rotation, then position: (0, 0, 1) doubles to (0, 0, 2), turns to
    // (2, 0, 0) and moves by 10 to (12, 0, 0).
    ExpectNear(child->transform().position(), {12, 0, 0});
    ExpectNear(child->transform().forward(), {1, 0, 0});
    ExpectNear(parent->transform().InverseTransformPoint({12, 0, 0}), {0, 0, 1});
    // A direction is only rotated and keeps its length of 1, while TransformVector below also
    // applies the scale and gives 2.
    ExpectNear(parent->transform().TransformDirection({0, 0, 1}), {1, 0, 0});
    ExpectNear(parent->transform().InverseTransformDirection({1, 0, 0}), {0, 0, 1});
    ExpectNear(parent->transform().TransformVector({0, 0, 1}), {2, 0, 0});
}

TEST(Hierarchy, SetParentKeepsOrResetsTheWorldPose) {
    Engine engine;
    Entity* a = Entity::Create("A");
    a->transform().SetPosition({5, 0, 0});
    a->transform().SetRotation(Quaternion::Euler(0, 90, 0));
    Entity* b = Entity::Create("B");
    b->transform().SetPosition({0, 3, 0});
    // Keeping the world pose means a new local one: b lies at (-5, 3, 0) from a, and undoing the
    // quarter turn, which takes +z to +x, gives (0, 3, -5).
    b->SetParent(a, true);
    ExpectNear(b->transform().position(), {0, 3, 0});
    ExpectNear(b->transform().localPosition(), {0, 3, -5});
    Entity* c = Entity::Create("C");
    c->transform().SetLocalPosition({1, 0, 0});
    // Here the local position stays and the world one changes: the turn takes (1, 0, 0) to (0, 0,
    // -1), and adding (5, 0, 0) gives (5, 0, -1).
    c->SetParent(a, false);
    ExpectNear(c->transform().localPosition(), {1, 0, 0});
    ExpectNear(c->transform().position(), {5, 0, -1});
    // Without a second argument the world pose is kept, and the detached entity belongs to the
    // active scene.
    c->SetParent(nullptr);
    ExpectNear(c->transform().position(), {5, 0, -1});
    EXPECT_EQ(c->scene(), engine.scenes().GetActiveScene());
}

TEST(Hierarchy, WorldPosesAndActivityFollowEveryChangeAboveThemAfterBeingRead) {
    Engine engine;
    Entity* root = Entity::Create("Root");
    Entity* mid = Entity::Create("Mid", root);
    Entity* leaf = Entity::Create("Leaf", mid);
    mid->transform().SetLocalPosition({0, 0, 1});
    leaf->transform().SetLocalPosition({0, 0, 1});
    // Each step reads the leaf first, then changes something above it.
    ExpectNear(leaf->transform().position(), {0, 0, 2});
    root->transform().SetLocalPosition({10, 0, 0});
    ExpectNear(leaf->transform().position(), {10, 0, 2});
    ExpectNear(leaf->transform().eulerAngles(), {0, 0, 0});
    root->transform().Rotate(Vec3(0, 90, 0)); // noses now point along +x
    ExpectNear(leaf->transform().position(), {12, 0, 0});
    ExpectNear(leaf->transform().forward(), {1, 0, 0});
    ExpectNear(leaf->transform().eulerAngles(), {0, 90, 0});
    // The leaf's own pitch of 10 combines with the yaw of 90 inherited from the root.
    leaf->transform().SetLocalEulerAngles(Vec3(10, 0, 0));
    ExpectNear(leaf->transform().eulerAngles(), {10, 90, 0});
    // Mid's scale stretches the offset of its child but not its own: mid stays at x = 11 and the
    // leaf moves to 11 + 3 = 14.
    mid->transform().SetLocalScale({3, 3, 3});
    ExpectNear(leaf->transform().position(), {14, 0, 0});
    Entity* other = Entity::Create("Other");
    other->transform().SetPosition({0, 50, 0});
    // Mid keeps its local offset and scale but loses the root's turn, so the leaf is at z = 1 + 3
    // = 4 and takes its height of 50 from the new parent.
    mid->SetParent(other, false);
    ExpectNear(leaf->transform().position(), {0, 50, 4});
    other->transform().SetPosition({0, 60, 0});
    // Column 3 of the matrix is the translation, so this checks the matrix after a change without
    // asking for position() first.
    ExpectNear(leaf->transform().localToWorldMatrix()[3], Vec3(0, 60, 4));

    EXPECT_TRUE(leaf->activeInHierarchy());
    // The leaf's own flag is never touched; its answer depends on every entity above it.
    other->SetActive(false);
    EXPECT_FALSE(leaf->activeInHierarchy());
    mid->SetParent(root, false);
    EXPECT_TRUE(leaf->activeInHierarchy()) << "moved out from under the inactive entity";
    mid->SetParent(other, false);
    EXPECT_FALSE(leaf->activeInHierarchy());
    other->SetActive(true);
    EXPECT_TRUE(leaf->activeInHierarchy());
}

TEST(Hierarchy, SiblingOrderMoves) {
    Engine engine;
    Entity* p = Entity::Create("P");
    Entity* x = Entity::Create("X", p);
    Entity* y = Entity::Create("Y", p);
    Entity* z = Entity::Create("Z", p);
    // From X, Y, Z this gives Z, X, Y, and moving X to the end then gives Z, Y, X, with Y at index
    // 1.
    z->transform().SetAsFirstSibling();
    EXPECT_EQ(p->transform().GetChild(0), &z->transform());
    x->transform().SetAsLastSibling();
    EXPECT_EQ(p->transform().GetChild(2), &x->transform());
    EXPECT_EQ(y->GetSiblingIndex(), 1);
    EXPECT_EQ(p->transform().Find("Y"), &y->transform());
}

TEST(Hierarchy, ComponentsAreFoundByTypeIncludingAbstractBases) {
    Engine engine;
    Entity* root = Entity::Create("Root");
    Entity* mid = Entity::Create("Mid", root);
    Entity* leaf = Entity::Create("Leaf", mid);
    auto* onRoot = root->AddComponent<ConcreteRole>();
    auto* onLeaf = leaf->AddComponent<ConcreteRole>();
    EXPECT_EQ(root->GetComponent<RoleBase>(), onRoot);
    EXPECT_EQ(mid->GetComponent<RoleBase>(), nullptr);
    EXPECT_EQ(mid->GetComponentInParent<RoleBase>(), onRoot) << "nearest on it or its ancestors";
    // The upward search starts on the entity itself, so the leaf finds its own component before
    // the root's.
    EXPECT_EQ(leaf->GetComponentInParent<RoleBase>(), onLeaf);
    EXPECT_EQ(mid->GetComponentInChildren<ConcreteRole>(), onLeaf);
    // Switching mid off makes the leaf inactive too, though its own flag stays on. The root's
    // component is then the only active one, and the search from the root includes the root
    // itself.
    mid->SetActive(false);
    EXPECT_EQ(root->GetComponentsInChildren<RoleBase>().size(), 1u);
    EXPECT_EQ(root->GetComponentsInChildren<RoleBase>(true).size(), 2u) << "including inactive ones";
    EXPECT_EQ(FindObjectsOfType<RoleBase>().size(), 1u);
    EXPECT_EQ(FindObjectsOfType<RoleBase>(true).size(), 2u);
}

// Asked again and again, GetComponent follows components added, destroyed and removed.
TEST(Hierarchy, ComponentSearchesFollowEveryChangeAfterAnAnswer) {
    Engine engine;
    Entity* e = Entity::Create("E");
    // Asking before anything is added makes "none" the first answer, which the later additions
    // have to replace.
    EXPECT_EQ(e->GetComponent<RoleBase>(), nullptr);
    EXPECT_EQ(e->GetComponent<ConcreteRole>(), nullptr);
    auto* first = e->AddComponent<ConcreteRole>();
    EXPECT_EQ(e->GetComponent<RoleBase>(), first) << "a none is forgotten once one is added";
    auto* second = e->AddComponent<ConcreteRole>();
    EXPECT_EQ(e->GetComponent<RoleBase>(), first) << "the first of the kind";
    EXPECT_EQ(e->GetComponent<ConcreteRole>(), first);
    Destroy(first);
    engine.Frame(0.02f);
    EXPECT_EQ(e->GetComponent<RoleBase>(), second) << "a destroyed one counts as none";
    EXPECT_EQ(e->GetComponent<ConcreteRole>(), second);
    // No frame runs before the next check: a component marked for destruction drops out of
    // searches at once, while its removal waits for the frame.
    Destroy(second);
    EXPECT_EQ(e->GetComponent<RoleBase>(), nullptr) << "destroyed even before the end of the frame";
    engine.Frame(0.02f);
    EXPECT_EQ(e->GetComponent<ConcreteRole>(), nullptr);
    auto* third = e->AddComponent<ConcreteRole>();
    EXPECT_EQ(e->GetComponent<RoleBase>(), third);
}

TEST(Hierarchy, TagAndNameSearchesSkipInactiveEntities) {
    Engine engine;
    Entity* a = Entity::Create("Jet");
    a->SetTag("Enemy");
    Entity* b = Entity::Create("Jet2");
    b->SetTag("Enemy");
    b->SetActive(false);
    EXPECT_EQ(FindEntitiesWithTag("Enemy").size(), 1u);
    EXPECT_EQ(FindWithTag("Enemy"), a);
    EXPECT_EQ(FindEntity("Jet2"), nullptr);
    Entity* c = Entity::Create("Cockpit", a);
    // A slash in the name makes it a path: the entity Jet, then its child Cockpit.
    EXPECT_EQ(FindEntity("Jet/Cockpit"), c);
}

TEST(Hierarchy, TagSearchesFollowEveryChangeAfterAnAnswer) {
    Engine engine;
    Entity* a = Entity::Create("A");
    a->SetTag("Enemy");
    ASSERT_EQ(FindEntitiesWithTag("Enemy"), std::vector<Entity*>{a});
    // An empty answer is asked for first, so that the new entity below has to change it.
    ASSERT_TRUE(FindEntitiesWithTag("Untagged").empty());
    Entity* b = Entity::Create("B");
    EXPECT_EQ(FindEntitiesWithTag("Untagged"), std::vector<Entity*>{b}) << "a new entity";
    b->SetTag("Enemy");
    // Whole vectors are compared, so the order of the results is checked along with their content.
    EXPECT_EQ(FindEntitiesWithTag("Enemy"), (std::vector<Entity*>{a, b})) << "retagged";
    a->SetActive(false);
    EXPECT_EQ(FindEntitiesWithTag("Enemy"), std::vector<Entity*>{b}) << "switched off";
    a->SetActive(true);
    // With a active again, b moves under it and must still be listed once, after a.
    b->SetParent(a);
    EXPECT_EQ(FindEntitiesWithTag("Enemy"), (std::vector<Entity*>{a, b})) << "moved under another";
    Destroy(b);
    engine.Frame(0.02f);
    EXPECT_EQ(FindEntitiesWithTag("Enemy"), std::vector<Entity*>{a}) << "destroyed";
    a->SetTag("Friend");
    EXPECT_TRUE(FindEntitiesWithTag("Enemy").empty());
}

TEST(Messages, BroadcastReachesChildrenAndUpwardsStopsAtTheFirstHandler) {
    Engine engine;
    Entity* root = Entity::Create("Root");
    Entity* mid = Entity::Create("Mid", root);
    Entity* leaf = Entity::Create("Leaf", mid);
    auto* r = root->AddComponent<ConcreteRole>();
    auto* m = mid->AddComponent<ConcreteRole>();
    auto* l = leaf->AddComponent<ConcreteRole>();
    EXPECT_TRUE(root->BroadcastMessage("OnDeath"));
    EXPECT_EQ(r->hits + m->hits + l->hits, 3);
    Value dmg[] = {Value(7)};
    // The search upwards begins at the leaf itself, which handles the message, so mid must still
    // show 0.
    EXPECT_TRUE(leaf->SendMessageUpwards("TakeDamage", dmg));
    EXPECT_EQ(l->lastDamage, 7);
    EXPECT_EQ(m->lastDamage, 0);
    // The destroyed component stops handling messages without a frame in between, so the same call
    // now goes on to mid.
    Destroy(l);
    EXPECT_TRUE(leaf->SendMessageUpwards("TakeDamage", dmg));
    EXPECT_EQ(m->lastDamage, 7);
    // The result tells whether any component handled the message.
    EXPECT_FALSE(root->BroadcastMessage("NoSuchMessage"));
}
