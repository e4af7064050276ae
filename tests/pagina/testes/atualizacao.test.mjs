// The update banner: an offer from the periodic check, a check asked from the tray, the
// installation's progress and its failure, in both languages; the banner's lines break between
// words, and only a word too long for a line is broken (screenshots in build/capturas).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { RAIZ } from '../hospedeiro.mjs';
import { prepararAmbiente } from './comum.mjs';

const CAPTURAS = path.join(process.env.KORVANE_BUILD || path.join(RAIZ, 'build'), 'capturas');

const comPagina = prepararAmbiente();

async function faixa(pagina) {
  return pagina.evaluate(() => ({
    visivel: !document.getElementById('atualiza').hidden,
    texto: document.getElementById('atualiza-texto').textContent,
    sim: !document.getElementById('atualiza-sim').hidden,
    nao: document.getElementById('atualiza-nao').hidden ? null : document.getElementById('atualiza-nao').textContent
  }));
}

async function esperarTexto(pagina, texto) {
  await pagina.waitForFunction((t) => document.getElementById('atualiza-texto').textContent === t, texto);
}

const NOVA = { pode: true, atual: '0.2.1', nova: '0.3.0', notas: 'Notas' };

test('oferta, dispensa e nova oferta', async () => {
  await comPagina({}, async (p) => {
    assert.equal((await faixa(p.pagina)).visivel, false);
    await p.emitir('atualizacao', NOVA);
    assert.deepEqual(await faixa(p.pagina),
      { visivel: true, texto: 'Versão 0.3.0 do Korvane disponível.', sim: true, nao: 'depois' });
    await p.pagina.click('#atualiza-nao');
    assert.equal((await faixa(p.pagina)).visivel, false);
    await p.emitir('atualizacao', { ...NOVA, nova: '0.4.0' });
    assert.equal((await faixa(p.pagina)).texto, 'Versão 0.4.0 do Korvane disponível.');
  });
});

test('procurar pela bandeja: em dia, não pode, nova, falha', async () => {
  const casos = [
    [{ ok: { pode: true, atual: '0.2.1', nova: null, notas: null } },
      { visivel: true, texto: 'Você já tem a versão mais nova (0.2.1).', sim: false, nao: 'ok' }],
    [{ ok: { pode: false, atual: '0.2.1', nova: null, notas: null } },
      { visivel: true, texto: 'Versão 0.2.1. Esta cópia não se atualiza sozinha: baixe o app em korvaneapp.com/app.', sim: false, nao: 'ok' }],
    [{ ok: NOVA }, { visivel: true, texto: 'Versão 0.3.0 do Korvane disponível.', sim: true, nao: 'depois' }],
    [{ erro: 'Não deu para procurar atualização: Could not fetch a valid release JSON from the remote' },
      { visivel: true, texto: 'Não deu para procurar atualização: Could not fetch a valid release JSON from the remote', sim: false, nao: 'ok' }]
  ];
  for (const [resposta, esperado] of casos) {
    await comPagina({}, async (p) => {
      p.responder('atualizacao_verificar', () => resposta);
      const soltar = p.segurar('atualizacao_verificar');
      await p.emitir('procurar-atualizacao');
      assert.deepEqual(await faixa(p.pagina), { visivel: true, texto: 'Procurando atualização…', sim: false, nao: 'ok' });
      soltar();
      await esperarTexto(p.pagina, esperado.texto);
      assert.deepEqual(await faixa(p.pagina), esperado);
    });
  }
});

