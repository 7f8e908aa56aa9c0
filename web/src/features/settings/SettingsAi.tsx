import { useState } from 'react';
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { errorText } from '../../api/errors';
import { useSubmit } from '../../components/submit';
import type { PageProps } from '../../pages';
import { toast } from '../../ui/toast';
import { saveSettings, settingsApi, settingsKeys, type AiAnswer } from './api';
import { aiDocs, aiFrom, TEMPLATES, type AiForm } from './docs';
import { Section, SelectField, SettingsPage, TextField } from './frame';
import { t } from './i18n';

// The one provider the server carries; any other name shows as it is.
const providerLabel = (provider: string) => (provider === 'mock' ? t('Built-in (local)') : provider);

const templateLabels = { insights: 'Insights', menu_description: 'Menu description', translate: 'Translation' } as const;

function Status() {
  const status = useQuery({ queryKey: settingsKeys.aiStatus(), queryFn: settingsApi.aiStatus });
  const [answer, setAnswer] = useState<AiAnswer | null>(null);
  const test = useSubmit(async () => {
    try {
      setAnswer(await settingsApi.aiTest());
    } catch (e) {
      toast.error(errorText(e));
    }
  });
  return (
    <Section title={t('Service status')} testId="ai-status">
      <div className="wide" data-testid="ai-state">
        {status.isPending ? t('Checking...') : status.isError ? t('Could not load the AI status') : (
          <>
            <strong>{status.data.enabled ? t('Enabled') : t('Disabled')}</strong>
            {' · '}{t('Provider')}: <bdi>{providerLabel(status.data.provider)}</bdi>
          </>
        )}
      </div>
      <div className="wide">
        <button type="button" className="btn" disabled={test.busy} onClick={() => void test.run()}>
          {test.busy ? t('Working...') : t('Test')}
        </button>
      </div>
      {answer && (
        <div className="wide settings-result" data-testid="ai-result" dir="auto">
          {answer.available && answer.result ? answer.result.summary : t('AI unavailable')}
        </div>
      )}
    </Section>
  );
}

function Config({ initial }: { initial: AiForm }) {
  const qc = useQueryClient();
  const [f, setF] = useState(initial);
  return (
    <Section title={t('Provider')} testId="ai-config" onSave={() => saveSettings(qc, (stored) => aiDocs(stored, f))}>
      <SelectField label={t('Provider')} name="provider" value={f.provider} onChange={(provider) => setF({ ...f, provider })}
        options={[
          { value: 'mock', label: providerLabel('mock') },
          { value: 'external-cloud', label: t('External cloud provider (disabled)'), disabled: true },
          { value: 'external-hosted', label: t('Self-hosted provider (disabled)'), disabled: true },
        ]} />
      <TextField label={t('Model')} name="model" value={f.model} onChange={(model) => setF({ ...f, model })} />
      {TEMPLATES.map((k) => (
        <label className="field wide" key={k}>
          <span className="field-label">{t('Prompt template')}: {t(templateLabels[k])}</span>
          <textarea rows={3} dir="auto" value={f.prompt_templates[k]}
            onChange={(e) => setF({ ...f, prompt_templates: { ...f.prompt_templates, [k]: e.target.value } })} />
        </label>
      ))}
    </Section>
  );
}

// The AI service's state and a test, and the stored configuration (which the server does not read).
export default function SettingsAi({ page }: PageProps) {
  return (
    <SettingsPage page={page}>
      {(a) => (
        <>
          <Status />
          <Config initial={aiFrom(a)} />
        </>
      )}
    </SettingsPage>
  );
}
