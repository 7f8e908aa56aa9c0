// The settings pages' calls. They share the header's cache of GET /settings (key "settings"), so a
// save refreshes the company name and the display settings there too.
import type { QueryClient } from '@tanstack/react-query';
import { api } from '../../api/client';
import { settingsQuery } from '../../auth/flows';
import { applyDisplaySettings } from '../../settings/display';
import { answerOf, type Obj, type ProfileForm } from './docs';

export const SETTINGS = 'settings';
export const settingsKeys = {
  all: [SETTINGS] as const,
  devices: () => [SETTINGS, 'devices'] as const,
  aiStatus: () => [SETTINGS, 'ai-status'] as const,
};

// Read afresh on opening a page: a form starts from what is stored now.
export const freshSettings = { ...settingsQuery, staleTime: 0 };

export interface Device {
  id: string;
  name: string;
  kind: string;
  station_name?: string | null;
  status: string;
}
export interface Printer {
  id: string;
  name: string;
  kind: string;
  station_name?: string | null;
  status?: string | null;
  is_default?: boolean;
}
export interface DevicesView {
  devices: Device[] | null;
  printers: Printer[] | null;
  kpis: { total_devices: number; online: number; offline: number; printers: number };
}
export interface AiStatus {
  enabled: boolean;
  provider: string;
}
export interface AiAnswer {
  available: boolean;
  message?: string;
  result?: { summary: string; insights: { title: string; body: string; tone: string }[] };
}

export const settingsApi = {
  devices: () => api.get<DevicesView>('/devices'),
  aiStatus: () => api.get<AiStatus>('/ai/status'),
  // The settings page's test asks for insights under a feature of its own.
  aiTest: () => api.post<AiAnswer>('/ai/insights', { feature: 'test' }),
  saveProfile: (p: ProfileForm) => api.put<void>('/settings/profile', p),
};

// Writes the documents that `build` makes from the settings as stored at this moment (read just before,
// so that a change made meanwhile elsewhere is kept), as one request, then refreshes every view of them.
export async function saveSettings(qc: QueryClient, build: (stored: Obj) => Obj): Promise<void> {
  const stored = answerOf(await api.get('/settings')).settings;
  await api.put<void>('/settings', build(stored));
  await qc.invalidateQueries({ queryKey: settingsKeys.all });
}

// After a save that changes the language, currency or date format: applied at once.
export async function reloadDisplay(qc: QueryClient): Promise<void> {
  applyDisplaySettings(await qc.fetchQuery(freshSettings));
}
