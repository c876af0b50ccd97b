/*
 * Registers the fields of the two audio assets with the reflection system under the keys their
 * JSON uses.
 */
#include "platform/audio/AudioReflect.h"

namespace vel {
namespace {
// The group's settings come from a second base; reflection wants members of SoundGroup itself.
template <class F> F SoundGroup::*Own(F SoundGroupDef::*p) {
    // Even &SoundGroup::volume would have the type float SoundGroupDef::*, so the class has to be
    // changed by a cast.
    return static_cast<F SoundGroup::*>(p);
}
} // namespace

VEL_REGISTER(SoundGroup) {
    // Keep these keys in step with VEL_AUDIO_GROUP_MEMBERS, which names the same settings for
    // groups held inside components.
    t.Field("variations", Own(&SoundGroupDef::variations));
    t.Field("bus", Own(&SoundGroupDef::bus));
    t.Field("volume", Own(&SoundGroupDef::volume));
    t.Field("loop", Own(&SoundGroupDef::loop));
    t.Field("variationMode", Own(&SoundGroupDef::variationMode));
    t.Field("maxVoices", Own(&SoundGroupDef::maxVoices));
    t.Field("limitMode", Own(&SoundGroupDef::limitMode));
    t.Field("randomPitch", Own(&SoundGroupDef::randomPitch));
    t.Field("randomVolume", Own(&SoundGroupDef::randomVolume));
    t.Field("minDistance", Own(&SoundGroupDef::minDistance));
    t.Field("maxDistance", Own(&SoundGroupDef::maxDistance));
    t.Field("rolloff", Own(&SoundGroupDef::rolloff));
}

VEL_REGISTER(AudioEvent) {
    VEL_FIELD(actions);
}

} // namespace vel
