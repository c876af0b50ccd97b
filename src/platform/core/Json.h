#pragma once
// The JSON library and the field codecs, for files that work with JSON values themselves: a
// FieldCodec of their own, data they read or write. Reflect.h only declares the library, so
// the many files that just register fields do not compile it.
#include <nlohmann/json.hpp>

#include "platform/core/Reflect.h"
