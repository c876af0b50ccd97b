/*
 * Answers who owns an entity's view and passes remote calls on to NetClient. Awake registers a
 * numbered view with the current client, and OnDestroy and the destructor unregister it. The
 * ownership queries and remote calls use client_ when it is set and otherwise the current client,
 * so a view with no client of its own can still answer.
 */
#include "platform/net/NetworkView.h"

#include "platform/core/Entity.h"
#include "platform/core/Log.h"
#include "platform/core/Reflect.h"

namespace vel {

VEL_REGISTER(NetworkView) {
    VEL_FIELD(viewID);
    t.Operation("IsMine", &NetworkView::IsMine);
    t.Operation("IsSceneView", &NetworkView::IsSceneView);
    t.Operation("OwnerNumber", &NetworkView::OwnerNumber);
}

void NetworkView::Awake() {
    // A view whose number is still 0 is not registered here, and one with registered_ already set
    // is not registered twice.
    if (registered_ || viewID == 0) return;
    if (NetClient* c = NetClient::Current()) c->RegisterView(*this);
}

// Entities that never woke are freed without OnDestroy; the destructor lets go in any case.
NetworkView::~NetworkView() {
    if (client_) client_->UnregisterView(*this);
}

void NetworkView::OnDestroy() {
    // The destructor also runs after this, and unregisters again only if client_ is still set.
    if (client_) client_->UnregisterView(*this);
}

int NetworkView::OwnerNumber() const {
    NetClient* c = client_ ? client_ : NetClient::Current();
    // A created view reports its stored owner even when there is no client.
    if (!IsSceneView()) return owner_;
    if (!c) return -1;
    if (c->OfflineMode() || !c->InRoom()) return c->LocalPlayerNumber();
    const NetPlayer* master = c->MasterClient();
    return master ? master->number : -1;
}

const NetPlayer* NetworkView::Owner() const {
    NetClient* c = client_ ? client_ : NetClient::Current();
    return c ? c->FindPlayer(OwnerNumber()) : nullptr;
}

bool NetworkView::IsMine() const {
    NetClient* c = client_ ? client_ : NetClient::Current();
    // Tested before owner_, so a created view whose owner is still -1 counts as local outside a
    // room.
    if (!c || c->OfflineMode() || !c->InRoom()) return true;
    if (IsSceneView()) return c->IsMasterClient();
    return owner_ == c->LocalPlayerNumber();
}

bool NetworkView::RPC(const std::string& method, RpcTarget target, const std::vector<Value>& args) {
    NetClient* c = client_ ? client_ : NetClient::Current();
    if (!c) {
        Log::Error("RPC '" + method + "' was not sent: no network service", &entity());
        return false;
    }
    return c->SendRpc(*this, method, target, 0, args);
}

bool NetworkView::RpcToPlayer(const std::string& method, int playerNumber, const std::vector<Value>& args) {
    NetClient* c = client_ ? client_ : NetClient::Current();
    if (!c) {
        Log::Error("RPC '" + method + "' was not sent: no network service", &entity());
        return false;
    }
    // RPC passes 0 in this argument when it names no single player, so a 0 here would be the same
    // request as a call to Others.
    if (playerNumber == 0) {
        Log::Error("RPC '" + method + "' was not sent: there is no player 0", &entity());
        return false;
    }
    return c->SendRpc(*this, method, RpcTarget::Others, playerNumber, args);
}

NetworkView* NetworkView::Find(int viewId) {
    NetClient* c = NetClient::Current();
    return c ? c->FindView(viewId) : nullptr;
}

bool IsRemoteInstance(const Component& component) {
    NetworkView* view = component.entity().GetComponent<NetworkView>();
    if (!view) return false;
    NetClient* c = view->client() ? view->client() : NetClient::Current();
    if (!c || c->LocalPlayerNumber() == -1) return false;
    return !view->IsMine();
}

} // namespace vel
