// The types of compress.mjs, for its test.
export function precompress(treeDir: string): number;
