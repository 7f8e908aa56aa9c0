// The server of this worker: each worker has a server and a database of its own, so test files that run
// at the same time never see each other's rows or settings. Files of one worker run one after another.
import { inject } from 'vitest';

const servers = inject('servers');
const worker = Number(process.env.VITEST_POOL_ID ?? '1');

export const server = servers[(worker - 1) % servers.length];
