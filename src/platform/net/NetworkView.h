#pragma once
// NetworkView: an entity's network identity. The view number is equal on all clients
// of a room; the owner is the player who created the entity (for views placed in a
// scene, the master client). Remote calls go through a view to the components of its
// entity on every copy, by operation name through the reflection registry.
#include <string>
#include <vector>

#include "platform/core/Component.h"
#include "platform/net/NetClient.h"

namespace vel {

class NetworkView : public Component {
    VEL_OBJECT(NetworkView, Component)
public:
    // Set in scene data for views placed in a scene (below 1000); given out by the
    // service for created entities.
    int viewID = 0;

    // The owner's player number; for scene views the master client's. -1 when none.
    int OwnerNumber() const;
    const NetPlayer* Owner() const;
    // True on the owner's client (always in offline mode or outside a room).
    bool IsMine() const;
    // True for views placed in a scene rather than created through the service.
    bool IsSceneView() const { return !instantiated_; }
    const std::string& TemplateName() const { return templateName_; }

    // Calls `method` on the copies of this view's entity. To all: runs here at once and
    // on the others when the call arrives. To the master client: runs here at once when
    // this client is the master. False (and logged) when an argument cannot travel or
    // there is no service to carry the call.
    bool RPC(const std::string& method, RpcTarget target, const std::vector<Value>& args = {});
    // Calls `method` on the copy of one player, by number.
    bool RpcToPlayer(const std::string& method, int playerNumber, const std::vector<Value>& args = {});

    // The view with this number in the current engine, or null.
    static NetworkView* Find(int viewId);

    NetClient* client() const { return client_; }

    ~NetworkView() override;
    void Awake() override;
    void OnDestroy() override;

private:
    friend class NetClient;
    NetClient* client_ = nullptr;
    int owner_ = -1;
    bool instantiated_ = false;
    bool registered_ = false;
    int rootViewId_ = 0; // the first view of the created tree it belongs to
    std::string templateName_;
};

// True for a view the service carries calls for: it has a number. A view left at 0 (placed
// without a number, or made with no service) only marks the entity.
inline bool IsNetworked(const NetworkView* view) { return view && view->viewID != 0; }

// The local-or-remote rule: false while the local player has no number (-1), false
// when the component's entity has no NetworkView, else true exactly when that view is
// not owned by the local player.
bool IsRemoteInstance(const Component& component);

} // namespace vel
