// A labelled form field with an optional hint under it, for both editors.
import { useId, type ReactNode } from 'react';

export function Field(props: {
  label: ReactNode;
  hint?: ReactNode;
  className?: string;
  children: (id: string, hintId: string | undefined) => ReactNode;
}) {
  const id = useId();
  const hintId = props.hint ? `${id}-hint` : undefined;
  return (
    <div className={props.className ? `field ${props.className}` : 'field'}>
      <label htmlFor={id}>{props.label}</label>
      {props.children(id, hintId)}
      {props.hint && (
        <p className="hint" id={hintId}>
          {props.hint}
        </p>
      )}
    </div>
  );
}

export const Optional = ({ text }: { text: string }) => (
  <>
    {text} <span className="muted">(optional)</span>
  </>
);

export function FormError({ text }: { text: string }) {
  if (!text) return null;
  return (
    <div className="alert alert-error" role="alert">
      {text}
    </div>
  );
}
