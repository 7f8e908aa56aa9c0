/*
 * Keeps std::regex behind Pattern and turns its match results into plain strings, so that Groups
 * stay valid after the searched text is gone.
 */
#include "internal/testutil/pattern.h"

#include <regex>

namespace mirevo::testutil {

struct Pattern::Compiled {
  std::regex re;
};

// std::regex throws std::regex_error for a malformed pattern, so a bad one shows up here and not
// at its first use.
Pattern::Pattern(const char* pattern) : compiled_(new Compiled{std::regex(pattern)}) {}
Pattern::Pattern(const std::string& pattern) : compiled_(new Compiled{std::regex(pattern)}) {}
// Defined here because unique_ptr needs the complete Compiled to delete it.
Pattern::~Pattern() = default;

namespace {

Groups Taken(const std::smatch& m) {
  Groups groups;
  for (const auto& g : m) groups.push_back(g.str());
  return groups;
}

}  // namespace

std::optional<Groups> Match(const std::string& text, const Pattern& pattern) {
  std::smatch m;
  if (!std::regex_match(text, m, pattern.compiled_->re)) return std::nullopt;
  return Taken(m);
}

std::optional<Groups> Search(const std::string& text, const Pattern& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, pattern.compiled_->re)) return std::nullopt;
  return Taken(m);
}

std::vector<Groups> SearchAll(const std::string& text, const Pattern& pattern) {
  std::vector<Groups> all;
  // The iterator refers to the text and the regex without copying them; both outlive the loop.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern.compiled_->re);
       it != std::sregex_iterator(); ++it) {
    all.push_back(Taken(*it));
  }
  return all;
}

std::string Replace(const std::string& text, const Pattern& pattern, const std::string& with) {
  return std::regex_replace(text, pattern.compiled_->re, with);
}

}  // namespace mirevo::testutil
