import { useObservable } from './app';
import { isolateNames } from './isolate';
import { useNavigate } from './navigation';
import { toasts } from './toasts';

export function ToastHost() {
  const list = useObservable(toasts.list);
  const navigate = useNavigate();
  return (
    <div className="toast-host" aria-live="polite">
      {list.map((toast) => (
        <div key={toast.id} className={`toast toast-${toast.kind}`}>
          <span className="toast-text">{toast.names ? isolateNames({ text: toast.text, names: toast.names }) : toast.text}</span>
          {toast.action && (
            <button
              type="button"
              className="link-button"
              onClick={() => {
                toasts.dismiss(toast.id);
                toast.action!.run(navigate);
              }}
            >
              {toast.action.label}
            </button>
          )}
          <button type="button" className="toast-close" aria-label="Dismiss" onClick={() => toasts.dismiss(toast.id)}>
            ×
          </button>
        </div>
      ))}
    </div>
  );
}
