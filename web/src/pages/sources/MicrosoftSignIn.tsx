// The Microsoft sign-in control of the account editor: shows the device code
// while it waits for the user's approval and hands the refresh token to the
// editor. Closing the control stops a running attempt.
import { useEffect, useRef, useState } from 'react';
import { commands } from '../../frame/commands';
import { dialogs } from '../../frame/dialogs';
import { makeSignIn, type SignInStatus } from './signInFlow';

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function MicrosoftSignIn(props: {
  clientId: string;
  saved: boolean;
  signedInAs: string | null;
  onSignedIn: (refreshToken: string, email: string) => void;
}) {
  const [status, setStatus] = useState<SignInStatus>({ state: 'idle' });
  const [copied, setCopied] = useState(false);
  const handler = useRef(props.onSignedIn);
  handler.current = props.onSignedIn;
  const control = useRef<ReturnType<typeof makeSignIn> | null>(null);
  control.current ??= makeSignIn(
    {
      start: commands.microsoftSignInStart,
      poll: commands.microsoftSignInPoll,
      openUrl: dialogs.openUrl,
      sleep,
      now: Date.now,
    },
    setStatus,
    (token, email) => handler.current(token, email),
  );
  useEffect(() => () => control.current?.close(), []);

  const begin = () => {
    setCopied(false);
    void control.current!.begin(props.clientId);
  };

  // A page without clipboard access leaves the button as it is.
  const copy = (code: string) => {
    Promise.resolve()
      .then(() => navigator.clipboard.writeText(code))
      .then(
        () => setCopied(true),
        () => undefined,
      );
  };

  if (status.state === 'waiting') {
    const { info } = status;
    return (
      <div className="field sign-in">
        <span className="field-label">Microsoft sign-in</span>
        <p>On Microsoft's page, enter this code and sign in. Then accept the access request. This window carries on by itself.</p>
        <div className="sign-in-row">
          <code className="user-code">{info.userCode}</code>
          <button type="button" className="button small" onClick={() => copy(info.userCode)}>
            {copied ? 'Copied' : 'Copy code'}
          </button>
          <button
            type="button"
            className="button small"
            onClick={() => void dialogs.openUrl(info.verificationUri).catch(() => undefined)}
          >
            Open Microsoft's page ↗
          </button>
          <button type="button" className="link-button" onClick={() => control.current!.cancel()}>
            Cancel
          </button>
        </div>
        <p className="hint">
          The page is <code className="copyable">{info.verificationUri}</code>. Waiting for you to approve…
        </p>
      </div>
    );
  }

  const again = !!props.signedInAs || props.saved;
  return (
    <div className="field sign-in">
      <span className="field-label">Microsoft sign-in</span>
      <div className="sign-in-row">
        <button
          type="button"
          className={again ? 'button' : 'button primary'}
          disabled={status.state === 'starting'}
          onClick={begin}
        >
          {status.state === 'starting' ? 'Starting…' : again ? 'Sign in again' : 'Sign in with Microsoft'}
        </button>
        {props.signedInAs !== null ? (
          <span className="text-ok">
            Signed in{props.signedInAs ? ` as ${props.signedInAs}` : ''}. Save the account to keep it.
          </span>
        ) : (
          props.saved && <span className="muted">Signed in (saved).</span>
        )}
      </div>
      {status.state === 'error' && <p className="text-error">{status.text}</p>}
    </div>
  );
}
