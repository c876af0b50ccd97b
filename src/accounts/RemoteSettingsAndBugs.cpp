/*
 * Copies the multiplayer server choice out of the synced remote settings, and draws a button that
 * opens a bug-report page. The settings provider reads at creation if a sync is already done, and
 * again after each completed sync. The two components share no state.
 */
#include "accounts/RemoteSettingsAndBugs.h"

#include "platform/core/Log.h"
#include "platform/core/Reflect.h"
#include "platform/debug/DebugGui.h"
#include "platform/online/Device.h"
#include "platform/online/OnlineServices.h"
#include "platform/render/Screen.h"

namespace vel {

void RemoteSettingsProvider::Awake() {
    OnlineServices* online = OnlineServices::Current();
    // Without online services both fields keep their defaults and no subscription is made.
    if (!online) return;
    Ref<RemoteSettingsProvider> self(this);
    online->remoteSettings().Completed.SubscribeOwned(this, [self](bool fromServer, bool changed, int response) {
        if (self) self->HandleRemoteSettingsCompleted(fromServer, changed, response);
    });
    // A sync that completed before this provider existed still counts.
    if (online->remoteSettings().synced()) Read();
}

// The arguments are ignored: each completion rereads both values, even when nothing changed.
void RemoteSettingsProvider::HandleRemoteSettingsCompleted(bool, bool, int) {
    Log::Info("Remote settings sync completed", &entity());
    Read();
}

void RemoteSettingsProvider::Read() {
    OnlineServices* online = OnlineServices::Current();
    if (!online) return;
    // A key absent from the settings falls back to 0 or empty, replacing a value read earlier.
    PhotonHostingType = online->remoteSettings().GetInt("PhotonServerHostType", 0);
    PhotonServerAddress = online->remoteSettings().GetString("ServerAddress", "");
}

void BugReporter::OnGUI() {
    if (reportingURL.empty()) return;
    // The left edge scales with the screen while the size stays fixed: a width of 1400 puts it at
    // 800.
    GuiRect rect{static_cast<float>(Screen::width()) / 1.75f, 0.f, 200.f, 100.f};
    if (Gui::Button(rect, "REPORT BUG", 28.f)) OpenReportingURL();
}

void BugReporter::OpenReportingURL() {
    std::string error;
    if (!Device::OpenURL(reportingURL, &error))
        Log::Warning("Could not open the bug report page: " + error, &entity());
}

VEL_REGISTER(RemoteSettingsProvider) {
    VEL_FIELD(PhotonHostingType);
    VEL_FIELD(PhotonServerAddress);
    t.Operation("HandleRemoteSettingsCompleted", &RemoteSettingsProvider::HandleRemoteSettingsCompleted);
}

VEL_REGISTER(BugReporter) {
    VEL_FIELD(reportingURL);
    t.Operation("OpenReportingURL", &BugReporter::OpenReportingURL);
}

} // namespace vel
