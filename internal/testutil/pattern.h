// Regular expressions (ECMAScript, as std::regex reads them) for the tests' checks of text. The regex
// engine is compiled in this one file: its templates add seconds of compiling to every file that names
// them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirevo::testutil {

// What a match took: [0] the whole match, [n] the n-th group ("" for a group that took no part).
using Groups = std::vector<std::string>;

// A compiled expression. Not explicit: a pattern written where one is asked for is compiled for that one
// call; one that a loop uses is compiled once, before it.
class Pattern {
 public:
  Pattern(const char* pattern);
  Pattern(const std::string& pattern);
  ~Pattern();
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

 private:
  struct Compiled;
  std::unique_ptr<const Compiled> compiled_;

  friend std::optional<Groups> Match(const std::string& text, const Pattern& pattern);
  friend std::optional<Groups> Search(const std::string& text, const Pattern& pattern);
  friend std::vector<Groups> SearchAll(const std::string& text, const Pattern& pattern);
  friend std::string Replace(const std::string& text, const Pattern& pattern, const std::string& with);
};

// The whole text matches the pattern.
std::optional<Groups> Match(const std::string& text, const Pattern& pattern);
// Some part of the text matches: the first such part.
std::optional<Groups> Search(const std::string& text, const Pattern& pattern);
// Every part that matches, in order, none overlapping.
std::vector<Groups> SearchAll(const std::string& text, const Pattern& pattern);
// The text with every match replaced by `with` (in which $1 names a group).
std::string Replace(const std::string& text, const Pattern& pattern, const std::string& with);

}  // namespace mirevo::testutil
