// Language, colour sets, folder layout and their persistence; the text table; screenshots of
// both screens in both colour sets at the window's real size.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { CHAVE, RAIZ } from '../hospedeiro.mjs';
import { esperarTela, prepararAmbiente } from './comum.mjs';

const comPagina = prepararAmbiente();
const conectado = { cofre: { 'chave-api': CHAVE }, restaurar: true };
const PASTA_FOTOS = process.env.KORVANE_FOTOS || path.join(RAIZ, 'build', 'pagina-fotos');

async function atributos(pagina, seletor, nome) {
  return pagina.$$eval(seletor, (els, n) => els.map((e) => e.getAttribute(n)), nome);
}

describe('idioma', () => {
  for (const caso of [
    { nome: 'navegador em português do Brasil', locale: 'pt-BR', esperado: 'pt', lang: 'pt-BR' },
    { nome: 'navegador em português de Portugal', locale: 'pt-PT', esperado: 'pt', lang: 'pt-BR' },
    { nome: 'navegador em inglês britânico', locale: 'en-GB', esperado: 'en', lang: 'en' },
    { nome: 'navegador em alemão', locale: 'de-DE', esperado: 'en', lang: 'en' },
    { nome: '"en" guardado vence o navegador em português', locale: 'pt-BR', guardado: 'en', esperado: 'en', lang: 'en' },
    { nome: '"pt" guardado vence o navegador em inglês', locale: 'en-US', guardado: 'pt', esperado: 'pt', lang: 'pt-BR' },
    { nome: 'valor guardado desconhecido é ignorado', locale: 'en-US', guardado: 'fr', esperado: 'en', lang: 'en' }
  ]) {
    test('na partida: ' + caso.nome, () =>
      comPagina({ locale: caso.locale, guardado: caso.guardado ? { 'korvane.idioma': caso.guardado } : undefined },
        async ({ pagina }) => {
          await esperarTela(pagina, 'chave');
          assert.equal(await pagina.evaluate(() => idioma), caso.esperado);
          assert.equal(await pagina.getAttribute('html', 'lang'), caso.lang);
          // The start's choice is not stored.
          assert.equal(await pagina.evaluate(() => localStorage.getItem('korvane.idioma')), caso.guardado || null);
        }));
  }

  test('a bandeira inglesa traduz os textos marcados, guarda a escolha e vale depois de recarregar', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      assert.equal(await pagina.textContent('[data-aba="pastas"]'), 'Pastas');
      await pagina.evaluate(() => {
        window.mudancas = 0;
        document.addEventListener('idioma-mudou', () => { window.mudancas++; });
      });
      await pagina.click('[data-idioma="en"]');
      const conferir = async () => {
        assert.equal(await pagina.textContent('[data-aba="pastas"]'), 'Folders');
        assert.equal(await pagina.getAttribute('.cab .tema:not(.modo)', 'title'), 'Colors');
        assert.equal(await pagina.getAttribute('.cab .tema:not(.modo)', 'aria-label'), 'Colors');
        assert.equal(await pagina.getAttribute('html', 'lang'), 'en');
        assert.deepEqual(await atributos(pagina, '[data-idioma]', 'aria-pressed'), ['false', 'true']);
        assert.equal(await pagina.textContent('#teclas'), '/ search · ↑↓ move · Enter opens · Ctrl+C copies');
        assert.equal(await pagina.getAttribute('#pedido', 'placeholder'), 'search…');
        assert.equal(await pagina.textContent('#trocar-chave'), 'change key');
        assert.equal(await pagina.getAttribute('#sair', 'title'), 'Log out of this account (the key is removed from this computer)');
      };
      await conferir();
      assert.equal(await pagina.evaluate(() => window.mudancas), 1);
      // The flag already shown changes nothing and announces nothing.
      await pagina.click('[data-idioma="en"]');
      assert.equal(await pagina.evaluate(() => window.mudancas), 1);
      assert.equal(await pagina.evaluate(() => localStorage.getItem('korvane.idioma')), 'en');
      await pagina.reload();
      await esperarTela(pagina, 'principal');
      await conferir();
      await pagina.click('[data-idioma="pt"]');
      assert.equal(await pagina.textContent('[data-aba="pastas"]'), 'Pastas');
      assert.equal(await pagina.textContent('#teclas'), '/ busca · ↑↓ navega · Enter abre · Ctrl+C copia');
      assert.equal(await pagina.getAttribute('html', 'lang'), 'pt-BR');
    }));

  test('a tela da chave fica em português nos dois idiomas', () =>
    comPagina({ locale: 'en-US' }, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      assert.equal(await pagina.textContent('#entrar-site'), 'Entrar com o Korvane');
      assert.equal(await pagina.textContent('#form-chave button[type="submit"]'), 'Conectar');
    }));
});

