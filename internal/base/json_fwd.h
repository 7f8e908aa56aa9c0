// The program's JSON value type, declared without its (heavy) definition: headers that only pass values
// by reference include this one.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace mirevo {

// Objects keep their members in insertion order, so records are written in the order they are built.
using Json = nlohmann::ordered_json;

}  // namespace mirevo
