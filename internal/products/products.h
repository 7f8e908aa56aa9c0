// Catalogue: products, categories, modifier groups, recipes and product configuration.
#pragma once

#include "internal/db/db.h"
#include "internal/httpserver/http.h"

namespace mirevo::products {

using httpserver::Request;
using httpserver::Response;

class Service {
 public:
  explicit Service(db::DB& db) : db_(db) {}

  Response HandleList(Request& r);
  Response HandleCategories(Request& r);
  Response HandleGroups(Request& r);
  Response HandleCreate(Request& r);
  Response HandleSaveGroup(Request& r);
  Response HandleGet(Request& r);
  Response HandleProductConfig(Request& r);
  Response HandleUpdate(Request& r);
  Response HandleGetRecipe(Request& r);
  Response HandleSaveRecipe(Request& r);
 private:
  db::DB& db_;
};

}  // namespace mirevo::products
