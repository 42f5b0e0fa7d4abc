// A failure to list the plugins is nearly always the plugins folder itself
// (missing rights, a file where a folder should be): the alert says where
// that folder is chosen.
import { Alert } from './Alert';
import { useNavigate } from './navigation';

export function PluginsFolderError({ text }: { text: string }) {
  const navigate = useNavigate();
  return (
    <Alert kind="error">
      {text}
      <div>
        Check the plugins folder in{' '}
        <button type="button" className="link-button" onClick={() => navigate('settings')}>
          Settings
        </button>{' '}
        (Plugins and database).
      </div>
    </Alert>
  );
}
