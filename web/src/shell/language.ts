import type { QueryClient } from '@tanstack/react-query';
import { api } from '../api/client';
import { applyLanguage } from '../i18n';
import { display } from '../settings/display';

export const LANGUAGE_CHOICES = [
  { setting: 'English', label: 'English', lang: 'en' },
  { setting: 'العربية', label: 'العربية', lang: 'ar' },
] as const;

type Obj = Record<string, unknown>;
const obj = (v: unknown): Obj | undefined =>
  typeof v === 'object' && v !== null && !Array.isArray(v) ? (v as Obj) : undefined;

// Sets the restaurant's language, for every user, in the general settings document as the General
// settings page does, and applies it once stored. The document is read afresh just before the write,
// so that the write keeps whatever else was changed in the meantime.
export async function setRestaurantLanguage(qc: QueryClient, setting: string): Promise<void> {
  const fresh = obj(obj(await api.get('/settings'))?.settings);
  if (!fresh) throw new Error('Settings are not available');
  const general = { ...(obj(fresh.general_settings) ?? {}), language: setting };
  await api.put('/settings', { key: 'general_settings', value: general });
  display.set((d) => ({ ...d, language: setting }));
  applyLanguage(setting);
  await qc.invalidateQueries({ queryKey: ['settings'] });
}