describe('tabela de textos', () => {
  test('os dois idiomas têm as mesmas 186 chaves, com os mesmos marcadores', () =>
    comPagina({}, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      const r = await pagina.evaluate(() => {
        const marcas = (s) => (s.match(/\{[A-Za-z0-9_]+\}/g) || []).sort().join(',');
        const pt = Object.keys(TEXTOS.pt);
        const en = Object.keys(TEXTOS.en);
        return {
          idiomas: Object.keys(TEXTOS),
          pt: pt.length,
          iguais: JSON.stringify(pt.slice().sort()) === JSON.stringify(en.slice().sort()),
          diferentes: pt.filter((k) => marcas(TEXTOS.pt[k]) !== marcas(TEXTOS.en[k] || '')),
          vazias: pt.filter((k) => !TEXTOS.pt[k] || !TEXTOS.en[k])
        };
      });
      assert.deepEqual(r, { idiomas: ['pt', 'en'], pt: 186, iguais: true, diferentes: [], vazias: [] });
    }));

  test('toda marca de texto do documento tem a sua chave', () =>
    comPagina({}, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      const faltam = await pagina.evaluate(() => [...document.querySelectorAll('[data-i18n],[data-i18n-title]')]
        .flatMap((e) => [e.getAttribute('data-i18n'), e.getAttribute('data-i18n-title')])
        .filter((k) => k && !(k in TEXTOS.pt)));
      assert.deepEqual(faltam, []);
    }));

  test('t preenche marcadores e cai para o português e para a própria chave; contar faz o plural', () =>
    comPagina({}, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      const casos = [
        ['pt', 't("busca.nada")', 'Nada encontrado para "".'],
        ['pt', 't("busca.nada", {q: "x"})', 'Nada encontrado para "x".'],
        ['pt', 't("px.resumo", {p: 0, l: 1, n: null, a: "2"})', '0 pastas · 1 links ·  notas · 2 arquivos'],
        ['pt', 't("nao.existe")', 'nao.existe'],
        ['pt', 't("Criar pacote")', 'Criar pacote'],
        ['pt', 't("atu.baixando", {p: 42})', 'Baixando a atualização… 42%'],
        ['en', 't("atu.nova", {v: "0.3.0"})', 'Korvane version 0.3.0 is available.'],
        ['pt', 'contar(0, "link", "links")', '0 links'],
        ['pt', 'contar(1, "pasta", "pastas")', '1 pasta'],
        ['en', 'contar(1, "pasta", "pastas")', '1 folder'],
        ['en', 'contar(2, "pasta", "pastas")', '2 folders'],
        ['en', 'contar(3, "pdf.um", "pdf.varios")', '3 PDFs'],
        ['en', 't("decimal")', '.'],
        ['pt', 't("decimal")', ',']
      ];
      for (const [lingua, expressao, esperado] of casos) {
        const obtido = await pagina.evaluate(([l, e]) => { idioma = l; return (0, eval)(e); }, [lingua, expressao]);
        assert.equal(obtido, esperado, lingua + ' ' + expressao);
      }
    }));

  test('um texto de pessoa vira texto, nunca marcação', () =>
    comPagina({}, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      const apelido = '<img src=x onerror="window.pego=1"><b>ana</b>';
      await pagina.evaluate((a) => {
        document.getElementById('apelido').textContent = a;
        perguntarSair();
      }, apelido);
      // The only element is the one that holds the nickname as text.
      assert.deepEqual(await pagina.evaluate(() => Array.from(document.querySelectorAll('#sair-texto *'), (e) => [e.tagName, e.textContent])),
        [['BDI', apelido]]);
      assert.ok((await pagina.textContent('#sair-texto')).startsWith('Sair da conta ' + apelido + '?'));
      assert.equal(await pagina.evaluate(() => window.pego), undefined);
    }));
});

