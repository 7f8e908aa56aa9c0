import { t } from '../i18n';

// The seeded roles by their codes; a role created later shows its code.
const labels: Record<string, string> = {
  admin: 'Owner / Admin',
  manager: 'Manager',
  cashier: 'Cashier',
  waiter: 'Waiter',
  kitchen: 'Kitchen Staff',
  host: 'Host / Receptionist',
  driver: 'Delivery Driver',
  storekeeper: 'Storekeeper',
  accountant: 'Accountant',
};

export const roleLabels: readonly string[] = Object.values(labels);

export const isSeededRole = (code: string) => Object.prototype.hasOwnProperty.call(labels, code);

export function roleLabel(code: string): string {
  return isSeededRole(code) ? t(labels[code]!) : code;
}

// A role by the display name the server lists it with: a seeded role's name reads in the screen's
// language, one given later as it was given.
export function roleNameLabel(displayName: string): string {
  return roleLabels.includes(displayName) ? t(displayName) : displayName;
}
