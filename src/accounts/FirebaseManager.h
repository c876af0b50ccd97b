#pragma once
// FirebaseManager: the second account client, on the authentication service (register, sign
// in, password-reset mail), served by the same account store as PlayFabAuth. No screen uses
// it; it readies the service when its entity exists. Its task answers come on the main
// thread, so AuthResult is only ever written there.
#include <string>

#include "platform/core/Entity.h"

namespace vel {

class AuthService;

class FirebaseManager : public Component {
    VEL_OBJECT(FirebaseManager, Component)
public:
    const std::string& AuthResult() const { return authResult_; }
    // The service's instance has a current user.
    bool IsSignedIn() const;
    // The service's default instance; null until it is ready.
    AuthService* auth() const { return auth_; }

    void Start() override;
    void OnDestroy() override;

    void RegisterNewUser(std::string email, std::string password);
    void SignIn(std::string email, std::string password);
    void SendPasswordResetMail(std::string email);

private:
    void Take(AuthService* service);
    AuthService* auth_ = nullptr;
    int stateSub_ = 0;
    std::string authResult_;
};

} // namespace vel
