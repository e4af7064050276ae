// How the main script drives the manual view: a recording stand-in for the manual view's module
// is served as manual.js, so these tests hold whether or not the real module is there.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CHAVE } from '../hospedeiro.mjs';
import { esperarTela, idFocado, prepararAmbiente } from './comum.mjs';

const comPagina = prepararAmbiente();

const MODULO = `'use strict';
const Manual = (function () {
  const chamadas = [];
  let caixa = false;
  return {
    chamadas: chamadas,
    abrirCaixa: function (sim) { caixa = sim; },
    mostrar: function (sim) { chamadas.push('mostrar:' + sim); },
    entrar: function () { chamadas.push('entrar'); },
    zerar: function () { chamadas.push('zerar'); },
    aba: function (nome) { chamadas.push('aba:' + nome); },
    recarregar: function () { chamadas.push('recarregar'); },
    ocupado: function () { return caixa; },
    tecla: function (ev) { chamadas.push('tecla:' + ev.key); }
  };
})();
`;

const comModulo = (opcoes = {}) => ({
  ...opcoes,
  antesDeCarregar: (pagina) => pagina.route('**/manual.js',
    (rota) => rota.fulfill({ status: 200, contentType: 'text/javascript', body: MODULO }))
});
const conectado = comModulo({ cofre: { 'chave-api': CHAVE }, restaurar: true });

async function chamadas(pagina) {
  return pagina.evaluate(() => Manual.chamadas.splice(0));
}

describe('vista manual', () => {
  test('na partida conectada a vista aparece e entra', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => Manual.chamadas.includes('entrar'));
      assert.deepEqual(await chamadas(pagina), ['mostrar:false', 'mostrar:true', 'entrar']);
    }));

  test('abas, teclas e "janela-aberta" vão para a vista', () =>
    comPagina(conectado, async (p) => {
      const { pagina } = p;
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => document.activeElement.id === 'pedido');
      await chamadas(pagina);
      await pagina.click('[data-aba="pacotes"]');
      await pagina.keyboard.press('x');
      await pagina.keyboard.press('Escape');
      await pagina.keyboard.press('Tab');
      await p.emitir('janela-aberta');
      // Tab in the request field belongs to the mode switch, which this edition does not have.
      assert.deepEqual(await chamadas(pagina), ['aba:pacotes', 'tecla:x', 'tecla:Escape', 'recarregar']);
      assert.deepEqual(p.acoes('janela'), []);
    }));

  test('com uma caixa da vista aberta: sair e as abas não fazem nada, e o Tab fica com a caixa', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => document.activeElement.id === 'pedido');
      await chamadas(pagina);
      await pagina.evaluate(() => Manual.abrirCaixa(true));
      await pagina.click('#sair');
      assert.equal(await pagina.isHidden('#sair-caixa'), true);
      await pagina.click('[data-aba="pastas"]');
      await pagina.focus('#pedido');
      await pagina.keyboard.press('Tab');
      assert.deepEqual(await chamadas(pagina), ['tecla:Tab']);
    }));

  test('sair da conta zera a vista; uma chave nova zera e entra de novo', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => Manual.chamadas.includes('entrar'));
      await chamadas(pagina);
      await pagina.click('#sair');
      await pagina.click('#sair-sim');
      await esperarTela(pagina, 'chave');
      assert.deepEqual(await chamadas(pagina), ['zerar']);
      await pagina.fill('#chave', CHAVE);
      await pagina.press('#chave', 'Enter');
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => Manual.chamadas.includes('entrar'));
      assert.deepEqual(await chamadas(pagina), ['zerar', 'entrar']);
      assert.equal(await idFocado(pagina), 'pedido');
    }));
});
