#pragma once
// The two small services that reach outside the game: RemoteSettingsProvider keeps the two
// remote settings that choose the multiplayer server, BugReporter opens the bug-report page.
#include <string>

#include "platform/core/Entity.h"

namespace vel {

class RemoteSettingsProvider : public Component {
    VEL_OBJECT(RemoteSettingsProvider, Component)
public:
    // 1 = the hosted cloud of the multiplayer service, 2 = a self-hosted server; 0 until
    // remote settings arrive.
    int PhotonHostingType = 0;
    // The self-hosted server's address ("host" or "host:port"); empty until settings arrive.
    std::string PhotonServerAddress;

    // Subscribes to the remote-settings sync, and takes settings that came before it existed.
    void Awake() override;
    void HandleRemoteSettingsCompleted(bool wasUpdatedFromServer, bool settingsChanged, int serverResponse);

private:
    void Read();
};

class BugReporter : public Component {
    VEL_OBJECT(BugReporter, Component)
public:
    std::string reportingURL; // the bug-report page; no button while it is empty

    // A "REPORT BUG" button at x = screen width / 1.75, y = 0, 200 x 100 pixels, font size 28.
    void OnGUI() override;
    void OpenReportingURL();
};

} // namespace vel
