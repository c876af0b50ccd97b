/*
 * Ties strings to the integer values of the UI enums, one VEL_ENUM table per type, with the enums
 * themselves coming from the included headers.
 */
#pragma once
// Names of the UI enumerations in scene data; include after Reflect.h in .cpp files.
#include "platform/core/Reflect.h"
#include "platform/render/RenderEnums.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/RectTransform.h"

// The values are plain integers, so adding or renumbering an enumerator means changing its pair
// here too; WorldSpace, for example, must stay 2.
VEL_ENUM(vel::RenderMode, {{"ScreenSpaceOverlay", 0}, {"ScreenSpaceCamera", 1}, {"WorldSpace", 2}})
VEL_ENUM(vel::ScaleMode, {{"ConstantPixelSize", 0}, {"ScaleWithScreenSize", 1}})
VEL_ENUM(vel::ImageType, {{"Simple", 0}, {"Sliced", 1}, {"Filled", 2}})
VEL_ENUM(vel::FillMethod, {{"Horizontal", 0}, {"Vertical", 1}, {"Radial360", 2}})
VEL_ENUM(vel::WrapMode2D, {{"Wrap", 0}, {"Overflow", 1}})
VEL_ENUM(vel::Transition, {{"None", 0}, {"ColorTint", 1}, {"SpriteSwap", 2}})
VEL_ENUM(vel::SliderDirection, {{"LeftToRight", 0}, {"RightToLeft", 1}, {"BottomToTop", 2}, {"TopToBottom", 3}})
VEL_ENUM(vel::ContentType, {{"Standard", 0}, {"Password", 1}, {"IntegerNumber", 2}, {"DecimalNumber", 3},
                            {"Alphanumeric", 4}})
