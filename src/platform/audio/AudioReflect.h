/*
 * Turns the audio structs into JSON and back. Each FieldCodec specialization pairs JSON keys with
 * pointers to members through M and hands that list to ReadStruct or WriteStruct, which call the
 * codec of each member's own type, so nested data recurses through the same scheme. Read and Write
 * list the same keys, and a key added to just one of them would not survive a round trip. Errors
 * travel upwards as text, with each struct level putting its key in front.
 */
#pragma once
// Data codecs for the audio types; included by the audio module's sources only.
#include "platform/audio/SoundGroup.h"
#include "platform/core/Json.h"
#include "platform/core/Reflect.h"

// The numbers follow the order of the enumerators in SoundGroup.h, so reordering an enum there
// means changing its table here too.
VEL_ENUM(vel::AudioBus, {{"effects", 0}, {"music", 1}})
VEL_ENUM(vel::VariationMode, {{"random", 0}, {"sequential", 1}})
VEL_ENUM(vel::VoiceLimitMode, {{"stealOldest", 0}, {"keepPlaying", 1}})
VEL_ENUM(vel::AudioEventActionKind,
         {{"play", 0}, {"stop", 1}, {"fadeMusic", 2}, {"stopMusic", 3}, {"nextTrack", 4}})

namespace vel {
namespace audio_detail {

// S is the class that declares the member, which may be a base of the struct being read; that is
// why ReadStruct and WriteStruct take a pack of S beside T.
template <class S, class F> struct Member {
    const char* name;
    F S::*ptr;
};
template <class S, class F> Member<S, F> M(const char* name, F S::*ptr) {
    return {name, ptr};
}

// Reads an object's keys into the listed members; absent keys keep their defaults and
// unknown keys are reported without failing the rest.
template <class T, class... S, class... F>
bool ReadStruct(const Json& j, T& out, LoadContext& ctx, std::string& err, Member<S, F>... members) {
    // Checked first because the loop below calls key(), which works on object iterators only.
    if (!j.is_object()) {
        err = std::string("expected an object, got ") + detail::JsonTypeName(j);
        return false;
    }
    // The fold compares the key with each listed name, so a misspelt key is reported here while
    // its field quietly keeps its value.
    for (auto it = j.begin(); it != j.end(); ++it)
        if (!((it.key() == members.name) || ...)) ctx.Issue("unknown key '" + it.key() + "'");
    bool ok = true;
    // Fields are read in the order of the member list, not of the JSON. After the first failure
    // the rest are skipped, but those already read stay changed: if "bus" fails in a group,
    // "variations" may be filled while "volume" is untouched.
    auto one = [&](const char* name, auto& field) {
        if (!ok) return;
        auto f = j.find(name);
        if (f == j.end()) return;
        std::string e;
        if (!FieldCodec<std::decay_t<decltype(field)>>::Read(*f, field, ctx, e)) {
            err = std::string(name) + ": " + e;
            ok = false;
        }
    };
    (one(members.name, out.*(members.ptr)), ...);
    return ok;
}

template <class T, class... S, class... F>
Json WriteStruct(const T& in, LoadContext* ctx, Member<S, F>... members) {
    // Every listed member is written, defaults included.
    Json o = Json::object();
    ((o[members.name] = FieldCodec<F>::Write(in.*(members.ptr), ctx)), ...);
    return o;
}

// Shared by both directions of the NamedSoundGroup codec. Code using it needs audio_detail::M in
// scope, and a new group setting also has to be registered in SoundGroup.cpp to be known to
// SoundGroup assets.
#define VEL_AUDIO_GROUP_MEMBERS                                                                              \
    M("variations", &SoundGroupDef::variations), M("bus", &SoundGroupDef::bus),                              \
        M("volume", &SoundGroupDef::volume), M("loop", &SoundGroupDef::loop),                                \
        M("variationMode", &SoundGroupDef::variationMode), M("maxVoices", &SoundGroupDef::maxVoices),        \
        M("limitMode", &SoundGroupDef::limitMode), M("randomPitch", &SoundGroupDef::randomPitch),            \
        M("randomVolume", &SoundGroupDef::randomVolume), M("minDistance", &SoundGroupDef::minDistance),      \
        M("maxDistance", &SoundGroupDef::maxDistance), M("rolloff", &SoundGroupDef::rolloff)

} // namespace audio_detail

template <> struct FieldCodec<SoundVariation> {
    static bool Read(const Json& j, SoundVariation& v, LoadContext& ctx, std::string& err) {
        using audio_detail::M;
        if (j.is_string()) { // shorthand: just the clip
            // Resets a reused element, so that "Explosion" alone gives pitch, volume and weight of
            // 1 whatever v held before. The object form below changes just the keys it finds.
            v = {};
            v.clip = j.get<std::string>();
            return true;
        }
        return audio_detail::ReadStruct(
            j, v, ctx, err, M("clip", &SoundVariation::clip), M("pitch", &SoundVariation::pitch),
            M("volume", &SoundVariation::volume), M("weight", &SoundVariation::weight));
    }
    // Writes the object form even for a variation that was read from the string shorthand.
    static Json Write(const SoundVariation& v, LoadContext* ctx) {
        using audio_detail::M;
        return audio_detail::WriteStruct(
            v, ctx, M("clip", &SoundVariation::clip), M("pitch", &SoundVariation::pitch),
            M("volume", &SoundVariation::volume), M("weight", &SoundVariation::weight));
    }
};

// All six keys are accepted and written whatever the action is; a "seconds" on a play action, for
// example, is no error here.
template <> struct FieldCodec<AudioEventAction> {
    static bool Read(const Json& j, AudioEventAction& a, LoadContext& ctx, std::string& err) {
        using audio_detail::M;
        return audio_detail::ReadStruct(
            j, a, ctx, err, M("action", &AudioEventAction::action), M("group", &AudioEventAction::group),
            M("volume", &AudioEventAction::volume), M("spatial", &AudioEventAction::spatial),
            M("target", &AudioEventAction::target), M("seconds", &AudioEventAction::seconds));
    }
    static Json Write(const AudioEventAction& a, LoadContext* ctx) {
        using audio_detail::M;
        return audio_detail::WriteStruct(
            a, ctx, M("action", &AudioEventAction::action), M("group", &AudioEventAction::group),
            M("volume", &AudioEventAction::volume), M("spatial", &AudioEventAction::spatial),
            M("target", &AudioEventAction::target), M("seconds", &AudioEventAction::seconds));
    }
};

// The name belongs to NamedSoundGroup and the settings to its base SoundGroupDef, so this one list
// mixes two values of S.
template <> struct FieldCodec<NamedSoundGroup> {
    static bool Read(const Json& j, NamedSoundGroup& g, LoadContext& ctx, std::string& err) {
        using audio_detail::M;
        return audio_detail::ReadStruct(j, g, ctx, err, M("name", &NamedSoundGroup::name),
                                        VEL_AUDIO_GROUP_MEMBERS);
    }
    static Json Write(const NamedSoundGroup& g, LoadContext* ctx) {
        using audio_detail::M;
        return audio_detail::WriteStruct(g, ctx, M("name", &NamedSoundGroup::name), VEL_AUDIO_GROUP_MEMBERS);
    }
};

template <> struct FieldCodec<NamedAudioEvent> {
    static bool Read(const Json& j, NamedAudioEvent& e, LoadContext& ctx, std::string& err) {
        using audio_detail::M;
        return audio_detail::ReadStruct(j, e, ctx, err, M("name", &NamedAudioEvent::name),
                                        M("actions", &NamedAudioEvent::actions));
    }
    static Json Write(const NamedAudioEvent& e, LoadContext* ctx) {
        using audio_detail::M;
        return audio_detail::WriteStruct(e, ctx, M("name", &NamedAudioEvent::name),
                                         M("actions", &NamedAudioEvent::actions));
    }
};

} // namespace vel
