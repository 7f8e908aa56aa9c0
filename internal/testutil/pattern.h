// Regular expressions (ECMAScript, as std::regex reads them) for the tests' checks of text. They are
// compiled in this one file: the regex engine's templates add seconds of compiling to every file that
// names them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mirevo::testutil {

// What a match took: [0] the whole match, [n] the n-th group ("" for a group that took no part).
using Groups = std::vector<std::string>;

// The whole text matches the pattern.
std::optional<Groups> Match(const std::string& text, const std::string& pattern);
// Some part of the text matches: the first such part.
std::optional<Groups> Search(const std::string& text, const std::string& pattern);
// Every part that matches, in order, none overlapping.
std::vector<Groups> SearchAll(const std::string& text, const std::string& pattern);
// The text with every match replaced by `with` (in which $1 names a group).
std::string Replace(const std::string& text, const std::string& pattern, const std::string& with);

}  // namespace mirevo::testutil
