import type { QueryClient } from '@tanstack/react-query';
import { api, ApiError } from '../api/client';
import { can } from '../auth/session';
import { applyLanguage, t } from '../i18n';
import { display } from '../settings/display';
import { toast } from '../ui/toast';

export const LANGUAGE_CHOICES = [
  { setting: 'English', label: 'English' },
  { setting: 'العربية', label: 'العربية' },
] as const;

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | undefined =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : undefined;

// Applies the language at once and, for a user who may edit settings, keeps it on the server in the
// general settings document as the General settings page does. The document is read afresh just
// before the write, so that the write keeps whatever else was changed in the meantime.
export async function switchLanguage(qc: QueryClient, setting: string): Promise<void> {
  display.set((d) => ({ ...d, language: setting }));
  applyLanguage(setting);
  if (!can('settings.edit')) return;
  try {
    const fresh = obj(obj(await api.get('/settings'))?.settings);
    if (!fresh) throw new Error(t('Settings are not available'));
    const general = { ...(obj(fresh.general_settings) ?? {}), language: setting };
    await api.put('/settings', { key: 'general_settings', value: general });
    await qc.invalidateQueries({ queryKey: ['settings'] });
  } catch (e) {
    toast.error(`${t('The language could not be saved:')} ${e instanceof ApiError || e instanceof Error ? e.message : String(e)}`);
  }
}
