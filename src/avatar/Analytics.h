#pragma once
// The avatar screen's analytics custom events. The engine has no analytics client yet, so an
// event is written to the log at information level under a fixed prefix.
#include <string>
#include <string_view>

#include "platform/core/Log.h"

namespace vel {

inline void SendAvatarAnalyticsEvent(std::string_view name) {
    Log::Info("Analytics event: " + std::string(name));
}

} // namespace vel
