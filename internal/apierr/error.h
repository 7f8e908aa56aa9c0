// The error a failing operation throws. Light on purpose: domain code includes only this, and the API
// edge (apierr.h) turns it into the error envelope.
#pragma once

#include <exception>
#include <memory>
#include <string>

#include "internal/base/json_fwd.h"

namespace mirevo::apierr {

// The error of a failed call; its text is "code: message".
class APIError : public std::exception {
 public:
  APIError(int status, std::string code, std::string message);
  APIError(int status, std::string code, std::string message, Json details);

  int Status() const { return status_; }
  const std::string& Code() const { return code_; }
  const std::string& Message() const { return message_; }
  // An empty object when there are none.
  const Json& Details() const;
  std::string Error() const { return text_; }
  const char* what() const noexcept override { return text_.c_str(); }
  // {"code":..,"message":..[,"details":..]}
  Json ToJSON() const;

 private:
  int status_;
  std::string code_;
  std::string message_;
  std::shared_ptr<const Json> details_;
  std::string text_;
};

APIError ErrBadRequest(std::string message);
APIError ErrUnauthorized(std::string message);
APIError ErrForbidden(std::string message);
APIError ErrNotFound(std::string message);
APIError ErrConflict(std::string message);
APIError ErrState(std::string message);
APIError ErrValidation(std::string message);
APIError ErrRateLimited(std::string message);
// 503 "unavailable": something the answer needs (the database) could not be reached.
APIError ErrUnavailable(std::string message);
APIError ErrInternal(std::string message);

inline constexpr const char* kRetryMessage = "Concurrent update conflict \u2014 please retry";

}  // namespace mirevo::apierr
