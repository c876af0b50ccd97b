/*
 * Specializes FieldCodec for the state machine's parameter types, so reflected fields of those
 * types can be loaded from JSON and written back. Targets, values and field paths forward to the
 * free ReadFsm and WriteFsm functions, while event targets, scripts and the variable dump have
 * their bodies in FsmScript.cpp. A Read that returns false leaves its reason in err.
 */
#pragma once
// Private to fsm and the actions of game code: how the state machine's own kinds of
// parameter are read from data and written to dumps.
#include "platform/core/Json.h"
#include "platform/fsm/FsmScript.h"
#include "platform/fsm/StateMachine.h"

namespace vel {

template <> struct FieldCodec<FsmTarget> {
    static bool Read(const Json& j, FsmTarget& v, LoadContext&, std::string& err) { return ReadFsmTarget(j, v, err); }
    static Json Write(const FsmTarget& v, LoadContext*) { return WriteFsmTarget(v); }
};
template <> struct FieldCodec<FsmValue> {
    static bool Read(const Json& j, FsmValue& v, LoadContext&, std::string& err) { return ReadFsmValue(j, v, err); }
    static Json Write(const FsmValue& v, LoadContext*) { return WriteFsmValue(v); }
};
template <> struct FieldCodec<FsmFieldPath> {
    static bool Read(const Json& j, FsmFieldPath& v, LoadContext&, std::string& err) {
        return ReadFsmFieldPath(j, v, err);
    }
    // Writes the text as it was read, not one rebuilt from type, field and element.
    static Json Write(const FsmFieldPath& v, LoadContext*) { return v.text; }
};
template <> struct FieldCodec<FsmEventTarget> {
    static bool Read(const Json& j, FsmEventTarget& v, LoadContext&, std::string& err);
    static Json Write(const FsmEventTarget& v, LoadContext*);
};
template <> struct FieldCodec<FsmScript> {
    static bool Read(const Json& j, FsmScript& v, LoadContext& ctx, std::string& err);
    static Json Write(const FsmScript& v, LoadContext* ctx);
};
template <> struct FieldCodec<FsmVariables> {
    // Refuses whatever the data holds, so variables can be dumped through Write but not set
    // through this field.
    static bool Read(const Json&, FsmVariables&, LoadContext&, std::string& err) {
        err = "variables are declared in the script";
        return false;
    }
    static Json Write(const FsmVariables& v, LoadContext*);
};

} // namespace vel
