import { useEffect, useState } from 'react';
import { Card } from '../../frame/controls';
import { dialogs } from '../../frame/dialogs';
import { errorText } from '../../frame/errorText';
import { showToast } from '../../frame/toasts';
import { CONTACT_EMAIL, PRIVACY_URL, TERMS_URL } from './about';

const open = (url: string) => void dialogs.openUrl(url).catch((e) => showToast(errorText(e), 'error'));

export function AboutCard() {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let shown = true;
    dialogs.appVersion().then(
      (v) => shown && setVersion(v),
      () => undefined,
    );
    return () => {
      shown = false;
    };
  }, []);
  return (
    <Card title="About" meta={version ? `version ${version}` : undefined}>
      <p>
        <b>Kavero Zederarevo</b> · Early access
      </p>
      <p className="muted small">
        This early-access edition is still being finished: screens and plugin formats may change between versions, so
        keep a backup export of your setup. Provided as-is; feedback is welcome at{' '}
        <button type="button" className="link-button" onClick={() => open(`mailto:${CONTACT_EMAIL}`)}>
          {CONTACT_EMAIL}
        </button>
        .
      </p>
      <p className="small">
        <button type="button" className="link-button" onClick={() => open(TERMS_URL)}>
          Terms and Conditions
        </button>
        {' · '}
        <button type="button" className="link-button" onClick={() => open(PRIVACY_URL)}>
          Privacy Policy
        </button>
      </p>
    </Card>
  );
}
