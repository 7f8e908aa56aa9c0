#include "internal/purchasing/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::purchasing {

using apierr::Request;
using apierr::Response;

Response Handlers::HandleSuppliers(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  SupplierFilter f{r.query.Get("q"), r.query.Get("category"), r.query.Get("status")};
  Paged<Supplier> found = svc_.ListSuppliers(r.ctx, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::HandleSupplierGet(Request& r) {
  return apierr::OK(svc_.GetSupplier(r.ctx, r.Param("id")));
}

Response Handlers::HandleSupplierSave(Request& r) {
  Supplier in = apierr::Body<Supplier>(r);
  std::optional<std::string> id;
  if (r.method == "PUT") id = r.Param("id");
  return apierr::OK(svc_.SaveSupplier(r.ctx, apierr::ActorOf(r), id, in));
}

Response Handlers::HandlePOList(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  POFilter f{r.query.Get("status"), r.query.Get("supplier_id"), r.query.Get("q")};
  Paged<PurchaseOrder> found = svc_.ListPOs(r.ctx, f, page.Offset(), page.per_page);
  return apierr::ListReply(found.rows, page, found.total);
}

Response Handlers::HandlePOGet(Request& r) {
  return apierr::OK(svc_.GetPO(r.ctx, r.Param("id")));
}

Response Handlers::HandlePOCreate(Request& r) {
  return apierr::Created(svc_.CreatePO(r.ctx, apierr::ActorOf(r), apierr::Body<POInput>(r)));
}

Response Handlers::HandlePOSend(Request& r) {
  return apierr::OK(svc_.SendPO(r.ctx, r.Param("id")));
}

Response Handlers::HandlePOReceive(Request& r) {
  ReceiveInput in = apierr::Body<ReceiveInput>(r);
  return apierr::OK(svc_.ReceivePO(r.ctx, apierr::ActorOf(r), r.Param("id"), in));
}

}  // namespace mirevo::purchasing
