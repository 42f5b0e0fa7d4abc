// What both editors do on submit and on Cancel: the save's state and its
// error text, and the unsaved-changes guard before closing.
import { useState, type FormEvent } from 'react';
import { unsaved } from '../../frame/app';
import { errorText } from '../../frame/errorText';

export function useSubmit(save: () => Promise<unknown>, saved: () => void) {
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState('');
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setSaving(true);
    setError('');
    try {
      await save();
      saved();
    } catch (e) {
      setError(errorText(e));
    } finally {
      setSaving(false);
    }
  };
  return { saving, error, submit };
}

export const cancelAfterGuard = (close: () => void) => () => {
  void unsaved.guard().then((allowed) => allowed && close());
};
