import { describe, expect, it } from 'vitest';
import { statusLabel, statusTone } from './StatusBadge';

describe('status badges', () => {
  it.each([
    ['ready_for_pickup', 'green', 'Ready For Pickup'],
    ['out_of_service', 'red', 'Out Of Service'],
    ['in_kitchen', 'blue', 'In Kitchen'],
    ['partially_paid', 'amber', 'Partially Paid'],
    ['out_for_delivery', 'violet', 'Out For Delivery'],
    ['cleaning', 'grey', 'Cleaning'],
    ['something_else', 'grey', 'Something Else'],
  ])('%s', (status, tone, label) => {
    expect(statusTone(status)).toBe(tone);
    expect(statusLabel(status)).toBe(label);
  });
});
