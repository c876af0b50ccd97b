// The tests' precompiled header: the engine's common headers and the test framework's.
#include "Precompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
