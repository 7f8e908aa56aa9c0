// The database handle's names, for headers that only take them by reference.
#pragma once

namespace mirevo::db {
class DB;
class Tx;
class Result;
struct Statement;
template <class T>
class RowsOf;
}  // namespace mirevo::db

namespace mirevo::base {
class Context;
}  // namespace mirevo::base