test('instalação: porcentagens, sem total, acima do total, oferta ignorada, falha', async () => {
  await comPagina({}, async (p) => {
    let responder;
    p.responder('atualizacao_instalar', () => new Promise((r) => { responder = r; }));
    await p.emitir('atualizacao', NOVA);
    await p.pagina.click('#atualiza-sim');
    await esperarTexto(p.pagina, 'Baixando a atualização… 0%');
    assert.deepEqual(await faixa(p.pagina), { visivel: true, texto: 'Baixando a atualização… 0%', sim: false, nao: null });
    for (const [evento, texto] of [[[512, 1024], '50%'], [[1023, 1024], '99%'], [[2000, null], '99%'],
                                   [[5, 0], '99%'], [[1024, 1024], '100%'], [[3000, 1024], '100%']]) {
      await p.emitir('atualizacao-progresso', evento);
      assert.equal((await faixa(p.pagina)).texto, 'Baixando a atualização… ' + texto, JSON.stringify(evento));
    }
    // An offer or a tray check while installing changes nothing, and the banner cannot be dismissed.
    await p.emitir('atualizacao', { ...NOVA, nova: '0.5.0' });
    await p.emitir('procurar-atualizacao');
    assert.equal((await faixa(p.pagina)).texto, 'Baixando a atualização… 100%');
    assert.ok(!p.chamadas.some((c) => c.comando === 'atualizacao_verificar'));
    await p.pagina.click('#atualiza-texto');

    responder({ erro: 'A atualização falhou (nada foi trocado): the installation was not authorized' });
    await esperarTexto(p.pagina, 'A atualização falhou (nada foi trocado): the installation was not authorized');
    assert.deepEqual((await faixa(p.pagina)).nao, 'ok');
    assert.equal((await faixa(p.pagina)).sim, false);
    await p.pagina.click('#atualiza-nao');
    assert.equal((await faixa(p.pagina)).visivel, false);
    await p.emitir('atualizacao', NOVA);
    assert.equal((await faixa(p.pagina)).sim, true);
  });
});

test('instalação que volta: reabrindo; em inglês', async () => {
  await comPagina({ locale: 'en-US', guardado: { 'korvane.idioma': 'en' } }, async (p) => {
    p.responder('atualizacao_instalar', () => ({ ok: null }));
    await p.emitir('atualizacao', NOVA);
    assert.deepEqual(await faixa(p.pagina), { visivel: true, texto: 'Korvane version 0.3.0 is available.', sim: true, nao: 'later' });
    await p.pagina.click('#atualiza-sim');
    await esperarTexto(p.pagina, 'Installing… Korvane will restart.');
    assert.equal((await faixa(p.pagina)).nao, null);
  });
});

test('a página real pergunta ao programa: esta cópia não se atualiza', async () => {
  await comPagina({}, async (p) => {
    await p.emitir('procurar-atualizacao');
    await esperarTexto(p.pagina, 'Versão 0.2.1. Esta cópia não se atualiza sozinha: baixe o app em korvaneapp.com/app.');
  });
});

// Each word of the banner's text on one line (a word split over two lines gives two boxes), and
// nothing wider than the banner.
async function quebras(pagina) {
  return pagina.evaluate(() => {
    const faixa = document.getElementById('atualiza');
    const no = document.getElementById('atualiza-texto').firstChild;
    const partidas = [];
    const re = /\S+/g;
    let m;
    while ((m = re.exec(no.textContent))) {
      const r = document.createRange();
      r.setStart(no, m.index);
      r.setEnd(no, m.index + m[0].length);
      const linhas = new Set([...r.getClientRects()].filter((q) => q.width > 0).map((q) => Math.round(q.top)));
      if (linhas.size > 1) partidas.push(m[0]);
    }
    return { partidas, transborda: faixa.scrollWidth > faixa.clientWidth };
  });
}

test('a faixa quebra entre palavras; só uma palavra longa demais se parte', async () => {
  const longa = 'https://korvaneapp.com/downloads/korvane-pluma/' + 'x'.repeat(80) + '.deb';
  const casos = [
    ['naopode-pt', {}, { ok: { pode: false, atual: '0.2.1', nova: null, notas: null } }, []],
    ['naopode-en', { locale: 'en-US', guardado: { 'korvane.idioma': 'en' } },
      { ok: { pode: false, atual: '0.2.1', nova: null, notas: null } }, []],
    ['falha-longa', {}, { erro: 'A atualização falhou (nada foi trocado): ' + longa }, [longa]]
  ];
  fs.mkdirSync(CAPTURAS, { recursive: true });
  for (const [nome, opcoes, resposta, partidas] of casos) {
    await comPagina(opcoes, async (p) => {
      p.responder('atualizacao_verificar', () => resposta);
      await p.emitir('procurar-atualizacao');
      await p.pagina.waitForFunction(() => !document.getElementById('atualiza-texto').textContent.endsWith('…'));
      await p.pagina.screenshot({ path: path.join(CAPTURAS, 'atualizacao-faixa-' + nome + '.png') });
      assert.deepEqual(await quebras(p.pagina), { partidas, transborda: false }, nome);
    });
  }
});
