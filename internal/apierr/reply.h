// What a thin transport file needs beside the body decoder: paging and date-range parameters, the
// signed-in actor, and the answers. An endpoint returns its answer or throws; the one edge around every
// /api/v1 handler (Endpoint in apierr.h) turns whatever it throws into the error envelope.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/apierr/decode.h"
#include "internal/apierr/user.h"
#include "internal/base/record.h"
#include "internal/httpserver/http.h"

namespace mirevo::apierr {

using httpserver::Request;
using httpserver::Response;

struct Page {
  int64_t page;
  int64_t per_page;
  // Clamped: a page far past the end must not overflow.
  int64_t Offset() const;
};
// page (default 1) and per_page (default 25, at most 200).
Page PageParams(const Request& r);

struct Range {
  std::string from;
  std::string to;
  bool given;
};
Range DateRange(const Request& r);

// The request's actor: the signed-in user with the client's address and branch; for a request without a
// user, only the address.
base::Actor ActorOf(const Request& r);
// The signed-in user's actor; 401 "Not authenticated" when the request has none.
base::Actor SignedInActor(const Request& r);

// Content-Type application/json; charset=utf-8, the status, the JSON text and a line feed.
Response JSONAnswer(int status, std::string json_text);

// {"data": value}
template <class T>
Response Reply(int status, const T& value) {
  base::JsonWriter w;
  w.BeginObject().Key("data");
  base::EncodeValue(w, value);
  w.EndObject();
  return JSONAnswer(status, w.Take());
}
// An answer whose JSON text is written while it is sent (Response::more): `step` writes the next part
// (a row, say) and returns false once it has written the last. The first piece is written before the
// handler returns, so a failure there is still an error answer, and an answer that fits in one piece
// goes out whole, as Reply would send it; the text is the same either way.
Response StreamedJSON(int status, std::function<bool(base::JsonWriter&)> step);

// {"data": [records...]} as StreamedJSON writes it, one record of `rows` at a time.
template <class Rows>
Response StreamedList(std::shared_ptr<Rows> rows) {
  bool open = false;
  return StreamedJSON(200, [rows = std::move(rows), open](base::JsonWriter& w) mutable {
    if (!open) {
      w.BeginObject().Key("data").BeginArray();
      open = true;
    } else if (auto row = rows->Next()) {
      base::EncodeValue(w, *row);
    } else {
      w.EndArray().EndObject();
      return false;
    }
    return true;
  });
}

template <class T>
Response OK(const T& value) {
  return Reply(200, value);
}
template <class T>
Response Created(const T& value) {
  return Reply(201, value);
}

// {"data": rows, "page", "per_page", "total"}
template <class T>
Response ListReply(const std::vector<T>& rows, const Page& p, int64_t total) {
  base::JsonWriter w;
  w.BeginObject().Key("data");
  base::EncodeValue(w, rows);
  w.Key("page").Int(p.page).Key("per_page").Int(p.per_page).Key("total").Int(total);
  w.EndObject();
  return JSONAnswer(200, w.Take());
}

Response NoContent();

// A CSV attachment: the UTF-8 byte-order mark, then the data.
Response CSVAnswer(std::string_view file_name, std::string_view data);

}  // namespace mirevo::apierr
