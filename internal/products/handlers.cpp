/*
 * Turns catalogue requests into service calls and wraps the results as replies. Ids come from the
 * path, filters from the query, and JSON bodies are decoded into typed structs before the service
 * runs. The request's context goes along with each call. Nothing is caught here, so an exception
 * from the service leaves the handler.
 */
#include "internal/products/handlers.h"

#include "internal/apierr/reply.h"

namespace mirevo::products {

using apierr::Request;
using apierr::Response;

namespace {

// The body is an object around the list, so {"items":[]} is a valid save of an empty recipe.
struct RecipeBody {
  std::vector<RecipeItem> items;
  static constexpr auto Fields() { return std::tuple{F("items", &RecipeBody::items)}; }
};

ListFilter FilterOf(const Request& r) {
  // Filled by position: the order must follow ListFilter's members, which are all strings, so a
  // swap would still compile.
  return ListFilter{r.query.Get("category_id"), r.query.Get("status"), r.query.Get("station"),
                    r.query.Get("q")};
}

}  // namespace

Response Handlers::List(Request& r) {
  apierr::Page page = apierr::PageParams(r);
  ProductPage found = svc_.List(r.ctx, FilterOf(r), page.Offset(), page.per_page);
  return apierr::ListReply(found.products, page, found.total);
}

Response Handlers::Categories(Request& r) {
  return apierr::OK(svc_.ListCategories(r.ctx));
}

Response Handlers::Groups(Request& r) {
  return apierr::OK(svc_.ListGroups(r.ctx));
}

Response Handlers::Create(Request& r) {
  return apierr::Created(svc_.Create(r.ctx, apierr::ActorOf(r), apierr::Body<ProductInput>(r)));
}

Response Handlers::SaveGroup(Request& r) {
  return apierr::OK(svc_.SaveGroup(r.ctx, apierr::Body<ModifierGroup>(r)));
}

Response Handlers::Get(Request& r) {
  return apierr::OK(svc_.Get(r.ctx, r.Param("id")));
}

Response Handlers::Configuration(Request& r) {
  return apierr::OK(svc_.Configuration(r.ctx, r.Param("id")));
}

Response Handlers::Update(Request& r) {
  return apierr::OK(svc_.Update(r.ctx, r.Param("id"), apierr::Body<ProductInput>(r)));
}

Response Handlers::GetRecipe(Request& r) {
  return apierr::OK(svc_.GetCurrentRecipe(r.ctx, r.Param("id")));
}

Response Handlers::SaveRecipe(Request& r) {
  return apierr::OK(svc_.SaveRecipe(r.ctx, r.Param("id"), apierr::Body<RecipeBody>(r).items));
}

}  // namespace mirevo::products
