#pragma once
// AuthService: a second client for e-mail accounts, on the same account store as the
// backend client but with its own signed-in user. Its tasks end on the main thread, like
// every answer of the online services.
#include <functional>
#include <string>

#include "platform/core/Event.h"

namespace vel {

class BackendClient;

class AuthService {
public:
    enum class DependencyStatus { Available, UnavailableMissing };
    enum class TaskStatus { Completed, Faulted, Canceled };
    using TaskDone = std::function<void(TaskStatus, const std::string& error)>;

    // Answers on the main thread at the next frame: Available when a backend is set up.
    static void CheckAndFixDependenciesAsync(std::function<void(DependencyStatus)> done);
    // The current engine's instance, or null.
    static AuthService* DefaultInstance();

    // Raised whenever the current user changes.
    Event<> StateChanged;
    bool HasCurrentUser() const { return !currentUser_.empty(); }
    const std::string& currentUser() const { return currentUser_; }

    // Creating an account also signs it in.
    void CreateUserWithEmailAndPassword(const std::string& email, const std::string& password, TaskDone done);
    void SignInWithEmailAndPassword(const std::string& email, const std::string& password, TaskDone done);
    void SendPasswordResetEmail(const std::string& email, TaskDone done);

private:
    friend class OnlineServices;
    explicit AuthService(BackendClient& backend) : backend_(backend) {}
    void SetUser(const std::string& id);
    BackendClient& backend_;
    std::string currentUser_;
};

} // namespace vel
