// Injected by the program into its own page, before the page's scripts: the page's way to the
// native side. window.__KORVANE__.invoke(command, args) calls a named command and resolves with
// its JSON result or rejects with its error text (a plain string); invoke(command, bytes,
// {headers}) sends raw bytes (a Uint8Array or ArrayBuffer) with request headers instead of
// arguments. window.__KORVANE__.listen(event, handler) receives the program's events as
// {event, payload} and resolves with a function that stops listening. Elements marked with the
// attribute data-korvane-arrasto drag the window.
//
// Each call carries a number of its own. An answer the program has at once comes as the reply
// to the call's message; any other answer waits on the native side, which then calls
// __korvaneResposta(number), and is fetched as the reply to a message of that number. So an
// answer, however late, always comes as the reply to a message the page has just sent.
(() => {
  'use strict';
  if (window.__KORVANE__) return;
  const canal = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.korvane;
  if (!canal) return;
  const janela = window.webkit.messageHandlers.korvaneJanela;
  const respostas = window.webkit.messageHandlers.korvaneResposta;

  const paraBase64 = (bytes) => {
    let texto = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      texto += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(texto);
  };
  const comoBytes = (valor) => {
    if (valor instanceof Uint8Array) return valor;
    if (valor instanceof ArrayBuffer) return new Uint8Array(valor);
    if (ArrayBuffer.isView(valor)) return new Uint8Array(valor.buffer, valor.byteOffset, valor.byteLength);
    if (Array.isArray(valor) && valor.every((n) => Number.isInteger(n) && n >= 0 && n < 256)) {
      return Uint8Array.from(valor);
    }
    return null;
  };

  // Calls waiting for their answer, by number: {resolve, reject}.
  const pendentes = new Map();
  let proximaChamada = 1;
  // Settles call N with the program's reply text, {"ok": value} or {"erro": text}; null says
  // that the answer will come later.
  const concluir = (chamada, resposta) => {
    const pendente = pendentes.get(chamada);
    if (!pendente || resposta === null || resposta === undefined) return;
    pendentes.delete(chamada);
    let r;
    try {
      r = JSON.parse(resposta);
    } catch (e) {
      pendente.reject(e);
      return;
    }
    if ('erro' in r) pendente.reject(r.erro);
    else pendente.resolve(r.ok);
  };
  const falhar = (chamada, erro) => {
    const pendente = pendentes.get(chamada);
    if (!pendente) return;
    pendentes.delete(chamada);
    pendente.reject(erro);
  };

  const invoke = (comando, args, opcoes) => {
    const chamada = proximaChamada++;
    const mensagem = { comando: String(comando), chamada };
    const bytes = comoBytes(args);
    if (bytes) {
      mensagem.bytes = paraBase64(bytes);
      mensagem.cabecalhos = {};
      const cabecalhos = (opcoes && opcoes.headers) || {};
      const pares = cabecalhos instanceof Headers ? cabecalhos.entries() : Object.entries(cabecalhos);
      for (const [nome, valor] of pares) mensagem.cabecalhos[String(nome).toLowerCase()] = String(valor);
    } else {
      mensagem.args = args === undefined ? {} : args;
    }
    let texto;
    try {
      texto = JSON.stringify(mensagem);
    } catch (e) {
      return Promise.reject(String(e));
    }
    return new Promise((resolve, reject) => {
      pendentes.set(chamada, { resolve, reject });
      canal.postMessage(texto).then((resposta) => concluir(chamada, resposta), (e) => falhar(chamada, e));
    });
  };
  // Called by the program: the answer to call N is ready. It is fetched even when no call of
  // that number waits, so that the program lets it go.
  const resposta = (chamada) => {
    if (!respostas) return;
    respostas.postMessage(chamada).then((texto) => concluir(chamada, texto), (e) => falhar(chamada, e));
  };

  const ouvintes = new Map();
  let proximo = 1;
  const listen = (evento, funcao) => {
    const id = proximo++;
    ouvintes.set(id, { evento: String(evento), funcao });
    return Promise.resolve(() => { ouvintes.delete(id); });
  };
  // Called by the program: the event's name and its payload, both as JSON text.
  const entregar = (evento, payload) => {
    const valor = JSON.parse(payload);
    for (const { evento: nome, funcao } of [...ouvintes.values()]) {
      if (nome !== evento) continue;
      try {
        funcao({ event: evento, payload: valor });
      } catch (e) {
        console.error(e);
      }
    }
  };

  // Drag region: the pressed element, or the first marked ancestor reached without passing a
  // control, decides. The marker counts only on the pressed element itself.
  const clicavel = (el) => {
    const tag = el.localName;
    if (['a', 'button', 'input', 'select', 'textarea', 'label', 'summary'].includes(tag)) return true;
    if (el.isContentEditable) return true;
    if (el.hasAttribute('tabindex') && el.tabIndex !== -1) return true;
    const papel = el.getAttribute('role');
    return ['button', 'link', 'menuitem', 'tab', 'checkbox', 'radio', 'switch', 'option'].includes(papel);
  };
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !janela) return;
    for (let el = e.target; el && el.nodeType === 1; el = el.parentElement) {
      if (!(el instanceof HTMLElement)) continue;
      const marca = el.getAttribute('data-korvane-arrasto');
      if (marca === null) {
        if (clicavel(el)) return;
        continue;
      }
      if ((marca === '' || marca === 'true') && el === e.target) {
        e.preventDefault();
        janela.postMessage(e.detail >= 2 ? 'maximizar' : 'arrastar');
      }
      return;
    }
  }, true);

  Object.defineProperty(window, '__KORVANE__', {
    value: Object.freeze({ invoke, listen }),
    writable: false,
    configurable: false,
  });
  Object.defineProperty(window, '__korvaneEntregar', { value: entregar, writable: false, configurable: false });
  Object.defineProperty(window, '__korvaneResposta', { value: resposta, writable: false, configurable: false });
})();
