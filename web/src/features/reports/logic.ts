// Figures the report pages work out themselves, in exact decimals.
import { decimalText, divRound, parseDecimal } from '../../decimal';

// Sales over orders as a four-decimal text; "0" without orders.
export function averageTicket(sales: number, orders: number): string {
  const units = parseDecimal(sales, 4);
  if (units === null || !Number.isInteger(orders) || orders <= 0) return '0';
  return decimalText(divRound(units, BigInt(orders)), 4);
}
