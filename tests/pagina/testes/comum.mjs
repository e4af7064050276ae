// Shared set-up of the page tests: one double, one server and one browser per file, one page
// and one command layer per test, and no console error or policy violation in any test.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { abrirPagina, CHAVE, iniciarAmbiente } from '../hospedeiro.mjs';

// Called inside a describe, the environment is that group's own; `opcoes` go to the service
// double (`semente`: the seed of its account).
export function prepararAmbiente(opcoes = {}) {
  const ambiente = {};
  before(async () => { Object.assign(ambiente, await iniciarAmbiente(opcoes)); });
  after(async () => { await ambiente.fechar(); });

  // Runs fn with a fresh page; the page must end the test without console errors.
  return async function comPagina(opcoes, fn) {
    const p = await abrirPagina(ambiente, opcoes);
    try {
      await fn(p);
      assert.deepEqual(p.problemas, [], 'erros no console ou violações da política');
    } finally {
      await p.fechar();
    }
  };
}

// The page's visible screen: "chave", "principal" or "nenhuma".
export async function telaVisivel(pagina) {
  return pagina.evaluate(() => {
    if (!document.getElementById('tela-chave').hidden) return 'chave';
    if (!document.getElementById('tela-principal').hidden) return 'principal';
    return 'nenhuma';
  });
}

export async function esperarTela(pagina, tela) {
  await pagina.waitForFunction((t) => {
    const chave = !document.getElementById('tela-chave').hidden;
    const principal = !document.getElementById('tela-principal').hidden;
    return t === 'chave' ? chave && !principal : principal && !chave;
  }, tela);
}

export async function idFocado(pagina) {
  return pagina.evaluate(() => document.activeElement && document.activeElement.id);
}

export async function conectarPelaTela(pagina, chave) {
  await esperarTela(pagina, 'chave');
  await pagina.fill('#chave', chave);
  await pagina.press('#chave', 'Enter');
}

// Options of a page whose command layer starts connected with the test key; `arvore` answers
// the given tree instead of the double's account.
export const conectado = (opcoes = {}) => ({ cofre: { 'chave-api': CHAVE }, restaurar: true, ...opcoes });
export const comArvore = (arvore, opcoes = {}) =>
  conectado({ ...opcoes, respostas: { arvore: () => ({ ok: arvore }), ...(opcoes.respostas || {}) } });

// The main screen with the manual view drawn.
export async function esperarVista(pagina) {
  await esperarTela(pagina, 'principal');
  await pagina.waitForSelector('#mn-corpo .px-cab');
}

// The focused element's data-chave, else its id, else its tag name.
export async function focoChave(pagina) {
  return pagina.evaluate(() => document.activeElement &&
    (document.activeElement.getAttribute('data-chave') || document.activeElement.id || document.activeElement.tagName));
}

// Clicks the open context menu's entry whose text is the page's text `chave`.
export async function entrada(pagina, chave) {
  await pagina.click('.px-ctx button >> text="' + await T(pagina, chave) + '"');
}

// A text of the page's table in the page's current language.
export function T(pagina, chave, vars) {
  return pagina.evaluate(([k, v]) => t(k, v), [chave, vars]);
}

export const TEXTO_CHAVE_INVALIDA = 'Chave inválida, vencida ou revogada. Conecte de novo com uma chave nova.';

// Waits until fn() is true (for things seen on the native side, outside the page).
export async function esperarAte(fn, ms = 5000) {
  const fim = Date.now() + ms;
  while (!fn()) {
    if (Date.now() > fim) throw new Error('tempo esgotado');
    await new Promise((r) => setTimeout(r, 20));
  }
}
