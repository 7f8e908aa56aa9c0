#include "internal/testutil/pattern.h"

#include <regex>

namespace mirevo::testutil {
namespace {

Groups Taken(const std::smatch& m) {
  Groups groups;
  for (const auto& g : m) groups.push_back(g.str());
  return groups;
}

}  // namespace

std::optional<Groups> Match(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_match(text, m, std::regex(pattern))) return std::nullopt;
  return Taken(m);
}

std::optional<Groups> Search(const std::string& text, const std::string& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(pattern))) return std::nullopt;
  return Taken(m);
}

std::vector<Groups> SearchAll(const std::string& text, const std::string& pattern) {
  std::regex re(pattern);
  std::vector<Groups> all;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    all.push_back(Taken(*it));
  }
  return all;
}

std::string Replace(const std::string& text, const std::string& pattern, const std::string& with) {
  return std::regex_replace(text, std::regex(pattern), with);
}

}  // namespace mirevo::testutil
