// Runs before the entry document's body is read (the build appends the
// interface's Latin faces to it, see vite.config.ts). The body starts with a copy
// of the Guide's first screen made when the interface was built: its first
// tab, in the light look. The stored look is applied here so the copy is
// drawn in it (the interface applies it again when it starts); where the
// Guide was left on another tab the copy stays hidden, and the interface
// draws that tab when it has started.
(function () {
  function stored(name) {
    try {
      var text = localStorage.getItem('kvr.ui.' + name);
      return text == null ? undefined : JSON.parse(text);
    } catch (e) {
      return undefined;
    }
  }
  var root = document.documentElement;
  var theme = stored('theme');
  var systemDark = false;
  try {
    systemDark = matchMedia('(prefers-color-scheme: dark)').matches;
  } catch (e) {}
  if (theme === 'dark' || (theme === 'system' && systemDark)) root.setAttribute('data-theme', 'dark');
  if (['rules', 'setup', 'problems'].indexOf(stored('guide.tab')) >= 0) root.setAttribute('data-first-screen', 'hidden');

  // The copy is inert: a press on one of its rail buttons reaches no button.
  // It is kept as the button's label, and the interface opens that page when
  // it takes the copy's place (frame/firstScreenPress.ts). A press on the
  // live page is its own.
  function pressed(event) {
    var copy = document.getElementById('first-screen');
    if (!copy) {
      document.removeEventListener('mousedown', pressed, true);
      return;
    }
    if (event.button !== 0) return;
    var items = copy.querySelectorAll('.rail-item');
    for (var i = 0; i < items.length; i++) {
      var box = items[i].getBoundingClientRect();
      if (event.clientX >= box.left && event.clientX < box.right && event.clientY >= box.top && event.clientY < box.bottom) {
        root.setAttribute('data-first-screen-press', items[i].textContent);
        return;
      }
    }
  }
  document.addEventListener('mousedown', pressed, true);
})();
