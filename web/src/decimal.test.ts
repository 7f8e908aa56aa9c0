import { describe, expect, it } from 'vitest';
import { decimalText, divRound, isDecimal, parseDecimal, percentOf } from './decimal';

describe('exact decimals', () => {
  it.each([
    ['12.5', 4, 125000n],
    [' 3 ', 4, 30000n],
    ['-0.25', 4, -2500n],
    ['.5', 2, 50n],
    ['7.', 2, 700n],
    ['0.00005', 4, 1n], // half away from zero
    ['-0.00005', 4, -1n],
    ['0.00004', 4, 0n],
    ['1.23456789', 6, 1234568n],
    [0.1, 4, 1000n],
    ['', 4, null],
    ['.', 4, null],
    ['abc', 4, null],
    ['1e3', 4, null],
    ['1,5', 4, null],
    [null, 4, null],
  ])('%j at scale %i reads %s', (text, scale, want) => {
    expect(parseDecimal(text, scale)).toBe(want);
  });

  it.each([
    [125000n, 4, 2, '12.50'],
    [-125000n, 4, 2, '-12.50'],
    [-5n, 4, 2, '0.00'],
    [5n, 1, 1, '0.5'],
    [-50n, 4, 2, '-0.01'],
    [123n, 0, 0, '123'],
    [7n, 2, 4, '0.0700'],
  ])('%s at scale %i with %i places is %s', (units, scale, places, want) => {
    expect(decimalText(units, scale, places)).toBe(want);
  });

  it('adds tenths without binary drift and rounds halves away from zero', () => {
    const sum = ['0.1', '0.2'].map((x) => parseDecimal(x, 4)!).reduce((a, b) => a + b);
    expect(decimalText(sum, 4)).toBe('0.3000');
    expect([divRound(5n, 2n), divRound(-5n, 2n), divRound(4n, 3n), divRound(-4n, 3n)]).toEqual([3n, -3n, 1n, -1n]);
    expect(percentOf(1n, 3n)).toBe('33.3');
    expect(percentOf(2n, 3n)).toBe('66.7');
    expect(percentOf(-1n, 8n)).toBe('-12.5');
    expect(percentOf(1n, 0n)).toBeNull();
  });

  it.each([
    ['12', {}, true],
    ['12.3456', { maxPlaces: 4 }, true],
    ['12.34567', { maxPlaces: 4 }, false],
    ['-1', {}, false],
    ['-1', { signed: true }, true],
    ['+1', {}, true],
    ['', {}, false],
    ['1.2.3', {}, false],
  ])('%j with %j is a decimal: %s', (text, opts, want) => {
    expect(isDecimal(text, opts)).toBe(want);
  });
});
