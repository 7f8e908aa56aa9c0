// Who asks: the signed-in user, the client's address and the branch, built once per request and handed
// to services as one value.
#pragma once

#include <string>

namespace mirevo::base {

struct Actor {
  std::string user_id;    // "" for nobody signed in (the system itself)
  std::string address;    // the client's address without its port; "" when there is no client
  std::string branch_id;  // the user's branch; "" when unknown
};

}  // namespace mirevo::base
