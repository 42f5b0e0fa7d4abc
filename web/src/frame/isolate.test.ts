import { createElement, Fragment } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, it } from 'vitest';
import { isolateNames, named } from './isolate';
import { ToastHost } from './ToastHost';
import { toasts } from './toasts';

const markup = (text: string, ...names: string[]) =>
  renderToStaticMarkup(createElement(Fragment, null, ...isolateNames(named(text, ...names))));

describe('names in a sentence', () => {
  it.each([
    ['a Hebrew name', 'HDFC removed from בנק הפועלים.', ['בנק הפועלים'], 'HDFC removed from <bdi>בנק הפועלים</bdi>.'],
    ['two names, each once', 'مصرف removed from Home mail.', ['مصرف', 'Home mail'], '<bdi>مصرف</bdi> removed from <bdi>Home mail</bdi>.'],
    ['a name inside a longer one', 'Deleted “Bank Bank2”.', ['Bank', 'Bank Bank2'], 'Deleted “<bdi>Bank Bank2</bdi>”.'],
    ['a name said twice', 'a b a', ['a'], '<bdi>a</bdi> b <bdi>a</bdi>'],
    ['an empty name', 'Saved.', [''], 'Saved.'],
    ['markup in a name stays text', 'Deleted <b>.', ['<b>'], 'Deleted <bdi>&lt;b&gt;</bdi>.'],
  ])('%s', (_, text, names, expected) => {
    expect(markup(text, ...names)).toBe(expected);
  });

  it('a notice draws its names in their own direction and keeps its text', () => {
    const id = toasts.show(named('Submitted “ספק” for review.', 'ספק'));
    const html = renderToStaticMarkup(createElement(ToastHost));
    toasts.dismiss(id);
    expect(html).toContain('<span class="toast-text">Submitted “<bdi>ספק</bdi>” for review.</span>');
    expect(toasts.list.get()).toEqual([]);
  });
});
