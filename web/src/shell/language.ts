import type { QueryClient } from '@tanstack/react-query';
import { api, ApiError } from '../api/client';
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

// Applies the language at once and keeps it on the server in the general settings document, as
// the General settings page does; the other members of that document are kept as loaded.
export async function switchLanguage(qc: QueryClient, setting: string): Promise<void> {
  display.set((d) => ({ ...d, language: setting }));
  applyLanguage(setting);
  const settings = obj(obj(qc.getQueryData(['settings']))?.settings);
  if (!settings) {
    toast.error(`${t('The language could not be saved:')} ${t('Settings are not available')}`);
    return;
  }
  const general = { ...(obj(settings.general_settings) ?? obj(settings.value) ?? {}), language: setting };
  try {
    await api.put('/settings', { key: 'general_settings', value: general });
    await qc.invalidateQueries({ queryKey: ['settings'] });
  } catch (e) {
    toast.error(`${t('The language could not be saved:')} ${e instanceof ApiError ? e.message : String(e)}`);
  }
}
