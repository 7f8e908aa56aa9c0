// The lint rule that keeps features apart, run by ESLint itself with the project's own configuration
// over imports written from several places in the tree.
import { describe, expect, it } from 'vitest';
import { ESLint } from 'eslint';
import { resolve } from 'node:path';

const web = resolve(__dirname, '..');
const eslint = new ESLint({ cwd: web });

// The rule's messages for one import written in one file.
async function complaints(file: string, source: string): Promise<string[]> {
  const [result] = await eslint.lintText(`import { x } from '${source}';\nexport const y = x;\n`, {
    filePath: resolve(web, file),
  });
  return result!.messages.filter((m) => m.ruleId === 'mirevo/feature-boundaries').map((m) => m.message);
}

describe('feature boundaries', () => {
  it.each([
    ['src/features/pos/PosPage.tsx', '../orders/api', 'features/pos imports features/orders'],
    ['src/features/suppliers/SupplierProfile.tsx', '../purchases/parts', 'features/suppliers imports features/purchases'],
    ['src/features/waiter/deep/Page.tsx', '../../kitchen/api', 'features/waiter imports features/kitchen'],
    ['src/shared/orders/api.ts', '../../features/orders/api', 'only the shell, the app and the route table'],
    ['src/components/ListPage.tsx', '../features/pos/api', 'only the shell, the app and the route table'],
  ])('refuses %s importing %s', async (file, source, message) => {
    const found = await complaints(file, source);
    expect(found).toHaveLength(1);
    expect(found[0]).toContain(message);
  });

  it.each([
    ['src/features/pos/PosPage.tsx', './api'],
    ['src/features/pos/PosPage.tsx', '../../shared/orders/api'],
    ['src/features/orders/OrderDetail.tsx', '../../components/ListPage'],
    ['src/shell/Shell.tsx', '../features/waiter/parts'],
    ['src/pages.ts', './features/pos/PosPage'],
    ['src/features/pos/PosPage.tsx', 'react'],
  ])('lets %s import %s', async (file, source) => {
    expect(await complaints(file, source)).toEqual([]);
  });
});
