/*
 * Turns HTTP requests into calls of the inventory Service and the results into replies. Reads take
 * paging, filters or the id from the request and answer with the data; the four stock changes by
 * hand decode a body, pass on the actor and the Idempotency-Key header, and answer without
 * content. Creating a transfer takes a key too but answers with the transfer, and its later steps
 * go by the id parameter alone. Nothing is caught here, so an exception from decoding or from the
 * Service passes to the caller.
 */
#include "internal/inventory/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::inventory {

using apierr::Request;
using apierr::Response;

Response Handlers::Overview(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  OverviewFilter f{r.query.Get("q"), r.query.Get("category"), r.query.Get("location"), r.query.Get("status")};
  inventory::Overview out = svc_.Overview(r.ctx, f, page.Offset(), page.per_page);
  // The Service leaves these two to its caller; unset, the answer would show the defaults of 1 and
  // 25 whatever page was asked for.
  out.page = page.page;
  out.per_page = page.per_page;
  return apierr::OK(out);
}

Response Handlers::Movements(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  auto found = svc_.Movements(r.ctx, r.query.Get("ingredient_id"), page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::WasteList(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  auto found = svc_.WasteList(r.ctx, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::Detail(Request& r) {
  return apierr::OK(svc_.IngredientDetail(r.ctx, r.Param("id")));
}

Response Handlers::Receive(Request& r) {
  // C++ leaves the evaluation order of these arguments open, so reading the actor and decoding the
  // body must not depend on each other.
  svc_.Receive(r.ctx, apierr::ActorOf(r), apierr::Body<ReceiveInput>(r), r.Header("Idempotency-Key"));
  return apierr::NoContent();
}

Response Handlers::Waste(Request& r) {
  svc_.LogWaste(r.ctx, apierr::ActorOf(r), apierr::Body<WasteInput>(r), r.Header("Idempotency-Key"));
  return apierr::NoContent();
}

Response Handlers::Adjust(Request& r) {
  svc_.Adjust(r.ctx, apierr::ActorOf(r), apierr::Body<AdjustmentInput>(r), r.Header("Idempotency-Key"));
  return apierr::NoContent();
}

Response Handlers::Count(Request& r) {
  // PostCount returns the new count's id, which is dropped here: the client gets an empty reply as
  // for the other stock changes.
  svc_.PostCount(r.ctx, apierr::ActorOf(r), apierr::Body<CountInput>(r), r.Header("Idempotency-Key"));
  return apierr::NoContent();
}

Response Handlers::Transfers(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  TransferFilter f{r.query.Get("status"), r.query.Get("from"), r.query.Get("to"), r.query.Get("q")};
  TransferList found = svc_.ListTransfers(r.ctx, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::TransferCreate(Request& r) {
  return apierr::Created(svc_.CreateTransfer(r.ctx, apierr::ActorOf(r), apierr::Body<TransferInput>(r),
                                             r.Header("Idempotency-Key")));
}

Response Handlers::TransferGet(Request& r) {
  return apierr::OK(svc_.GetTransfer(r.ctx, r.Param("id")));
}

Response Handlers::TransferSend(Request& r) {
  return apierr::OK(svc_.SendTransfer(r.ctx, apierr::ActorOf(r), r.Param("id")));
}

Response Handlers::TransferReceive(Request& r) {
  return apierr::OK(svc_.ReceiveTransfer(r.ctx, apierr::ActorOf(r), r.Param("id")));
}

Response Handlers::TransferCancel(Request& r) {
  return apierr::OK(svc_.CancelTransfer(r.ctx, apierr::ActorOf(r), r.Param("id")));
}

}  // namespace mirevo::inventory