describe('cores', () => {
  test('sem nada guardado: Matrix e blocos, com os botões certos marcados', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      assert.equal(await pagina.getAttribute('html', 'data-visual'), 'matrix');
      assert.equal(await pagina.getAttribute('html', 'data-modo'), 'blocos');
      assert.deepEqual(await atributos(pagina, '[data-visual-set]', 'aria-pressed'), ['true', 'false']);
      assert.deepEqual(await atributos(pagina, '[data-modo-set]', 'aria-pressed'), ['true', 'false']);
      assert.equal(await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(4, 10, 6)');
    }));

  for (const caso of [
    { guardado: { 'korvane.visual': 'claro' }, visual: 'claro', modo: 'blocos', fundo: 'rgb(245, 246, 244)' },
    { guardado: { 'korvane.visual': 'escuro', 'korvane.modo_pastas': 'lista' }, visual: 'matrix', modo: 'blocos', fundo: 'rgb(4, 10, 6)' },
    { guardado: { 'korvane.modo_pastas': 'arvore' }, visual: 'matrix', modo: 'arvore', fundo: 'rgb(4, 10, 6)' }
  ]) {
    test('guardado ' + JSON.stringify(caso.guardado) + ': ' + caso.visual + ' e ' + caso.modo + ' já antes do corpo', () =>
      comPagina({
        ...conectado,
        guardado: caso.guardado,
        antesDeCarregar: (pagina) => pagina.addInitScript(() => {
          // What the root carries when the body element first appears: the first frame's colours.
          new MutationObserver((_m, obs) => {
            if (document.body) {
              window.primeiroQuadro = [document.documentElement.getAttribute('data-visual'),
                document.documentElement.getAttribute('data-modo')];
              obs.disconnect();
            }
          }).observe(document, { childList: true, subtree: true });
        })
      }, async ({ pagina }) => {
        await esperarTela(pagina, 'principal');
        assert.deepEqual(await pagina.evaluate(() => window.primeiroQuadro), [caso.visual, caso.modo]);
        assert.equal(await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor), caso.fundo);
        assert.deepEqual(await atributos(pagina, '[data-visual-set]', 'aria-pressed'),
          caso.visual === 'claro' ? ['false', 'true'] : ['true', 'false']);
        assert.deepEqual(await atributos(pagina, '[data-modo-set]', 'aria-pressed'),
          caso.modo === 'arvore' ? ['false', 'true'] : ['true', 'false']);
      }));
  }

  test('os botões trocam cores e jeito das pastas, guardam, e a escolha volta depois de recarregar e de sair', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.evaluate(() => {
        window.modoMudou = 0;
        document.addEventListener('modo-mudou', () => { window.modoMudou++; });
      });
      await pagina.click('[data-visual-set="claro"]');
      await pagina.click('[data-modo-set="arvore"]');
      await pagina.click('[data-modo-set="arvore"]');
      assert.equal(await pagina.evaluate(() => window.modoMudou), 2);
      assert.deepEqual(await pagina.evaluate(() => [localStorage.getItem('korvane.visual'), localStorage.getItem('korvane.modo_pastas')]),
        ['claro', 'arvore']);
      await pagina.reload();
      await esperarTela(pagina, 'principal');
      assert.equal(await pagina.getAttribute('html', 'data-visual'), 'claro');
      assert.equal(await pagina.getAttribute('html', 'data-modo'), 'arvore');
      assert.equal(await pagina.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(245, 246, 244)');
      // Signing out keeps them.
      await pagina.click('#sair');
      await pagina.click('#sair-sim');
      await esperarTela(pagina, 'chave');
      assert.equal(await pagina.getAttribute('html', 'data-visual'), 'claro');
    }));

  test('na largura da janela o cabeçalho cabe inteiro nos dois idiomas; os botões de jeito só com ícone', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      for (const lingua of ['pt', 'en']) {
        await pagina.click(`[data-idioma="${lingua}"]`);
        const fora = await pagina.evaluate(() => {
          const cab = document.querySelector('.cab').getBoundingClientRect();
          return [...document.querySelectorAll('.cab button')]
            .filter((b) => { const r = b.getBoundingClientRect(); return r.width < 10 || r.right > cab.right + 0.5; })
            .map((b) => b.outerHTML.slice(0, 60));
        });
        assert.deepEqual(fora, [], lingua);
        assert.equal(await pagina.isHidden('[data-modo-set="arvore"] span'), true);
      }
      assert.equal(await pagina.getAttribute('[data-modo-set="arvore"]', 'title'), 'Tree');
      assert.equal(await pagina.getAttribute('[data-visual-set="claro"]', 'title'), 'Light');
    }));
});

describe('fotos da janela', () => {
  for (const visual of ['matrix', 'claro']) {
    test('tela da chave e tela principal em ' + visual + ', do tamanho da janela', () =>
      comPagina({ guardado: { 'korvane.visual': visual } }, async ({ pagina, harness }) => {
        fs.mkdirSync(PASTA_FOTOS, { recursive: true });
        await esperarTela(pagina, 'chave');
        const chave = await pagina.screenshot({ path: path.join(PASTA_FOTOS, `chave-${visual}.png`) });
        await harness.chamar('conectar', { chave: CHAVE });
        await pagina.reload();
        await esperarTela(pagina, 'principal');
        await pagina.waitForFunction(() => document.getElementById('apelido').textContent === 'demo');
        const principal = await pagina.screenshot({ path: path.join(PASTA_FOTOS, `principal-${visual}.png`) });
        await pagina.click('#sair');
        await pagina.screenshot({ path: path.join(PASTA_FOTOS, `sair-${visual}.png`) });
        // 256 x 560 device pixels: the window at zoom 0.85.
        for (const foto of [chave, principal]) {
          assert.deepEqual([foto.readUInt32BE(16), foto.readUInt32BE(20)], [256, 560]);
        }
        // Nothing sticks out sideways at that width.
        assert.equal(await pagina.evaluate(() => document.documentElement.scrollWidth <= window.innerWidth), true);
      }));
  }
});
