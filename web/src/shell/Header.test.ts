import { describe, expect, it } from 'vitest';
import { companyAndBranch } from './Header';

describe('header', () => {
  it('takes the company and branch from the profile, else the defaults', () => {
    expect(companyAndBranch({ profile: { company: 'Blue Fig', branch: 'Harbour' } })).toEqual({ company: 'Blue Fig', branch: 'Harbour' });
    expect(companyAndBranch({ profile: null })).toEqual({ company: 'Halvorn Restaurant Co.', branch: 'Main Branch' });
    expect(companyAndBranch(undefined)).toEqual({ company: 'Halvorn Restaurant Co.', branch: 'Main Branch' });
  });
});
