#include "internal/httpserver/shell.h"

namespace mirevo::httpserver {

// The /api/v1 route table.
void Server::RegisterRoutes(Router& v1) { (void)v1; }

}  // namespace mirevo::httpserver
