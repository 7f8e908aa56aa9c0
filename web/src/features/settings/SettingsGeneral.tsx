import { useState } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import type { PageProps } from '../../pages';
import { reloadDisplay, saveSettings, settingsApi } from './api';
import { CURRENCIES, DATE_FORMATS, LANGUAGES, TIMEZONES, localizationDocs, localizationFrom, profileFrom,
  type LocalizationForm, type ProfileForm, type SettingsAnswer } from './docs';
import { Section, SelectField, SettingsPage, TextField } from './frame';
import { t } from './i18n';

export function ProfileSection({ initial }: { initial: ProfileForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  return (
    <Section title={t('Company Profile')} saved="Company profile saved" testId="profile"
      onSave={async () => {
        await settingsApi.saveProfile(f);
        await qc.invalidateQueries({ queryKey: ['settings'] });
      }}>
      <TextField label={t('Company name')} name="name" value={f.name} onChange={(name) => setF({ ...f, name })} />
      <TextField label={t('Address')} name="address" value={f.address} onChange={(address) => setF({ ...f, address })} />
      <TextField label={t('Phone')} name="phone" type="tel" value={f.phone} onChange={(phone) => setF({ ...f, phone })} />
    </Section>
  );
}

function Localization({ initial }: { initial: LocalizationForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  const set = (k: keyof LocalizationForm) => (v: string) => setF({ ...f, [k]: v });
  return (
    <Section title={t('Localization')} saved="Localization settings saved" testId="localization"
      onSave={async () => {
        await saveSettings(qc, (stored) => localizationDocs(stored, f));
        // Applied at once: the whole client turns to the saved language and currency.
        await reloadDisplay(qc);
      }}>
      <SelectField label={t('Currency')} name="currency" value={f.currency} onChange={set('currency')} options={CURRENCIES} />
      <SelectField label={t('Time zone')} name="timezone" value={f.timezone} onChange={set('timezone')} options={TIMEZONES} />
      <SelectField label={t('Language')} name="language" value={f.language} onChange={set('language')} options={LANGUAGES} />
      <SelectField label={t('Date format')} name="date_format" value={f.date_format} onChange={set('date_format')}
        options={DATE_FORMATS} />
    </Section>
  );
}

// The company profile and the restaurant's localization, which every user's screen follows.
export default function SettingsGeneral({ page }: PageProps) {
  return (
    <SettingsPage page={page}>
      {(a: SettingsAnswer) => (
        <>
          <ProfileSection initial={profileFrom(a)} />
          <Localization initial={localizationFrom(a)} />
        </>
      )}
    </SettingsPage>
  );
}
