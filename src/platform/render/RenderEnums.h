/*
 * Pairs the text names of render enumerators with integers, one table for each enum type. Text
 * anchors count row by row, three columns to a row, so MiddleRight is 1 * 3 + 2 = 5.
 */
#pragma once
// Names of the render enumerations in scene data; include after Reflect.h in .cpp files.
#include "platform/core/Reflect.h"
#include "platform/render/Camera.h"
#include "platform/render/Components.h"
#include "platform/render/Effects.h"
#include "platform/render/Font.h"
#include "platform/render/Material.h"

// These stand outside the namespace, hence the full vel:: names; the numbers are written by hand,
// apart from the enum declarations.
VEL_ENUM(vel::BlendMode, {{"Opaque", 0}, {"Transparent", 1}, {"Additive", 2}})
VEL_ENUM(vel::LightType, {{"Directional", 0}, {"Point", 1}})
VEL_ENUM(vel::FogMode, {{"Linear", 0}, {"Exponential", 1}, {"ExponentialSquared", 2}})
VEL_ENUM(vel::CameraClearFlags, {{"Skybox", 0}, {"SolidColor", 1}, {"Depth", 2}, {"Nothing", 3}})
VEL_ENUM(vel::SimulationSpace, {{"Local", 0}, {"World", 1}})
VEL_ENUM(vel::EmitShape, {{"Point", 0}, {"Sphere", 1}, {"Cone", 2}})
VEL_ENUM(vel::TextAnchor, {{"UpperLeft", 0}, {"UpperCenter", 1}, {"UpperRight", 2}, {"MiddleLeft", 3},
                           {"MiddleCenter", 4}, {"MiddleRight", 5}, {"LowerLeft", 6}, {"LowerCenter", 7},
                           {"LowerRight", 8}})
