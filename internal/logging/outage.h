// A failure that lasts while a loop retries it, logged when it begins and when it ends.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "internal/logging/logging.h"

namespace mirevo::logging {

// A database that cannot be reached, say: one WARN line when the failure begins, one INFO line when it
// ends, nothing on the tries between. For one thread.
class Outage {
 public:
  explicit Outage(std::string ended_msg) : ended_msg_(std::move(ended_msg)) {}
  void Failed(std::string_view msg, const std::string& err) {
    if (!on_) Warn(msg, {{"err", err}});
    on_ = true;
  }
  void Ended() {
    if (on_) Info(ended_msg_);
    on_ = false;
  }

 private:
  std::string ended_msg_;
  bool on_ = false;
};

}  // namespace mirevo::logging
