// Files carried inside the program (see cmake/embed.cmake).
#pragma once

#include <string_view>
#include <vector>

namespace mirevo::base {

struct EmbeddedFile {
  std::string_view name;  // path relative to the folder it was carried from
  std::string_view data;
};

}  // namespace mirevo::base
