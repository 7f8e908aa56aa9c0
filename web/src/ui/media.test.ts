import { describe, expect, it } from 'vitest';
import { shortcutHint } from './media';

describe('palette shortcut hint', () => {
  it.each([
    ['MacIntel', false, '⌘K'],
    ['macOS', false, '⌘K'],
    ['iPad', false, '⌘K'],
    ['Win32', false, 'Ctrl K'],
    ['Windows', false, 'Ctrl K'],
    ['Linux x86_64', false, 'Ctrl K'],
    ['', false, 'Ctrl K'],
    ['iPhone', true, null],
    ['Linux armv8l', true, null],
  ])('%s, touch %s → %s', (platform, coarse, want) => {
    expect(shortcutHint(platform, coarse)).toBe(want);
  });
});
