// Stock: batches, balances, movements, receipts, waste, adjustments, counts, transfers and views.
#pragma once

#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::inventory {

using httpserver::Request;
using httpserver::Response;

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleOverviewFull(Request& r);
  Response HandleMovements(Request& r);
  Response HandleWasteList(Request& r);
  Response HandleDetail(Request& r);
  Response HandleReceive(Request& r);
  Response HandleWaste(Request& r);
  Response HandleAdjust(Request& r);
  Response HandleCount(Request& r);
  Response HandleTransfers(Request& r);
  Response HandleTransferCreate(Request& r);
  Response HandleTransferSend(Request& r);
  Response HandleTransferReceive(Request& r);
  Response HandleTransferCancel(Request& r);
  Response HandleTransferGet(Request& r);
 private:
  db::DB& db_;
};

}  // namespace mirevo::inventory
