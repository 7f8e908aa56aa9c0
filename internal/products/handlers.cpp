#include "internal/apierr/apierr.h"
#include "internal/products/products.h"

namespace mirevo::products {

namespace {

template <class T>
Json ToList(const std::vector<T>& items) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(item.ToJSON());
  return out;
}

struct RecipeBody {
  std::vector<RecipeItem> items;
  void DecodeFields(apierr::Decoder& d) { d.Field("items", items); }
};

}  // namespace

Response Service::HandleList(Request& r) {
  Response w;
  try {
    ListFilter f;
    f.category_id = r.query.Get("category_id");
    f.station_id = r.query.Get("station");
    f.status = r.query.Get("status");
    f.search = r.query.Get("q");
    apierr::Page pg = apierr::PageParams(r);
    ProductPage page = List(r.ctx, f, pg.page, pg.per_page);
    apierr::WriteList(w, 200, ToList(page.products), pg.page, pg.per_page, page.total);
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleCategories(Request& r) {
  Response w;
  try {
    apierr::WriteJSON(w, 200, apierr::Data(ToList(ListCategories(r.ctx))));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleGroups(Request& r) {
  Response w;
  try {
    apierr::WriteJSON(w, 200, apierr::Data(ToList(ListGroups(r.ctx))));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleCreate(Request& r) {
  Response w;
  try {
    ProductInput in;
    apierr::JSONBody(r, in);
    if (in.name.empty()) throw apierr::ErrValidation("name is required");
    const apierr::UserInfo* user = apierr::CurrentUser(r.ctx);
    Product p = Create(r.ctx, user ? user->id : std::string(), in);
    apierr::WriteJSON(w, 201, apierr::Data(p.ToJSON()));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleSaveGroup(Request& r) {
  Response w;
  try {
    ModifierGroup g;
    apierr::JSONBody(r, g);
    apierr::WriteJSON(w, 200, apierr::Data(SaveGroup(r.ctx, g).ToJSON()));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleGet(Request& r) {
  Response w;
  try {
    apierr::WriteJSON(w, 200, apierr::Data(Get(r.ctx, r.Param("id")).ToJSON()));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleProductConfig(Request& r) {
  Response w;
  try {
    const std::string id = r.Param("id");
    Product p = Get(r.ctx, id);
    // The page still opens when the groups or the recipe cannot be read.
    Json groups = nullptr;
    try {
      groups = ToList(GroupsForProduct(r.ctx, id));
    } catch (const std::exception&) {
    }
    Json recipe = nullptr;
    try {
      recipe = GetCurrentRecipe(r.ctx, id).ToJSON();
    } catch (const std::exception&) {
    }
    Json out = Json::object();
    out["product"] = p.ToJSON();
    out["modifier_groups"] = std::move(groups);
    out["recipe"] = std::move(recipe);
    apierr::WriteJSON(w, 200, apierr::Data(std::move(out)));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleUpdate(Request& r) {
  Response w;
  try {
    ProductInput in;
    apierr::JSONBody(r, in);
    apierr::WriteJSON(w, 200, apierr::Data(Update(r.ctx, r.Param("id"), in).ToJSON()));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleGetRecipe(Request& r) {
  Response w;
  try {
    apierr::WriteJSON(w, 200, apierr::Data(GetCurrentRecipe(r.ctx, r.Param("id")).ToJSON()));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

Response Service::HandleSaveRecipe(Request& r) {
  Response w;
  try {
    RecipeBody body;
    apierr::JSONBody(r, body);
    apierr::WriteJSON(w, 200, apierr::Data(SaveRecipe(r.ctx, r.Param("id"), body.items).ToJSON()));
  } catch (...) {
    apierr::WriteError(w, std::current_exception());
  }
  return w;
}

}  // namespace mirevo::products
