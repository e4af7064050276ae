// Colour set and folder layout. Runs in the head, before the body exists, so the first frame
// already has the stored colours.
(function () {
  'use strict';
  var raiz = document.documentElement;

  function ler(chave) {
    try { return localStorage.getItem(chave); } catch (e) { return null; }
  }
  function gravar(chave, valor) {
    try { localStorage.setItem(chave, valor); } catch (e) { /* the choice holds until reload */ }
  }
  function marcar(atributo, valor) {
    var botoes = document.querySelectorAll('[' + atributo + ']');
    for (var i = 0; i < botoes.length; i++) {
      botoes[i].setAttribute('aria-pressed', botoes[i].getAttribute(atributo) === valor ? 'true' : 'false');
    }
  }
  function aplicar(v) {
    raiz.setAttribute('data-visual', v === 'claro' ? 'claro' : 'matrix');
    marcar('data-visual-set', raiz.getAttribute('data-visual'));
  }
  function aplicarModo(m) {
    raiz.setAttribute('data-modo', m === 'arvore' ? 'arvore' : 'blocos');
    marcar('data-modo-set', raiz.getAttribute('data-modo'));
  }

  aplicar(ler('korvane.visual') || 'matrix');
  document.addEventListener('DOMContentLoaded', function () { aplicar(raiz.getAttribute('data-visual')); });
  aplicarModo(ler('korvane.modo_pastas') || 'blocos');
  document.addEventListener('DOMContentLoaded', function () { aplicarModo(raiz.getAttribute('data-modo')); });

  document.addEventListener('click', function (ev) {
    var alvo = ev.target instanceof Element ? ev.target : null;
    if (!alvo) return;
    var botaoModo = alvo.closest('[data-modo-set]');
    if (botaoModo) {
      aplicarModo(botaoModo.getAttribute('data-modo-set'));
      gravar('korvane.modo_pastas', raiz.getAttribute('data-modo'));
      document.dispatchEvent(new Event('modo-mudou'));
    }
    var botaoVisual = alvo.closest('[data-visual-set]');
    if (botaoVisual) {
      aplicar(botaoVisual.getAttribute('data-visual-set'));
      gravar('korvane.visual', raiz.getAttribute('data-visual'));
    }
  });
})();
