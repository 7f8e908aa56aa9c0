// The lint rule that keeps features apart, run by ESLint itself with the project's own configuration
// over imports, re-exports and import() written from several places in the tree.
import { describe, expect, it } from 'vitest';
import { ESLint } from 'eslint';
import { resolve } from 'node:path';

const web = resolve(__dirname, '..');
const eslint = new ESLint({ cwd: web });

// The rule's messages for one module written as the file.
async function complaints(file: string, text: string): Promise<string[]> {
  const [result] = await eslint.lintText(text, { filePath: resolve(web, file) });
  return result!.messages.filter((m) => m.ruleId === 'boundaries/dependencies').map((m) => m.message);
}
const imported = (source: string) => `import { x } from '${source}';\nexport const y = x;\n`;
const loaded = (source: string) => `export const y = () => import('${source}');\n`;
const reexported = (source: string) => `export { x } from '${source}';\n`;

describe('feature boundaries', () => {
  it.each([
    ['src/features/pos/PosPage.tsx', imported('../orders/api'), 'features/pos imports features/orders'],
    ['src/features/pos/PosPage.tsx', loaded('../orders/api'), 'features/pos imports features/orders'],
    ['src/features/pos/PosPage.tsx', reexported('../orders/api'), 'features/pos imports features/orders'],
    ['src/features/suppliers/SupplierProfile.tsx', imported('../purchases/api'), 'features/suppliers imports features/purchases'],
    ['src/features/waiter/deep/Page.tsx', imported('../../kitchen/api'), 'features/waiter imports features/kitchen'],
    ['src/shared/orders/api.ts', imported('../../features/orders/api'), 'only the shell, the app and the route table'],
    ['src/components/ListPage.tsx', imported('../features/pos/api'), 'only the shell, the app and the route table'],
    ['src/components/LazyChart.tsx', loaded('../features/dashboard/DashboardPage'), 'only the shell, the app and the route table'],
    ['src/format.ts', imported('./features/pos/api'), 'only the shell, the app and the route table'],
  ])('refuses %s: %s', async (file, text, message) => {
    const found = await complaints(file, text);
    expect(found).toHaveLength(1);
    expect(found[0]).toContain(message);
  });

  it.each([
    ['src/features/pos/PosPage.tsx', imported('./api')],
    ['src/features/pos/PosPage.tsx', loaded('./CashierPos')],
    ['src/features/pos/PosPage.tsx', imported('../../shared/orders/api')],
    ['src/features/orders/OrderDetail.tsx', imported('../../components/ListPage')],
    ['src/shell/Shell.tsx', imported('../features/waiter/api')],
    ['src/shell/AccountMenu.tsx', loaded('../features/account/ChangePasswordDialog')],
    ['src/pages.ts', loaded('./features/pos/PosPage')],
    ['src/App.tsx', imported('./features/pos/api')],
    ['src/features/pos/PosPage.tsx', imported('react')],
  ])('lets %s: %s', async (file, text) => {
    expect(await complaints(file, text)).toEqual([]);
  });
});
