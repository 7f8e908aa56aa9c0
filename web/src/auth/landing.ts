const byRole: Record<string, string> = {
  waiter: '/waiter/tables',
  cashier: '/pos/cashier',
  kitchen: '/kitchen/kds',
  host: '/restaurant/reservations',
  driver: '/delivery/tasks',
  storekeeper: '/inventory',
};

// Where a user goes after signing in, by the first of their roles.
export function landingPath(roles: readonly string[] | null | undefined): string {
  const first = roles && roles.length > 0 ? roles[0] : undefined;
  return (first !== undefined && Object.prototype.hasOwnProperty.call(byRole, first) && byRole[first]) || '/dashboard';
}
