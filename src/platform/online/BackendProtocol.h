#pragma once
// The game-backend wire protocol: request paths, JSON field names, error codes and the
// limits both sides check. The server (servers/backend) and the game's client
// (platform/online) share this header and nothing else.
//
// Every request is a POST with a JSON object body, answered with a JSON object. A signed-in
// request carries "Authorization: Bearer <sessionTicket>". A failure answers
//   {"error": "<code>", "errorMessage": "<text for the player>"}
// with an HTTP status of 4xx or 5xx; the client reports it as "<code>: <text>".
#include <cstdint>

namespace vel::backend {

inline constexpr int kProtocolVersion = 1;

namespace Path {
inline constexpr const char* LoginWithDevice = "/v1/auth/device";     // titleId, deviceId, createAccount
inline constexpr const char* LoginWithEmail = "/v1/auth/email";       // titleId, email, password
inline constexpr const char* Register = "/v1/accounts";               // titleId, email, password, displayName, signIn
inline constexpr const char* LinkDevice = "/v1/accounts/device";      // deviceId, forceLink (signed in)
inline constexpr const char* DisplayName = "/v1/accounts/display-name"; // displayName (signed in)
inline constexpr const char* Recovery = "/v1/accounts/recovery";      // titleId, email
inline constexpr const char* Statistics = "/v1/statistics";           // statistics: [{name, value}] (signed in)
inline constexpr const char* LeaderboardTop = "/v1/leaderboards/top"; // statisticName, startPosition, maxResultsCount
inline constexpr const char* LeaderboardAround = "/v1/leaderboards/around"; // statisticName, maxResultsCount
inline constexpr const char* Settings = "/v1/settings";               // {} -> settings: {key: value}
inline constexpr const char* Analytics = "/v1/analytics";             // events: [{name, params, time}]
inline constexpr const char* Health = "/health";                      // GET
inline constexpr const char* ResetPage = "/reset";                    // GET ?token=..., POST form: the reset page
} // namespace Path

namespace Field {
inline constexpr const char* titleId = "titleId";
inline constexpr const char* deviceId = "deviceId";
inline constexpr const char* createAccount = "createAccount";
inline constexpr const char* forceLink = "forceLink";
inline constexpr const char* email = "email";
inline constexpr const char* password = "password";
inline constexpr const char* displayName = "displayName";
inline constexpr const char* signIn = "signIn";
inline constexpr const char* playerId = "playerId";
inline constexpr const char* sessionTicket = "sessionTicket";
inline constexpr const char* expiresIn = "expiresIn"; // seconds
inline constexpr const char* statistics = "statistics";
inline constexpr const char* name = "name";
inline constexpr const char* value = "value";
inline constexpr const char* statisticName = "statisticName";
inline constexpr const char* startPosition = "startPosition";
inline constexpr const char* maxResultsCount = "maxResultsCount";
inline constexpr const char* leaderboard = "leaderboard";
inline constexpr const char* position = "position";
inline constexpr const char* statValue = "statValue";
inline constexpr const char* settings = "settings";
inline constexpr const char* events = "events";
inline constexpr const char* params = "params";
inline constexpr const char* time = "time";
inline constexpr const char* error = "error";
inline constexpr const char* errorMessage = "errorMessage";
} // namespace Field

// Error codes. The server's come with a text meant for the player; the client adds its own
// for failures that never reached the server.
namespace Error {
inline constexpr const char* InvalidRequest = "InvalidRequest";
inline constexpr const char* InvalidTitleId = "InvalidTitleId";
inline constexpr const char* InvalidEmail = "InvalidEmailAddress";
inline constexpr const char* InvalidPassword = "InvalidPassword";
inline constexpr const char* InvalidDisplayName = "InvalidDisplayName";
inline constexpr const char* EmailTaken = "EmailAddressNotAvailable";
inline constexpr const char* InvalidCredentials = "InvalidEmailOrPassword";
inline constexpr const char* DeviceNotLinked = "DeviceNotLinked";
inline constexpr const char* InvalidDeviceId = "InvalidDeviceId";
inline constexpr const char* DeviceLinkedElsewhere = "LinkedDeviceAlreadyClaimed";
inline constexpr const char* NotAuthenticated = "NotAuthenticated";
inline constexpr const char* SessionExpired = "SessionExpired";
inline constexpr const char* TooManyAttempts = "TooManyAttempts";
inline constexpr const char* UnknownStatistic = "StatisticNotFound";
inline constexpr const char* StatisticOutOfRange = "StatisticValueOutOfRange";
inline constexpr const char* NotFound = "NotFound";
inline constexpr const char* PayloadTooLarge = "PayloadTooLarge";
inline constexpr const char* Internal = "InternalServerError";
// Client side only.
inline constexpr const char* ConnectionError = "ConnectionError";
inline constexpr const char* RequestTimeout = "RequestTimeout";
inline constexpr const char* BadResponse = "BadResponse";
inline constexpr const char* NotConfigured = "ServiceNotConfigured";
inline constexpr const char* Cancelled = "RequestCancelled";
} // namespace Error

// Limits both sides check.
inline constexpr int kMinPasswordLength = 6;      // characters
inline constexpr int kMaxPasswordBytes = 256;
inline constexpr int kMaxEmailBytes = 254;
inline constexpr int kMaxDisplayNameLength = 25;  // characters, after markup is stripped
inline constexpr int kMinDeviceIdBytes = 16;
inline constexpr int kMaxDeviceIdBytes = 128;
inline constexpr int kMaxLeaderboardResults = 100;
inline constexpr int kMaxStartPosition = 100000;
inline constexpr int64_t kMaxStatisticValue = 2147483647; // statistics are 0 .. 2^31 - 1
inline constexpr int kMaxStatisticsPerUpdate = 10;
inline constexpr int kMaxAnalyticsEvents = 50;    // per request
inline constexpr int kMaxAnalyticsParams = 16;    // per event
inline constexpr int kMaxBodyBytes = 64 * 1024;

} // namespace vel::backend
