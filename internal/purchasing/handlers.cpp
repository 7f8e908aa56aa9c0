/*
 * Turns purchasing requests into calls on svc_ and wraps the results as replies. Each handler
 * takes what it needs from the path, query, body or headers and leaves the business rules to the
 * service. None of them catches an exception, so an error thrown while reading the request or in
 * the service passes to the caller, and no success reply is built. Lists are paged, while the
 * supplier statement is streamed row by row.
 */
#include "internal/purchasing/handlers.h"

#include "internal/apierr/reply.h"
#include "internal/base/json.h"

namespace mirevo::purchasing {

using apierr::Request;
using apierr::Response;

Response Handlers::Suppliers(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  // Filled by position, so the order must follow the filter's fields; the values share one type,
  // and a swap would still compile.
  SupplierFilter f{r.query.Get("q"), r.query.Get("category"), r.query.Get("status")};
  Paged<Supplier> found = svc_.ListSuppliers(r.ctx, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::SupplierGet(Request& r) {
  return apierr::OK(svc_.GetSupplier(r.ctx, r.Param("id")));
}

// Serves both creating and updating: only a PUT passes the path's id, and any other method leaves
// it empty. Both answer with OK, not Created.
Response Handlers::SupplierSave(Request& r) {
  Supplier in = apierr::Body<Supplier>(r);
  std::optional<std::string> id;
  if (r.method == "PUT") id = r.Param("id");
  return apierr::OK(svc_.SaveSupplier(r.ctx, apierr::ActorOf(r), id, in));
}

Response Handlers::POList(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  POFilter f{r.query.Get("status"), r.query.Get("supplier_id"), r.query.Get("q")};
  Paged<PurchaseOrder> found = svc_.ListPOs(r.ctx, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::POGet(Request& r) {
  return apierr::OK(svc_.GetPO(r.ctx, r.Param("id")));
}

Response Handlers::POCreate(Request& r) {
  return apierr::Created(svc_.CreatePO(r.ctx, apierr::ActorOf(r), apierr::Body<POInput>(r)));
}

Response Handlers::POSend(Request& r) {
  return apierr::OK(svc_.SendPO(r.ctx, r.Param("id")));
}

// The key travels beside the body, so the service can recognise a repeat; a repeat is answered
// with OK like the first receipt.
Response Handlers::POReceive(Request& r) {
  ReceiveInput in = apierr::Body<ReceiveInput>(r);
  return apierr::OK(
      svc_.ReceivePO(r.ctx, apierr::ActorOf(r), r.Param("id"), in, r.Header("Idempotency-Key")));
}

Response Handlers::InvoiceList(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  InvoiceFilter f{r.query.Get("status"), r.query.Get("supplier_id")};
  Paged<SupplierInvoice> found = svc_.ListInvoices(r.ctx, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::InvoiceGet(Request& r) {
  return apierr::OK(svc_.GetInvoice(r.ctx, r.Param("id")));
}

Response Handlers::InvoiceCreate(Request& r) {
  return apierr::Created(svc_.CreateInvoice(r.ctx, apierr::ActorOf(r), apierr::Body<SupplierInvoice>(r)));
}

Response Handlers::InvoicePost(Request& r) {
  // The body is optional: parsing without exceptions gives a discarded value for empty or broken
  // text, which then fails is_object. Only a JSON true overrides; "true" or 1 count as false.
  Json body = Json::parse(r.body, nullptr, false);
  bool override_match = body.is_object() && body.contains("override") && body["override"].is_boolean() &&
                        body["override"].get<bool>();
  return apierr::OK(svc_.PostInvoice(r.ctx, apierr::ActorOf(r), r.Param("id"), override_match));
}

Response Handlers::InvoiceAmend(Request& r) {
  AmendInput in = apierr::Body<AmendInput>(r);
  return apierr::OK(svc_.AmendInvoice(r.ctx, apierr::ActorOf(r), r.Param("id"), in));
}

Response Handlers::PaymentList(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  Paged<SupplierPayment> found =
      svc_.ListPayments(r.ctx, r.query.Get("supplier_id"), page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

// A repeated key answers with Created as well, carrying the payment recorded the first time.
Response Handlers::PaymentCreate(Request& r) {
  PaymentInput in = apierr::Body<PaymentInput>(r);
  return apierr::Created(
      svc_.CreateSupplierPayment(r.ctx, apierr::ActorOf(r), r.Header("Idempotency-Key"), in));
}

Response Handlers::ReturnList(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  Paged<ReturnRow> found = svc_.ListReturns(r.ctx, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::ReturnCreate(Request& r) {
  ReturnInput in = apierr::Body<ReturnInput>(r);
  svc_.CreateReturn(r.ctx, apierr::ActorOf(r), in);
  return apierr::NoContent();
}

Response Handlers::Statement(Request& r) {
  apierr::Range range = apierr::DateRange(r);
  // Without a range in the request, these wide bounds stand in for the whole ledger.
  if (!range.given) range = {"2000-01-01", "2099-12-31", false};
  std::shared_ptr<StatementReader> rows =
      svc_.SupplierStatement(r.ctx, r.query.Get("supplier_id"), range.from, range.to);
  // {"data": {"rows": [...], "closing": balance}}, written as the ledger is read.
  bool open = false;
  // Called again until it returns false, each call writing one piece: two ledger rows take four
  // calls, for the opening, each row and the closing. The lambda holds its own shared pointer, so
  // the reader outlives this handler, and it is mutable because open must last between calls.
  return apierr::StreamedJSON(200, [rows, open](base::JsonWriter& w) mutable {
    if (!open) {
      w.BeginObject().Key("data").BeginObject().Key("rows").BeginArray();
      open = true;
    } else if (auto row = rows->Next()) {
      base::EncodeValue(w, *row);
    } else {
      // Reached only once Next has run out, so the balance is asked for after the last row. An
      // empty ledger gets here on the second call and gives an empty rows array.
      w.EndArray().Key("closing");
      base::EncodeValue(w, rows->Balance(), base::kNumber);
      w.EndObject().EndObject();
      return false;
    }
    return true;
  });
}

Response Handlers::Aging(Request& r) {
  return apierr::OK(svc_.Aging(r.ctx, r.query.Get("supplier_id")));
}

}  // namespace mirevo::purchasing
