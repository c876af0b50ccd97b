/*
 * Builds the failure screen as scene text, a shade stretched over the canvas with a fixed title
 * and the reason under it, and has the engine's scene loader turn that text into objects.
 */
#include "app/FailureScreen.h"

#include "platform/core/Engine.h"
#include "platform/core/Json.h"
#include "platform/core/Reflect.h"
#include "platform/core/Scene.h"

namespace vel {

bool ShowFailureScreen(Engine& engine, const std::string& text) {
    // Stays in force until the function returns, so the scene load at the end runs inside it too.
    EngineScope scope(engine);
    // Built from data like any other screen; the message goes in as a JSON string.
    Json message = text;
    // dump() supplies the quotes around the message and escapes those within it, so the literals
    // on either side must not add their own. Rich text is off for the reason, so markup characters
    // in it show as written.
    const std::string scene = R"({"entities": [
      {"name": "FailureCanvas", "components": [
        {"type": "Canvas", "sortingOrder": 32000},
        {"type": "CanvasScaler", "referenceResolution": [1920, 1080], "matchWidthOrHeight": 0.5}],
       "children": [
        {"name": "Shade", "components": [
          {"type": "RectTransform", "anchorMin": [0, 0], "anchorMax": [1, 1], "sizeDelta": [0, 0]},
          {"type": "Image", "color": "#0A1424"}]},
        {"name": "Title", "components": [
          {"type": "RectTransform", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
           "anchoredPosition": [0, 160], "sizeDelta": [1600, 110]},
          {"type": "Text", "text": "THE GAME CANNOT START", "fontSize": 72, "alignment": "MiddleCenter",
           "color": "#FF6B5B", "raycastTarget": false}]},
        {"name": "Reason", "components": [
          {"type": "RectTransform", "anchorMin": [0.5, 0.5], "anchorMax": [0.5, 0.5],
           "anchoredPosition": [0, -80], "sizeDelta": [1600, 360]},
          {"type": "Text", "text": )" +
                              message.dump() + R"(, "fontSize": 36, "alignment": "UpperCenter",
           "color": "#F2F4F8", "richText": false, "raycastTarget": false}]}]}]})";
    // A null scene from the loader becomes false; additive mode leaves the scenes already loaded
    // in place.
    return engine.scenes().LoadSceneText("FailureScreen", scene, LoadSceneMode::Additive) != nullptr;
}

} // namespace vel
