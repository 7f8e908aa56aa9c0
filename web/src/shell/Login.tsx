import { useEffect, useState, type FormEvent } from 'react';
import { useQueryClient } from '@tanstack/react-query';
import { Navigate, useNavigate } from 'react-router-dom';
import { ApiError } from '../api/client';
import { errorText } from '../api/errors';
import { loadDisplaySettings, signIn } from '../auth/flows';
import { landingPath } from '../auth/landing';
import { useSession } from '../auth/session';
import { t, useLang } from '../i18n';
import { Mark } from '../ui/icons';
import { Spinner } from '../ui/Spinner';

export function Login() {
  const [username, setUsername] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  // The server asked to come back: the sign-in waits and asks again by itself.
  const [waiting, setWaiting] = useState(false);
  const [error, setError] = useState('');
  const { user } = useSession();
  const navigate = useNavigate();
  const qc = useQueryClient();
  // Rendered anew, not remounted, when the language arrives, so typing is never lost.
  useLang();
  // The restaurant's language before anyone signs in.
  useEffect(() => {
    void loadDisplaySettings(qc);
  }, [qc]);

  if (user && !busy) return <Navigate to={landingPath(user.roles)} replace />;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    setError('');
    setBusy(true);
    setWaiting(false);
    try {
      const landing = await signIn(qc, username, password, (p) => navigate(p), () => setWaiting(true));
      navigate(landing);
    } catch (err) {
      setError(err instanceof ApiError ? errorText(err) : t('Login failed'));
      setBusy(false);
      setWaiting(false);
    }
  };

  return (
    <div className="login-screen">
      <form className="card login-card" onSubmit={submit}>
        <div className="login-mark"><Mark size={44} /></div>
        <h1>Mirevo</h1>
        <p className="muted">Halvorn Restaurant Co. — {t('Main Branch')}</p>
        <label className="field">
          <span className="field-label">{t('Username')}</span>
          <input name="username" autoComplete="username" required value={username} autoFocus dir="auto"
            onChange={(e) => setUsername(e.target.value)} />
        </label>
        <label className="field">
          <span className="field-label">{t('Password')}</span>
          <input name="password" type="password" autoComplete="current-password" required value={password}
            onChange={(e) => setPassword(e.target.value)} />
        </label>
        {error && <div className="form-error" role="alert">{error}</div>}
        <button type="submit" className="btn btn-primary btn-block" disabled={busy}>
          {busy ? <Spinner size={16} /> : t('Sign in')}
          {waiting && <span className="login-waiting" role="status">{t('Signing in…')}</span>}
        </button>
      </form>
    </div>
  );
}
