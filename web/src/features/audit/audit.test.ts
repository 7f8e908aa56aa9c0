import { describe, expect, it } from 'vitest';
import { actorName, auditCSV, type AuditEntry } from './audit';

const staff = [{ id: 'emp-00000001', user_id: 'user-aaaabbbbcccc', name: 'Lina Haddad' }, { id: 'emp-2', user_id: null, name: null }];

describe('audit log', () => {
  it.each([
    ['user-aaaabbbbcccc', 'Lina Haddad'],
    ['emp-00000001', 'Lina Haddad'],
    [null, 'System'],
    ['', 'System'],
    ['0b6c1c8e-5d7e-4f0a-9e51-2a7d43c9f1e2', '43c9f1e2'],
    // An employee without a name is shown by the id.
    ['emp-2', 'emp-2'],
  ])('names the actor %j as %j', (id, want) => {
    expect(actorName(id, staff, 'System')).toBe(want);
  });

  it('quotes every cell and doubles the quotes inside', () => {
    const entries: AuditEntry[] = [
      { id: 7, actor_id: null, action: 'say "hi"', entity_type: 'settings', entity_id: null, ip: '', created_at: '2024-01-02 03:04:05+00' },
    ];
    expect(auditCSV(entries, () => 'System')).toBe(
      '"id","actor","action","entity_type","entity_id","ip","created_at"\n' +
      '"7","System","say ""hi""","settings","","","2024-01-02 03:04:05+00"');
  });

  it.each([
    ['=HYPERLINK("http://x","y")', `"'=HYPERLINK(""http://x"",""y"")"`],
    ['+1', `"'+1"`],
    ['-2+3', `"'-2+3"`],
    ['@SUM(A1)', `"'@SUM(A1)"`],
    ['\t=1', `"'\t=1"`],
    ['\r=1', `"'\r=1"`],
    ['a=1', '"a=1"'],
  ])('defuses the text cell %j as %s', (text, want) => {
    const entries: AuditEntry[] = [
      { id: 8, actor_id: 'x', action: text, entity_type: 'order', entity_id: null, ip: null, created_at: 't' },
    ];
    const line = auditCSV(entries, () => text).split('\n')[1];
    expect(line).toBe(`"8",${want},${want},"order","","","t"`);
  });
});
