// The manual view's writes: menus and top buttons, the folder and item actions, the move chooser
// with its depth limit, the two-step folder deletion, the forms of the confirm road and their
// questions, the upload's size check, the bundle writes, and screenshots of forms and menus.
// Most trees and answers come from the test; the folder commands and one upload run for real
// against the service double, and a bundle load against a double of its own, one bookmark short
// of the account's limit.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { describe, test } from 'node:test';
import { CHAVE_LEITURA, RAIZ } from '../hospedeiro.mjs';
import {
  comArvore as comArvoreDe, conectado, entrada, esperarAte, esperarVista, prepararAmbiente, T
} from './comum.mjs';

const comPagina = prepararAmbiente();
const BUILD = process.env.KORVANE_BUILD || path.join(RAIZ, 'build');

// Casa > Quarto > Gaveta is three levels deep, the limit of this account.
const ARVORE = {
  pastas: [
    { id: 1, pai: null, nome: 'Casa' },
    { id: 2, pai: 1, nome: 'Quarto' },
    { id: 3, pai: 2, nome: 'Gaveta' },
    { id: 4, pai: null, nome: 'Escola' },
    { id: 5, pai: 4, nome: 'Aulas' },
    { id: 6, pai: null, nome: 'Viagem' }
  ],
  itens: [
    { id: 'l1', t: 'link', nome: 'Site', url: 'https://site.example/', pasta: null },
    { id: 'n2', t: 'nota', nome: 'Diário', pasta: 4, d: '2026-11-13T10:00:00Z' },
    { id: 'a3', t: 'pdf', nome: 'ata.pdf', pasta: 6, tam: 2048 }
  ],
  uso: 2048,
  limite: 104857600,
  max_niveis: 3
};

const OK = () => ({ ok: null });
const comArvore = (opcoes) => comArvoreDe(ARVORE, opcoes);

// The open menu as texts: its title, then each entry, a separator as "—".
function menuAberto(pagina) {
  return pagina.$$eval('.px-ctx > *', (es) => es.map((e) => (e.tagName === 'HR' ? '—' : e.textContent)));
}

async function menuEsperado(pagina, titulo, chaves) {
  const textos = [titulo];
  for (const k of chaves) textos.push(k === '—' ? '—' : await T(pagina, k));
  return textos;
}

async function botaoCaixa(pagina, chave) {
  await pagina.click('#mn-modal .mn-caixa .mn-botoes button >> text="' + await T(pagina, chave) + '"');
}

function chamadasDe(p, comando) {
  return p.chamadas.filter((c) => c.comando === comando).map((c) => c.args);
}

async function modo(pagina, nome) {
  await pagina.click('[data-modo-set="' + nome + '"]');
}

describe('menus e botões do topo', () => {
  test('cada menu com todas as permissões, aberto por clique direito, por "⋯" e pela tecla de menu', () =>
    comPagina(comArvore(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      assert.deepEqual(await pagina.$$eval('.px-acs button', (es) => es.map((e) => e.textContent)),
        [await T(pagina, 'b.pasta'), await T(pagina, 'b.link'), await T(pagina, 'b.nota'), await T(pagina, 'b.arquivo'), '⋯']);

      await pagina.click('.px-bl[data-px-pasta="1"]', { button: 'right' });
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Casa',
        ['m.abrir', '—', 'm.subpasta', 'm.link', 'm.nota', 'm.arquivo', '—', 'm.renomear', 'm.mover', 'm.pacote', '—', 'm.excluir']));
      assert.equal(await pagina.evaluate(() => document.activeElement.textContent), await T(pagina, 'm.abrir'));
      assert.deepEqual(await pagina.$$eval('.px-ctx .perigo', (es) => es.length), 1);
      // The arrows wrap around; Escape closes.
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await pagina.evaluate(() => document.activeElement.textContent), await T(pagina, 'm.excluir'));
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await pagina.evaluate(() => document.activeElement.textContent), await T(pagina, 'm.abrir'));
      await pagina.keyboard.press('Escape');
      assert.equal(await pagina.$('.px-ctx'), null);

      // "⋯" of the link row: its menu below the button, and the row is not opened.
      const mais = await pagina.$('.px-it[data-px-item="l1"] .px-mais');
      const caixaMais = await mais.boundingBox();
      await mais.click();
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Site',
        ['m.abrir.site', 'm.editar', 'm.copiar', 'm.mover', '—', 'm.apagar']));
      const caixaMenu = await (await pagina.$('.px-ctx')).boundingBox();
      const area = await (await pagina.$('#manual')).boundingBox();
      const x = Math.max(area.x + 4, Math.min(caixaMais.x, area.x + area.width - caixaMenu.width - 4));
      assert.ok(Math.abs(caixaMenu.x - x) < 1.5, 'o menu começa na borda esquerda do botão, dentro da área');
      assert.ok(Math.abs(caixaMenu.y - (caixaMais.y + caixaMais.height + 2)) < 1.5, 'e 2 pixels abaixo dele');
      assert.deepEqual(p.acoes('aberto'), []);
      // Copy: the address goes to the clipboard and the notice says so.
      await entrada(pagina, 'm.copiar');
      await pagina.waitForSelector('.mn-toast.visivel');
      assert.deepEqual(chamadasDe(p, 'copiar'), [{ texto: 'https://site.example/' }]);

      // The keyboard's menu key on a focused row: the row's corner, 10 pixels in.
      await pagina.focus('.px-it[data-px-item="l1"]');
      await pagina.keyboard.press('ContextMenu');
      const linha = await (await pagina.$('.px-it[data-px-item="l1"]')).boundingBox();
      const menu = await (await pagina.$('.px-ctx')).boundingBox();
      assert.ok(Math.abs(menu.x - (linha.x + 10)) < 1.5 && Math.abs(menu.y - (linha.y + 10)) < 1.5);
      // A press outside closes it.
      await pagina.mouse.click(5, 5);
      assert.equal(await pagina.$('.px-ctx'), null);

      // The background, near the window's lower right corner: the menu stays inside the area.
      const corpo = await (await pagina.$('#mn-corpo')).boundingBox();
      await pagina.click('#mn-corpo', { button: 'right', position: { x: corpo.width - 3, y: corpo.height - 3 } });
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, await T(pagina, 'aba.pastas'),
        ['m.pasta', 'm.link', 'm.nota', 'm.arquivo', '—', 'm.pacote.tudo', 'm.carregar', '—', 'm.atualizar']));
      const dentro = await pagina.evaluate(() => {
        const a = document.getElementById('manual').getBoundingClientRect();
        const m = document.querySelector('.px-ctx').getBoundingClientRect();
        return m.left >= a.left + 3.9 && m.right <= a.right - 3.9 && m.top >= a.top + 3.9 && m.bottom <= a.bottom - 3.9;
      });
      assert.ok(dentro, 'o menu fica dentro da área');
      // Scrolling the body closes it; a right click in the bundles tab is left alone.
      await pagina.evaluate(() => document.getElementById('mn-corpo').dispatchEvent(new Event('scroll')));
      assert.equal(await pagina.$('.px-ctx'), null);
      await pagina.click('[data-aba="pacotes"]');
      await pagina.click('#mn-corpo', { button: 'right', position: { x: 100, y: 300 } });
      assert.equal(await pagina.$('.px-ctx'), null);
    }));

  test('o limite de níveis tira a subpasta; a nota e o PDF têm seus próprios menus', () =>
    comPagina(comArvore(), async ({ pagina }) => {
      await esperarVista(pagina);
      await modo(pagina, 'arvore');
      await pagina.click('.px-ar-p[data-px-pasta="3"]', { button: 'right' });
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Gaveta',
        ['m.abrir', '—', 'm.link', 'm.nota', 'm.arquivo', '—', 'm.renomear', 'm.mover', 'm.pacote', '—', 'm.excluir']));
      await entrada(pagina, 'm.abrir');
      await pagina.waitForSelector('.px-aqui >> text=Gaveta');
      assert.deepEqual(await pagina.$$eval('.px-acs button', (es) => es.map((e) => e.textContent)),
        [await T(pagina, 'b.link'), await T(pagina, 'b.nota'), await T(pagina, 'b.arquivo'), '⋯']);
      await pagina.click('.px-acs button >> text=⋯');
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Gaveta',
        ['m.link', 'm.nota', 'm.arquivo', '—', 'm.pacote', 'm.carregar', '—', 'm.atualizar']));
      await pagina.keyboard.press('Escape');
      await pagina.click('.px-tr >> nth=0');
      await pagina.click('.px-ar-i[data-px-item="n2"]', { button: 'right' });
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Diário', ['m.abrir', 'm.editar', 'm.mover', '—', 'm.apagar']));
      await pagina.keyboard.press('Escape');
      await pagina.click('.px-ar-i[data-px-item="a3"] .px-mais');
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'ata.pdf', ['m.abrir', 'm.mover', '—', 'm.apagar']));
    }));

  test('uma conta que só lê vê só "⋯", atualizar e abrir', () =>
    comPagina(comArvore({ cofre: { 'chave-api': CHAVE_LEITURA } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      // This key may read notes: notes and files, but no folder or link writes.
      await modo(pagina, 'blocos');
      await pagina.click('.px-bl[data-px-pasta="1"] .px-mais');
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Casa', ['m.abrir', '—', 'm.nota', 'm.arquivo', '—']));
      await pagina.keyboard.press('Escape');
      // No flags at all.
      await pagina.evaluate(() => { pode = {}; });
      await pagina.click('[data-aba="pastas"]');
      assert.deepEqual(await pagina.$$eval('.px-acs button', (es) => es.map((e) => e.textContent)), ['⋯']);
      await pagina.click('.px-acs button');
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, await T(pagina, 'aba.pastas'), ['—', 'm.atualizar']));
      const antes = chamadasDe(p, 'arvore').length;
      await entrada(pagina, 'm.atualizar');
      await esperarAte(() => chamadasDe(p, 'arvore').length === antes + 1);
      await pagina.click('.px-it[data-px-item="l1"]', { button: 'right' });
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Site', ['m.abrir.site', 'm.copiar']));
      await pagina.click('.px-bl[data-px-pasta="1"]', { button: 'right' });
      assert.deepEqual(await menuAberto(pagina), await menuEsperado(pagina, 'Casa', ['m.abrir', '—', '—']));
    }));
});

describe('pastas e itens', () => {
  test('criar, renomear e excluir pelas funções de verdade, com a segunda pergunta do serviço', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      // An empty name: the native refusal stays in the form, which stays open.
      await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.pasta') + '"');
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'nova.pasta'));
      await pagina.fill('#mn-modal .mn-caixa input[name="nome"]', '   ');
      await pagina.keyboard.press('Enter');
      await pagina.waitForFunction(() => {
        const e = document.querySelector('#mn-modal .mn-caixa .mn-erro');
        return e && e.textContent !== '' && !e.classList.contains('esperando');
      });
      assert.deepEqual(chamadasDe(p, 'pasta_criar'), [{ nome: '   ', pai: null }]);
      await pagina.fill('#mn-modal .mn-caixa input[name="nome"]', 'Projeto Escrita');
      await pagina.click('#mn-modal .mn-caixa button[type="submit"]');
      await pagina.waitForSelector('.px-bl >> text=Projeto Escrita');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
      assert.equal(await pagina.textContent('.mn-toast'), await T(pagina, 'px.pasta.criada'));
      const id = Number(await pagina.getAttribute('.px-bl:has-text("Projeto Escrita")', 'data-px-pasta'));

      // A subfolder from the folder's menu.
      await pagina.click('.px-bl[data-px-pasta="' + id + '"]', { button: 'right' });
      await entrada(pagina, 'm.subpasta');
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'px.subpasta.em', { nome: 'Projeto Escrita' }));
      await pagina.fill('#mn-modal .mn-caixa input[name="nome"]', 'Capítulos');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('.px-subs >> text=Capítulos');
      assert.deepEqual(chamadasDe(p, 'pasta_criar').at(-1), { nome: 'Capítulos', pai: id });

      // Rename: the same name calls nothing; a new one calls once.
      await pagina.click('.px-bl[data-px-pasta="' + id + '"] .px-mais');
      await entrada(pagina, 'm.renomear');
      assert.equal(await pagina.inputValue('#mn-modal .mn-caixa input[name="nome"]'), 'Projeto Escrita');
      await pagina.fill('#mn-modal .mn-caixa input[name="nome"]', ' Projeto Escrita ');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-caixa', { state: 'detached' });
      assert.equal(await pagina.textContent('.mn-toast'), await T(pagina, 'px.nada.mudou'));
      assert.deepEqual(chamadasDe(p, 'pasta_renomear'), []);
      await pagina.click('.px-bl[data-px-pasta="' + id + '"] .px-mais');
      await entrada(pagina, 'm.renomear');
      await pagina.fill('#mn-modal .mn-caixa input[name="nome"]', 'Livro');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('.px-bl >> text=Livro');
      assert.deepEqual(chamadasDe(p, 'pasta_renomear'), [{ id, nome: 'Livro' }]);

      // Delete: the first question starts on Cancel; the service asks again; No ends it.
      const excluir = async () => {
        const antes = chamadasDe(p, 'pasta_excluir').length;
        await pagina.click('.px-bl[data-px-pasta="' + id + '"]', { button: 'right' });
        await entrada(pagina, 'm.excluir');
        assert.equal(await pagina.textContent('.mn-pergunta'), await T(pagina, 'px.excluir.pasta', { nome: 'Livro' }));
        assert.equal(await pagina.evaluate(() => document.activeElement.textContent), await T(pagina, 'cancelar'));
        await pagina.keyboard.press('Enter');
        assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
        assert.equal(chamadasDe(p, 'pasta_excluir').length, antes);
        await pagina.click('.px-bl[data-px-pasta="' + id + '"]', { button: 'right' });
        await entrada(pagina, 'm.excluir');
        await botaoCaixa(pagina, 'p.excluir');
        await pagina.waitForSelector('#mn-modal .mn-caixa.perigo .mn-bt-perigo >> text="' + await T(pagina, 'p.certeza') + '"');
      };
      await excluir();
      const segunda = await pagina.textContent('.mn-pergunta');
      assert.equal(segunda, 'A pasta "Livro" não está vazia: tem 0 links, 0 notas, 0 arquivos e 1 subpasta.\n\n' + await T(pagina, 'px.excluir.mesmo'));
      await botaoCaixa(pagina, 'cancelar');
      assert.deepEqual(chamadasDe(p, 'pasta_excluir'), [{ id, confirmar: false }]);
      assert.ok(await pagina.$('.px-bl[data-px-pasta="' + id + '"]'));
      await excluir();
      await botaoCaixa(pagina, 'p.certeza');
      await pagina.waitForSelector('.px-bl[data-px-pasta="' + id + '"]', { state: 'detached' });
      assert.deepEqual(chamadasDe(p, 'pasta_excluir'), [{ id, confirmar: false }, { id, confirmar: false }, { id, confirmar: true }]);
      assert.equal(await pagina.textContent('.mn-toast'), await T(pagina, 'px.pasta.excluida'));
    }));

  test('a segunda pergunta sem frase de confirmação mostra o texto inteiro; excluir a pasta aberta volta para a de cima', () =>
    comPagina(comArvore({
      respostas: {
        pasta_excluir: (a) => (a.confirmar ? { ok: null } : { erro: 'CONFIRMAR:Tem 3 itens. Tudo some junto.' })
      }
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await pagina.click('.px-bl[data-px-pasta="1"]');
      await pagina.click('.px-bl[data-px-pasta="2"]');
      await pagina.click('.px-aqui', { button: 'right' });
      await entrada(pagina, 'm.excluir');
      await botaoCaixa(pagina, 'p.excluir');
      await pagina.waitForSelector('.mn-bt-perigo >> text="' + await T(pagina, 'p.certeza') + '"');
      assert.equal(await pagina.textContent('.mn-pergunta'), 'Tem 3 itens. Tudo some junto.\n\n' + await T(pagina, 'px.excluir.mesmo'));
      await botaoCaixa(pagina, 'p.certeza');
      await pagina.waitForSelector('.px-aqui >> text=Casa');
      assert.deepEqual(chamadasDe(p, 'pasta_excluir'), [{ id: 2, confirmar: false }, { id: 2, confirmar: true }]);

      // Any other refusal is a notice and nothing more is asked.
      p.responder('pasta_excluir', () => ({ erro: 'Pasta não encontrada.' }));
      await pagina.click('.px-aqui', { button: 'right' });
      await entrada(pagina, 'm.excluir');
      await botaoCaixa(pagina, 'p.excluir');
      await pagina.waitForSelector('.mn-toast.erro >> text=Pasta não encontrada.');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
    }));

  test('apagar um item pergunta pelo tipo e nome; editar o link mostra a recusa no formulário', () =>
    comPagina(comArvore({
      respostas: {
        item_excluir: OK,
        link_editar: (a) => (a.url.startsWith('http') ? { ok: null } : { erro: 'O endereço precisa começar com http:// ou https://.' })
      }
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await pagina.click('.px-bl[data-px-pasta="6"]');
      await pagina.click('.px-it[data-px-item="a3"]', { button: 'right' });
      await entrada(pagina, 'm.apagar');
      assert.equal(await pagina.textContent('.mn-pergunta'),
        await T(pagina, 'px.apagar.conf', { tipo: await T(pagina, 'px.o.pdf'), nome: 'ata.pdf' }));
      await botaoCaixa(pagina, 'p.excluir');
      await pagina.waitForSelector('.mn-toast >> text="' + await T(pagina, 'px.apagado') + '"');
      assert.deepEqual(chamadasDe(p, 'item_excluir'), [{ tipo: 'arquivo', id: 3 }]);

      await pagina.click('.px-voltar');
      await pagina.click('.px-it[data-px-item="l1"] .px-mais');
      await entrada(pagina, 'm.editar');
      assert.equal(await pagina.inputValue('#mn-modal .mn-caixa input[name="titulo"]'), 'Site');
      assert.equal(await pagina.inputValue('#mn-modal .mn-caixa input[name="url"]'), 'https://site.example/');
      await pagina.fill('#mn-modal .mn-caixa input[name="url"]', 'site.example');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-caixa .mn-erro >> text=O endereço precisa começar com http:// ou https://.');
      assert.equal(await pagina.inputValue('#mn-modal .mn-caixa input[name="url"]'), 'site.example');
      await pagina.fill('#mn-modal .mn-caixa input[name="url"]', 'https://novo.example/');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-caixa', { state: 'detached' });
      assert.deepEqual(chamadasDe(p, 'link_editar').at(-1), { id: 1, titulo: 'Site', url: 'https://novo.example/' });
      assert.equal(await pagina.textContent('.mn-toast'), await T(pagina, 'px.link.salvo'));
    }));
});

describe('mover', () => {
  const destinos = (pagina) => pagina.$$eval('.px-dest', (es) => es.map((e) => [e.textContent, e.title, e.style.paddingLeft]));
  const inertes = (pagina) => pagina.$$eval('.px-dest:disabled', (es) => es.map((e) => e.title));

  test('a pasta não vai para si, para baixo de si, para onde está nem além do limite', () =>
    comPagina(comArvore({ respostas: { pasta_mover: OK, item_mover: OK } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      // Casa holds three levels: nowhere to go.
      await pagina.click('.px-bl[data-px-pasta="1"]', { button: 'right' });
      await entrada(pagina, 'm.mover');
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'px.mover.x', { nome: 'Casa' }));
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa .mn-resumo'), await T(pagina, 'px.sem.destino'));
      await pagina.keyboard.press('Escape');

      // Quarto (height 2, inside Casa): the top level and the other top-level folders only;
      // Casa is shown where it stands, as no choice.
      await pagina.click('.px-bl[data-px-pasta="1"]');
      await pagina.click('.px-bl[data-px-pasta="2"] .px-mais');
      await entrada(pagina, 'm.mover');
      assert.deepEqual(await destinos(pagina), [
        [await T(pagina, 'px.inicio'), '', ''],
        ['Casa', 'Casa', '8px'],
        ['Escola', 'Escola', '8px'],
        ['Viagem', 'Viagem', '8px']
      ]);
      assert.deepEqual(await inertes(pagina), ['Casa']);
      await pagina.click('.px-dest >> text=Viagem');
      await pagina.locator('.mn-toast').getByText(await T(pagina, 'px.movido', { nome: 'Viagem' }), { exact: true }).waitFor();
      assert.deepEqual(chamadasDe(p, 'pasta_mover'), [{ id: 2, pai: 6 }]);

      // Gaveta (height 1, level 3): anywhere but itself and its parent.
      await pagina.click('.px-bl[data-px-pasta="2"]');
      await pagina.click('.px-bl[data-px-pasta="3"]', { button: 'right' });
      await entrada(pagina, 'm.mover');
      assert.deepEqual((await destinos(pagina)).map((d) => d[1]),
        ['', 'Casa', 'Casa / Quarto', 'Escola', 'Escola / Aulas', 'Viagem']);
      assert.deepEqual(await inertes(pagina), ['Casa / Quarto']);
      await pagina.click('.px-dest >> nth=0');
      await pagina.locator('.mn-toast').getByText(await T(pagina, 'px.movido', { nome: await T(pagina, 'px.inicio') }), { exact: true }).waitFor();
      assert.deepEqual(chamadasDe(p, 'pasta_mover').at(-1), { id: 3, pai: null });
    }));

  test('a caixa de mover abre com o foco em Cancelar: um Enter solto fecha a caixa e não move nada', () =>
    comPagina(comArvore({ respostas: { pasta_mover: OK, item_mover: OK } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      // A folder with destinations, an item with destinations, a folder with none.
      const alvos = ['.px-bl[data-px-pasta="6"]', '.px-it[data-px-item="l1"]', '.px-bl[data-px-pasta="1"]'];
      for (const alvo of alvos) {
        await pagina.click(alvo, { button: 'right' });
        await entrada(pagina, 'm.mover');
        await pagina.waitForSelector('#mn-modal .mn-caixa');
        assert.equal(await pagina.evaluate(() => document.activeElement.className + ' ' + document.activeElement.textContent),
          'mn-bt ' + await T(pagina, 'cancelar'), alvo);
        await pagina.keyboard.press('Enter');
        await pagina.waitForSelector('#mn-modal .mn-caixa', { state: 'detached' });
      }
      assert.deepEqual([chamadasDe(p, 'pasta_mover'), chamadasDe(p, 'item_mover')], [[], []]);
    }));

  test('um item fora das pastas pode ir para qualquer uma; uma falha vira aviso', () =>
    comPagina(comArvore({ respostas: { item_mover: () => ({ erro: 'Pasta não encontrada.' }) } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await pagina.click('.px-it[data-px-item="l1"]', { button: 'right' });
      await entrada(pagina, 'm.mover');
      assert.deepEqual(await destinos(pagina), [
        ['Casa', 'Casa', '8px'], ['Quarto', 'Casa / Quarto', '20px'], ['Gaveta', 'Casa / Quarto / Gaveta', '32px'],
        ['Escola', 'Escola', '8px'], ['Aulas', 'Escola / Aulas', '20px'], ['Viagem', 'Viagem', '8px']
      ]);
      await pagina.click('.px-dest >> text=Gaveta');
      await pagina.waitForSelector('.mn-toast.erro >> text=Pasta não encontrada.');
      assert.deepEqual(chamadasDe(p, 'item_mover'), [{ tipo: 'link', id: 1, pasta: 3 }]);
      // The note inside Escola may leave all folders.
      await pagina.click('.px-bl[data-px-pasta="4"]');
      await pagina.click('.px-it[data-px-item="n2"] .px-mais');
      await entrada(pagina, 'm.mover');
      assert.equal(await pagina.textContent('.px-dest >> nth=0'), await T(pagina, 'sem.pasta'));
    }));

  // The chooser's path names (tooltips) are in path order when each folder's parent is the
  // folder just before it or one of that folder's ancestors: every folder then comes after its
  // parent and before its parent's next sibling.
  function emOrdemDeCaminho(caminhos) {
    const acima = [];   // the path of the folder before, as its names
    for (const caminho of caminhos) {
      const nomes = caminho.split(' / ');
      const pai = nomes.slice(0, -1);
      if (pai.length > acima.length || pai.some((n, k) => n !== acima[k])) return caminho + ' fora do lugar';
      acima.splice(0, acima.length, ...nomes);
    }
    return 'em ordem';
  }

  // Two sibling folders whose names begin alike, each with a subfolder "Sub", at the top level or
  // inside Casa; the tree record lists the subfolders first. The names of one row that compare
  // as equal keep the record's order, their subfolders each under its own.
  const IRMAS = [
    { irmas: ['A', 'A (2)'] },
    { irmas: ['A', 'A-b'] },
    { irmas: ['A', 'A.b'] },
    { irmas: ['Pasta 2', 'Pasta 10'] },
    { irmas: ['Ação', 'acao'] },
    { irmas: ['A', 'A (2)'], sob: 'Casa' }
  ];
  for (const { irmas, sob } of IRMAS) {
    test(`no "Mover para…" cada subpasta vem logo abaixo da sua: ${irmas.join(' / ')}${sob ? ' dentro de ' + sob : ''}`, () => {
      const pai = sob ? 100 : null;
      const arvore = {
        pastas: [
          ...irmas.map((_, k) => ({ id: 10 + k, pai: 20 + k, nome: 'Sub' })),
          ...irmas.map((nome, k) => ({ id: 20 + k, pai, nome })),
          ...(sob ? [{ id: 100, pai: null, nome: sob }] : [])
        ],
        itens: [{ id: 'l1', t: 'link', nome: 'Solto', url: 'https://solto.example/', pasta: null }],
        max_niveis: 3
      };
      const antes = sob ? sob + ' / ' : '';
      const esperados = (sob ? [[sob, '8px']] : []).concat(irmas.flatMap((nome) => [
        [antes + nome, sob ? '20px' : '8px'], [antes + nome + ' / Sub', sob ? '32px' : '20px']]));
      return comPagina(comArvoreDe(arvore), async ({ pagina }) => {
        await esperarVista(pagina);
        await modo(pagina, 'blocos');
        await pagina.click('.px-it[data-px-item="l1"]', { button: 'right' });
        await entrada(pagina, 'm.mover');
        const vistos = await destinos(pagina);
        assert.deepEqual(vistos.map((d) => [d[1], d[2]]), esperados);
        assert.equal(emOrdemDeCaminho(vistos.map((d) => d[1])), 'em ordem');
      });
    });
  }

  // The chooser's rows as a tree: each row's level, read from its indent, is the number of names
  // in its path (tooltip), and its parent's row is the nearest row above it one level up, with
  // only that parent's descendants between them. The top-level choice (no tooltip) comes first.
  // 'em ordem', or the first row out of place.
  function subpastasSobAsSuas(linhas) {
    const acima = [];   // the path of the last row of each level
    for (const [k, l] of linhas.entries()) {
      if (l.titulo === '' && k === 0) continue;
      const nivel = (parseFloat(l.recuo) - 8) / 12 + 1;
      const nomes = l.titulo.split(' / ');
      const pai = nomes.slice(0, -1).join(' / ');
      if (nomes.length !== nivel) return l.titulo + ' no nível ' + nivel;
      if (nivel > 1 && acima[nivel - 2] !== pai) return l.titulo + ' sob ' + (acima[nivel - 2] ?? 'nada');
      acima.splice(nivel - 1, acima.length, l.titulo);
    }
    return 'em ordem';
  }
  const linhasDestino = (pagina) => pagina.$$eval('.px-dest', (es) => es.map((e) => ({
    titulo: e.title, recuo: e.style.paddingLeft, inerte: e.matches(':disabled')
  })));

  // Desenvolvimento and Música come after other folders, each with subfolders: a subfolder drawn
  // without its parent's row hangs under whatever row comes before ("Scripts" under "Casa
  // Documentos"). With the limit 3, a folder of height 1 cannot go into Front (level 3).
  const ARVORE_SUB = {
    pastas: [
      { id: 1, pai: null, nome: 'Casa Documentos' },
      { id: 2, pai: null, nome: 'Desenvolvimento' },
      { id: 3, pai: 2, nome: 'Web' },
      { id: 4, pai: 3, nome: 'Front' },
      { id: 5, pai: 2, nome: 'Scripts' },
      { id: 6, pai: null, nome: 'Música' },
      { id: 7, pai: 6, nome: 'Jazz' },
      { id: 8, pai: 6, nome: 'Rock' }
    ],
    itens: [
      { id: 'n1', t: 'nota', nome: 'Partitura', pasta: 6, d: '2026-11-13T10:00:00Z' },
      { id: 'l1', t: 'link', nome: 'Docs', url: 'https://docs.example/', pasta: 2 }
    ],
    max_niveis: 3
  };
  const CASA = 'Casa Documentos', DEV = 'Desenvolvimento', WEB = DEV + ' / Web', MUS = 'Música';
  // What is moved (the folders entered, then its block or row), the rows expected ("*": the
  // present place, shown but not a choice), and a row under it to choose, with the call it makes.
  const ATUAIS = [
    { nome: 'a nota em Música', dentro: [6], alvo: '.px-it[data-px-item="n1"]',
      linhas: ['', CASA, DEV, DEV + ' / Scripts', WEB, WEB + ' / Front', '*' + MUS, MUS + ' / Jazz', MUS + ' / Rock'],
      escolha: MUS + ' / Jazz', chamada: ['item_mover', { tipo: 'nota', id: 1, pasta: 7 }] },
    { nome: 'o link em Desenvolvimento', dentro: [2], alvo: '.px-it[data-px-item="l1"]',
      linhas: ['', CASA, '*' + DEV, DEV + ' / Scripts', WEB, WEB + ' / Front', MUS, MUS + ' / Jazz', MUS + ' / Rock'],
      escolha: WEB + ' / Front', chamada: ['item_mover', { tipo: 'link', id: 1, pasta: 4 }] },
    { nome: 'a pasta Scripts, irmã de Web', dentro: [2], alvo: '.px-bl[data-px-pasta="5"]',
      linhas: ['', CASA, '*' + DEV, WEB, MUS, MUS + ' / Jazz', MUS + ' / Rock'],
      escolha: WEB, chamada: ['pasta_mover', { id: 5, pai: 3 }] },
    { nome: 'a pasta Jazz, irmã de Rock', dentro: [6], alvo: '.px-bl[data-px-pasta="7"]',
      linhas: ['', CASA, DEV, DEV + ' / Scripts', WEB, '*' + MUS, MUS + ' / Rock'],
      escolha: MUS + ' / Rock', chamada: ['pasta_mover', { id: 7, pai: 8 }] },
    { nome: 'a pasta Front, no terceiro nível', dentro: [2, 3], alvo: '.px-bl[data-px-pasta="4"]',
      linhas: ['', CASA, DEV, DEV + ' / Scripts', '*' + WEB, MUS, MUS + ' / Jazz', MUS + ' / Rock'],
      escolha: DEV + ' / Scripts', chamada: ['pasta_mover', { id: 4, pai: 5 }] }
  ];
  for (const caso of ATUAIS) {
    test(`no "Mover para…" a pasta atual fica no lugar, sem poder ser escolhida, com as subpastas sob ela: ${caso.nome}`, () =>
      comPagina(comArvoreDe(ARVORE_SUB, { respostas: { pasta_mover: OK, item_mover: OK } }), async (p) => {
        const { pagina } = p;
        await esperarVista(pagina);
        await modo(pagina, 'blocos');
        for (const id of caso.dentro) await pagina.click('.px-bl[data-px-pasta="' + id + '"]');
        await pagina.click(caso.alvo, { button: 'right' });
        await entrada(pagina, 'm.mover');
        const linhas = await linhasDestino(pagina);
        assert.equal(subpastasSobAsSuas(linhas), 'em ordem');
        assert.deepEqual(linhas.map((l) => (l.inerte ? '*' : '') + l.titulo), caso.linhas);

        const atual = caso.linhas.find((l) => l.startsWith('*')).slice(1);
        const inerte = '.px-dest[title="' + atual + '"]';
        // Dimmed as the page's disabled buttons are, and a pointer over it lights nothing.
        const aparencia = () => pagina.$eval(inerte, (e) => {
          const c = getComputedStyle(e);
          return [c.opacity, c.color, c.backgroundColor];
        });
        const quieta = await aparencia();
        assert.equal(quieta[0], '0.5');
        await pagina.hover(inerte, { force: true });
        assert.deepEqual(await aparencia(), quieta);
        // A click on it does nothing: the box stays, nothing is sent, it takes no focus.
        const r = await pagina.locator(inerte).boundingBox();
        await pagina.mouse.click(r.x + r.width / 2, r.y + r.height / 2);
        assert.ok(await pagina.$('#mn-modal .mn-caixa'));
        assert.deepEqual([chamadasDe(p, 'pasta_mover'), chamadasDe(p, 'item_mover')], [[], []]);
        assert.equal(await pagina.$eval(inerte, (e) => { e.focus(); return document.activeElement === e; }), false);

        // Tab and Shift+Tab walk the choices and pass over it; the arrows never land on it.
        const escolhas = linhas.filter((l) => !l.inerte).map((l) => l.titulo);
        const focada = () => pagina.evaluate(() => {
          const e = document.activeElement;
          return e.classList.contains('px-dest') ? e.title : e.textContent;
        });
        await pagina.focus('.px-dest >> nth=0');
        const idaTab = [await focada()];
        for (let k = 1; k < escolhas.length; k++) { await pagina.keyboard.press('Tab'); idaTab.push(await focada()); }
        assert.deepEqual(idaTab, escolhas);
        await pagina.keyboard.press('Tab');
        assert.equal(await focada(), await T(pagina, 'cancelar'));
        const voltaTab = [];
        for (let k = 0; k < escolhas.length; k++) { await pagina.keyboard.press('Shift+Tab'); voltaTab.push(await focada()); }
        assert.deepEqual(voltaTab, escolhas.slice().reverse());
        for (const vizinha of [linhas.findIndex((l) => l.inerte) - 1, linhas.findIndex((l) => l.inerte) + 1]) {
          for (const seta of ['ArrowDown', 'ArrowUp']) {
            await pagina.focus('.px-dest >> nth=' + vizinha);
            await pagina.keyboard.press(seta);
            assert.notEqual(await focada(), atual, seta + ' de ' + linhas[vizinha].titulo);
          }
        }

        // The folders under it are choices like any other.
        await pagina.click('.px-dest[title="' + caso.escolha + '"]');
        await pagina.locator('.mn-toast').getByText(await T(pagina, 'px.movido', { nome: caso.escolha }), { exact: true }).waitFor();
        assert.deepEqual(chamadasDe(p, caso.chamada[0]), [caso.chamada[1]]);
      }));
  }

  // The note forms list the folders under their whole path names, in the order of those names
  // as texts; only the chooser, which shows each folder by its own name under its parent,
  // orders them name by name.
  test('o formulário de nota segue a ordem dos nomes de caminho inteiros', () =>
    comPagina(comArvoreDe({
      pastas: [{ id: 10, pai: 20, nome: 'Sub' }, { id: 11, pai: 21, nome: 'Sub' }, { id: 20, pai: null, nome: 'A' },
        { id: 21, pai: null, nome: 'A (2)' }],
      itens: [],
      max_niveis: 3
    }), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.nota') + '"');
      assert.deepEqual(await pagina.$$eval('#mn-modal select[name="pasta"] option', (es) => es.map((e) => e.textContent)),
        [await T(pagina, 'sem.pasta'), 'A', 'A (2)', 'A (2) / Sub', 'A / Sub']);
    }));

  test('um pacote carregado duas vezes pelas funções de verdade: cada carga com as suas subpastas', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      const pastas = [];
      for (const nome of ['ferramentas-dev', 'ferramentas-dev (2)']) {
        await pagina.click('.px-acs button >> text=⋯');
        await entrada(pagina, 'm.carregar');
        await pagina.fill('#mn-modal input[name="identificador"]', 'korvane.ferramentas-dev');
        await pagina.keyboard.press('Enter');
        await pagina.waitForSelector('.px-aqui >> text="' + nome + '"');
        pastas.push(Number(await pagina.getAttribute('.px-aqui', 'data-px-pasta')));
        await pagina.click('.px-voltar');
      }
      try {
        await pagina.click('.px-it >> text=Ideias para o fim de semana', { button: 'right' });
        await entrada(pagina, 'm.mover');
        const caminhos = (await destinos(pagina)).map((d) => d[1]);
        assert.equal(emOrdemDeCaminho(caminhos), 'em ordem');
        assert.deepEqual(caminhos.filter((c) => c.startsWith('ferramentas-dev')), [
          'ferramentas-dev', 'ferramentas-dev / Ferramentas', 'ferramentas-dev / Referências',
          'ferramentas-dev (2)', 'ferramentas-dev (2) / Ferramentas', 'ferramentas-dev (2) / Referências'
        ]);
      } finally {
        // The double's account is shared by this file's tests.
        for (const id of pastas) assert.ok('ok' in await p.harness.chamar('pasta_excluir', { id, confirmar: true }));
      }
    }));
});

describe('formulários do caminho de confirmação', () => {
  const confirmacao = (flags = {}) => ({ ok: { caminho: 'direto', saida: { tipo: 'confirmar', pergunta: 'Salvar "A"?\nEm Casa.', perigo: false, forte: false, aviso: false, ...flags } } });
  const ops = (p) => chamadasDe(p, 'manual').map((a) => a.op);

  test('o link: o que cada combinação de pasta manda, a espera, a recusa no formulário e a gravação sem pergunta', () =>
    comPagina(comArvore({ respostas: { manual: () => confirmacao(), confirmar: () => ({ ok: 'Link salvo em Casa.' }) } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await pagina.click('.px-bl[data-px-pasta="1"]');
      await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.link') + '"');
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'f.adicionar'));
      assert.equal(await pagina.inputValue('#mn-modal select[name="pasta"]'), '1');
      assert.deepEqual(await pagina.$$eval('#mn-modal select[name="pasta"] option', (es) => es.map((e) => e.textContent)),
        [await T(pagina, 'sem.pasta'), 'Casa', 'Casa / Quarto', 'Casa / Quarto / Gaveta', 'Escola', 'Escola / Aulas', 'Viagem']);

      // The native side fetches the title first: the form waits with its own text.
      const soltar = p.segurar('manual');
      await pagina.fill('#mn-modal input[name="url"]', 'https://a.example');
      await pagina.fill('#mn-modal input[name="pasta_nova"]', '   ');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-erro.esperando >> text="' + await T(pagina, 'f.buscando.titulo') + '"');
      assert.equal(await pagina.$eval('#mn-modal button[type="submit"]', (b) => b.disabled), true);
      soltar();
      await pagina.waitForSelector('#mn-modal .mn-caixa', { state: 'detached' });
      assert.equal(await pagina.textContent('.mn-toast'), 'Link salvo em Casa.');
      assert.deepEqual(chamadasDe(p, 'manual')[0], { op: { op: 'adicionar_link', url: 'https://a.example', titulo: '', pasta: 1, pasta_nova: '' } });
      assert.equal(chamadasDe(p, 'confirmar').length, 1);

      // A new folder's name wins over the chosen folder; no folder at all sends null.
      for (const [pasta, nova, esperado] of [['1', ' Nova ', { pasta: null, pasta_nova: 'Nova' }], ['', '', { pasta: null, pasta_nova: '' }], ['6', '', { pasta: 6, pasta_nova: '' }]]) {
        await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.link') + '"');
        await pagina.selectOption('#mn-modal select[name="pasta"]', pasta);
        await pagina.fill('#mn-modal input[name="pasta_nova"]', nova);
        await pagina.click('#mn-modal button[type="submit"]');
        await pagina.waitForSelector('#mn-modal .mn-caixa', { state: 'detached' });
        assert.deepEqual(chamadasDe(p, 'manual').at(-1).op, { op: 'adicionar_link', url: '', titulo: '', ...esperado });
      }

      // A refusal stays in the form with what was typed.
      p.responder('manual', () => ({ ok: { caminho: 'direto', saida: { tipo: 'mensagem', texto: 'Esse endereço não parece um site (só http e https).' } } }));
      await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.link') + '"');
      await pagina.fill('#mn-modal input[name="url"]', 'ftp://x');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-erro >> text=Esse endereço não parece um site (só http e https).');
      assert.equal(await pagina.inputValue('#mn-modal input[name="url"]'), 'ftp://x');
      assert.equal(chamadasDe(p, 'confirmar').length, 4);
    }));

  test('as perguntas: aviso, perigo com o foco em Cancelar, a confirmação forte em dois cliques, Esc cancelando', () =>
    comPagina(comArvore({ respostas: { manual: () => confirmacao({ aviso: true }), confirmar: () => ({ ok: 'Salvo.' }), cancelar: OK } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const novo = async () => {
        await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.link') + '"');
        await pagina.fill('#mn-modal input[name="url"]', 'https://a.example');
        await pagina.keyboard.press('Enter');
        await pagina.waitForSelector('#mn-modal .mn-pergunta');
      };
      // A link saved before: a warning, asked with "save anyway", the focus on yes.
      await novo();
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'p.atencao'));
      assert.equal(await pagina.textContent('#mn-modal .mn-pergunta'), 'Salvar "A"?\nEm Casa.');
      assert.equal(await pagina.evaluate(() => document.activeElement.textContent), await T(pagina, 'p.salvar.assim'));
      assert.equal(await pagina.$('#mn-modal input'), null, 'o formulário fechou');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('.mn-toast >> text=Salvo.');
      assert.equal(chamadasDe(p, 'confirmar').length, 1);

      // A yes-label from the table, and one outside it shown as sent.
      for (const [sim, texto] of [['Criar pacote', await T(pagina, 'pk.criar')], ['Mandar', 'Mandar']]) {
        p.responder('manual', () => confirmacao({ aviso: true, sim }));
        await novo();
        assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'p.confirmar'));
        assert.equal(await pagina.textContent('#mn-modal .mn-bt-cheio'), texto);
        await pagina.keyboard.press('Escape');
      }
      assert.equal(chamadasDe(p, 'cancelar').length, 2);

      // Danger with the strong mark: Enter right away cancels; the first yes only arms.
      p.responder('manual', () => confirmacao({ perigo: true, forte: true }));
      await novo();
      assert.ok(await pagina.$('#mn-modal .mn-caixa.perigo'));
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'p.excluir'));
      await pagina.keyboard.press('Enter');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
      assert.equal(chamadasDe(p, 'cancelar').length, 3);
      await novo();
      await pagina.click('#mn-modal .mn-bt-perigo');
      assert.equal(await pagina.textContent('#mn-modal .mn-bt-perigo'), await T(pagina, 'p.certeza'));
      assert.equal(chamadasDe(p, 'confirmar').length, 1);
      await pagina.keyboard.press('Escape');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
      assert.equal(chamadasDe(p, 'cancelar').length, 4);
      await novo();
      await pagina.click('#mn-modal .mn-bt-perigo');
      await pagina.click('#mn-modal .mn-bt-perigo');
      await pagina.waitForSelector('.mn-toast >> text=Salvo.');
      assert.equal(chamadasDe(p, 'confirmar').length, 2);
    }));

  test('o editor de nota guarda a pasta da nota e não perde o texto quando salvar falha', () =>
    comPagina(comArvore({
      respostas: {
        abrir_nota: () => ({ ok: { caminho: 'direto', saida: { tipo: 'nota', titulo: 'Diário', conteudo: 'x'.repeat(100000), link: '', pasta: { id: 99, nome: 'Arquivo morto' } } } }),
        manual: () => confirmacao(),
        confirmar: () => ({ erro: 'A nota mudou no site desde que você abriu. Abra de novo para não perder nada.' })
      }
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await pagina.click('.px-bl[data-px-pasta="4"]');
      await pagina.click('.px-it[data-px-item="n2"]', { button: 'right' });
      await entrada(pagina, 'm.editar');
      await pagina.waitForSelector('#mn-modal .mn-caixa.larga textarea');
      // The note's folder is not in the last tree read: it stays the choice.
      assert.equal(await pagina.inputValue('#mn-modal select[name="pasta"]'), '99');
      assert.equal(await pagina.evaluate(() => document.activeElement.tagName + ':' + document.activeElement.selectionStart), 'TEXTAREA:100000');
      await pagina.keyboard.type(' fim');
      await pagina.keyboard.press('Control+Enter');
      await pagina.waitForSelector('#mn-modal .mn-erro >> text=A nota mudou no site');
      assert.deepEqual(chamadasDe(p, 'manual')[0].op, {
        op: 'editar_nota', id: 2, titulo: 'Diário', original: 'x'.repeat(100000), conteudo: 'x'.repeat(100000) + ' fim', pasta: 99, pasta_nova: ''
      });
      assert.equal(await pagina.inputValue('#mn-modal textarea'), 'x'.repeat(100000) + ' fim');

      // The same after a question replaced the editor: it comes back with the text.
      p.responder('manual', () => confirmacao({ aviso: true }));
      await pagina.click('#mn-modal button[type="submit"]');
      await pagina.waitForSelector('#mn-modal .mn-pergunta');
      await pagina.click('#mn-modal .mn-bt-cheio');
      await pagina.waitForSelector('#mn-modal textarea');
      assert.equal(await pagina.inputValue('#mn-modal textarea'), 'x'.repeat(100000) + ' fim');
      assert.match(await pagina.textContent('#mn-modal .mn-erro'), /A nota mudou no site/);
      await pagina.keyboard.press('Escape');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
    }));

  test('o visualizador da nota leva ao editor com o conteúdo lido e a apagar a nota', () =>
    comPagina(comArvore({
      respostas: {
        abrir_nota: () => ({ ok: { caminho: 'direto', saida: { tipo: 'nota', titulo: 'Diário', conteudo: 'lido', link: 'https://korvaneapp.com/notas/2', pasta: { id: 4, nome: 'Escola' } } } }),
        manual: () => confirmacao(),
        confirmar: () => ({ ok: 'Nota salva.' }),
        item_excluir: OK
      }
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await pagina.click('.px-bl[data-px-pasta="4"]');
      await pagina.click('.px-it[data-px-item="n2"]');
      await pagina.waitForSelector('#mn-modal .mn-nota-corpo');
      assert.deepEqual(await pagina.$$eval('#mn-modal .mn-botoes button', (es) => es.map((e) => e.textContent)),
        [await T(pagina, 'site'), await T(pagina, 'excluir'), await T(pagina, 'editar')]);
      await botaoCaixa(pagina, 'editar');
      await pagina.fill('#mn-modal textarea', 'novo');
      await pagina.click('#mn-modal button[type="submit"]');
      await pagina.waitForSelector('.mn-toast >> text=Nota salva.');
      assert.deepEqual(chamadasDe(p, 'manual')[0].op, { op: 'editar_nota', id: 2, titulo: 'Diário', original: 'lido', conteudo: 'novo', pasta: 4, pasta_nova: '' });

      await pagina.click('.px-it[data-px-item="n2"]');
      await pagina.waitForSelector('#mn-modal .mn-nota-corpo');
      await botaoCaixa(pagina, 'excluir');
      assert.equal(await pagina.textContent('#mn-modal .mn-pergunta'),
        await T(pagina, 'px.apagar.conf', { tipo: await T(pagina, 'px.a.nota'), nome: 'Diário' }));
      await botaoCaixa(pagina, 'p.excluir');
      await pagina.waitForSelector('.mn-toast >> text="' + await T(pagina, 'px.apagado') + '"');
      assert.deepEqual(chamadasDe(p, 'item_excluir'), [{ tipo: 'nota', id: 2 }]);
    }));

  test('a nota nova manda pasta e pasta nova como estão', () =>
    comPagina(comArvore({ respostas: { manual: () => confirmacao(), confirmar: () => ({ ok: 'Nota criada.' }) } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'arvore');
      await pagina.click('.px-ar-p[data-px-pasta="4"] .px-nm', { button: 'right' });
      await entrada(pagina, 'm.nota');
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'nova.nota'));
      await pagina.fill('#mn-modal input[name="pasta_nova"]', ' Nova ');
      await pagina.fill('#mn-modal textarea', 'comprar pão');
      await pagina.click('#mn-modal button[type="submit"]');
      await pagina.waitForSelector('.mn-toast >> text=Nota criada.');
      assert.deepEqual(chamadasDe(p, 'manual')[0].op, { op: 'criar_nota', titulo: '', texto: 'comprar pão', pasta: 4, pasta_nova: ' Nova ' });
    }));
});

describe('enviar arquivo', () => {
  test('10 MB exatos vão com nome e pasta nos cabeçalhos; um byte a mais fica na página', () =>
    comPagina(comArvore({ respostas: { enviar_pdf_nota: OK } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await pagina.click('.px-bl[data-px-pasta="6"]');
      // The file goes in by its path: a 10 MB buffer handed to the chooser crosses the driver's
      // pipe as text and can outlast the action's time limit on a busy machine.
      const arquivo = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-envio-')), 'ata final ç.pdf');
      const enviar = async (tamanho) => {
        fs.writeFileSync(arquivo, Buffer.alloc(tamanho, 0x25));
        const escolha = pagina.waitForEvent('filechooser');
        await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.arquivo') + '"');
        const chooser = await escolha;
        assert.equal(await chooser.element().getAttribute('accept'), 'application/pdf,.pdf,image/jpeg,image/png,image/webp,image/gif');
        await chooser.setFiles(arquivo);
      };
      await enviar(10485760 + 1);
      await pagina.waitForSelector('.mn-toast.erro >> text="' + await T(pagina, 'pdf.grande') + '"');
      assert.deepEqual(chamadasDe(p, 'enviar_pdf_nota'), []);
      assert.equal(await pagina.$('input[type="file"]'), null, 'o seletor saiu da página');
      await enviar(10485760);
      await pagina.locator('.mn-toast').getByText(await T(pagina, 'pdf.enviado', { nome: 'ata final ç.pdf' }), { exact: true }).waitFor();
      const [args] = chamadasDe(p, 'enviar_pdf_nota');
      assert.deepEqual(args.headers, { 'x-nome': 'ata%20final%20%C3%A7.pdf', 'x-pasta': '6' });
      assert.equal(Buffer.from(args.bytes_base64, 'base64').length, 10485760);
      fs.rmSync(path.dirname(arquivo), { recursive: true });
    }));

  test('um PDF pequeno chega ao serviço pelo comando de verdade, sem pasta, pelo "+ arquivo" do topo', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const escolha = pagina.waitForEvent('filechooser');
      await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.arquivo') + '"');
      await (await escolha).setFiles({ name: 'recibo.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n%%EOF\n') });
      await pagina.waitForSelector('[data-px-item] >> text=recibo.pdf');
      assert.deepEqual(chamadasDe(p, 'enviar_pdf_nota')[0].headers, { 'x-nome': 'recibo.pdf', 'x-pasta': '' });
    }));

  test('um arquivo que não dá para ler: o aviso é da página, não do navegador, e nada vai; o próximo vai', () =>
    comPagina(comArvore({ respostas: { enviar_pdf_nota: OK } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const escolher = async () => {
        const escolha = pagina.waitForEvent('filechooser');
        await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.arquivo') + '"');
        await (await escolha).setFiles({ name: 'pct%41 x.pdf', mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4\n%%EOF\n') });
      };
      // As WebKitGTK fails the read of a file that is not where its path says.
      await pagina.evaluate(() => {
        window.lerDeVerdade = Blob.prototype.arrayBuffer;
        Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException('The object can not be found here.', 'NotFoundError'));
      });
      await escolher();
      await pagina.waitForSelector('.mn-toast.erro >> text="' + await T(pagina, 'pdf.ilegivel') + '"');
      assert.deepEqual(chamadasDe(p, 'enviar_pdf_nota'), []);
      await pagina.evaluate(() => { Blob.prototype.arrayBuffer = window.lerDeVerdade; });
      await escolher();
      await pagina.locator('.mn-toast').getByText(await T(pagina, 'pdf.enviado', { nome: 'pct%41 x.pdf' }), { exact: true }).waitFor();
      assert.deepEqual(chamadasDe(p, 'enviar_pdf_nota')[0].headers, { 'x-nome': 'pct%2541%20x.pdf', 'x-pasta': '' });
    }));
});

describe('pacotes', () => {
  const PACOTES = [
    { identificador: 'eu.links', descricao: 'Meus links', links: 2, notas: 0, arquivos: 0, sistema: false },
    { identificador: 'korvane.inicio', descricao: null, links: 3, sistema: true }
  ];
  const comPacotes = (respostas = {}) => comArvore({
    respostas: {
      pacotes: () => ({ ok: PACOTES }),
      pacote: (a) => ({ ok: { identificador: a.identificador, descricao: null, favoritos: [{ titulo: 'A', url: 'https://a.example/' }] } }),
      ...respostas
    }
  });

  test('criar de uma pasta com notas pergunta antes de deixar público; criar de tudo mostra o código', () =>
    comPagina(comPacotes({
      pacote_criar: (a) => (a.nome === 'ruim'
        ? { erro: 'O nome do pacote usa só letras, números, - e _.' }
        : { ok: { identificador: 'eu.' + a.nome, codigo: a.codigo ? 'abcd-1234' : '', resumo: { pastas: 2, links: 0, notas: 1, arquivos: 0 } } })
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      const abrirForm = async () => {
        await pagina.click('.px-bl[data-px-pasta="4"]', { button: 'right' });
        await entrada(pagina, 'm.pacote');
        assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), await T(pagina, 'pk.novo'));
      };
      await abrirForm();
      // Escola holds a note: a code is the first choice.
      assert.equal(await pagina.inputValue('#mn-modal select[name="codigo"]'), 'sim');
      await pagina.fill('#mn-modal input[name="nome"]', 'ruim');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-erro >> text=O nome do pacote usa só letras, números, - e _.');

      await pagina.fill('#mn-modal input[name="nome"]', 'escola');
      await pagina.selectOption('#mn-modal select[name="codigo"]', 'nao');
      await pagina.click('#mn-modal button[type="submit"]');
      await pagina.waitForSelector('#mn-modal .mn-pergunta >> text="' + await T(pagina, 'px.publico.conf') + '"');
      assert.equal(await pagina.$('#mn-modal .mn-caixa.perigo'), null);
      assert.equal(await pagina.evaluate(() => document.activeElement.textContent), await T(pagina, 'pk.criar'));
      await botaoCaixa(pagina, 'cancelar');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
      assert.equal(chamadasDe(p, 'pacote_criar').length, 1);

      await abrirForm();
      await pagina.fill('#mn-modal input[name="nome"]', 'escola');
      await pagina.selectOption('#mn-modal select[name="codigo"]', 'nao');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-pergunta');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-caixa-t >> text="' + await T(pagina, 'px.pacote.criado') + '"');
      assert.deepEqual(chamadasDe(p, 'pacote_criar').at(-1), { nome: 'escola', descricao: '', pasta: 4, codigo: false, publico: true });
      assert.deepEqual(await pagina.$$eval('#mn-modal .mn-caixa > p', (es) => es.map((e) => e.textContent)), [
        '2 pastas · 0 links · 1 notas · 0 arquivos', 'Identificador para carregar: eu.escola', await T(pagina, 'px.sem.codigo.dica')]);
      await pagina.keyboard.press('Enter');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);

      // Everything, from the bundles tab's action bar, with a code.
      await pagina.click('[data-aba="pacotes"]');
      await pagina.waitForSelector('.mn-pasta');
      await pagina.click('#mn-novo');
      assert.equal(await pagina.inputValue('#mn-modal select[name="codigo"]'), 'sim');
      await pagina.fill('#mn-modal input[name="nome"]', 'tudo');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal code >> text=abcd-1234');
      assert.deepEqual(chamadasDe(p, 'pacote_criar').at(-1), { nome: 'tudo', descricao: '', pasta: null, codigo: true, publico: false });
      await botaoCaixa(pagina, 'px.copiar.codigo');
      await pagina.waitForSelector('.mn-toast >> text="' + await T(pagina, 'px.codigo.copiado') + '"');
      assert.deepEqual(chamadasDe(p, 'copiar').at(-1), { texto: 'abcd-1234' });
    }));

  test('carregar pelo identificador abre a pasta nova; a recusa fica no formulário', () =>
    comPagina(comPacotes({
      pacote_carregar: (a) => (a.identificador.includes('.')
        ? { ok: { pasta_id: 6, pasta: 'Viagem' } }
        : { erro: 'O identificador é apelido.nome (ex.: exemplo_abc.ferramentas).' })
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('[data-aba="pacotes"]');
      await pagina.waitForSelector('.mn-ver-pacote');
      await pagina.fill('.mn-ver-pacote input', ' semponto ');
      await pagina.click('.mn-ver-pacote .px-btn');
      assert.equal(await pagina.inputValue('#mn-modal input[name="identificador"]'), 'semponto');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-erro >> text=O identificador é apelido.nome');
      await pagina.fill('#mn-modal input[name="identificador"]', 'ana.viagem');
      await pagina.fill('#mn-modal input[name="codigo"]', 'abcd-1234');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('.px-aqui >> text=Viagem');
      assert.deepEqual(chamadasDe(p, 'pacote_carregar').at(-1), { identificador: 'ana.viagem', codigo: 'abcd-1234' });
      assert.equal(await pagina.textContent('.mn-toast'), await T(pagina, 'px.carregado.em', { nome: 'Viagem' }));
      assert.equal(await pagina.getAttribute('[data-aba="pastas"]', 'class'), 'cab-aba ativa');

      // An open card has its own load button.
      await pagina.click('[data-aba="pacotes"]');
      await pagina.click('[data-chave="pk:eu.links"]');
      await pagina.click('[data-chave="pka:eu.links"]');
      assert.equal(await pagina.inputValue('#mn-modal input[name="identificador"]'), 'eu.links');
    }));

  test('excluir um pacote próprio pede dois cliques; os do sistema não têm o botão', () =>
    comPagina(comPacotes({
      manual: () => ({ ok: { caminho: 'direto', saida: { tipo: 'confirmar', pergunta: 'Excluir o pacote eu.links?', perigo: true, forte: true, aviso: false } } }),
      confirmar: () => ({ ok: 'Pacote excluído.' })
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('[data-aba="pacotes"]');
      await pagina.waitForSelector('.mn-pasta');
      assert.equal(await pagina.$('.mn-ic'), null);
      await pagina.click('#mn-gerenciar');
      assert.equal(await pagina.$$eval('.mn-ic.perigo', (es) => es.length), 1);
      await pagina.click('.mn-ic.perigo');
      await pagina.waitForSelector('#mn-modal .mn-pergunta >> text=Excluir o pacote eu.links?');
      assert.deepEqual(chamadasDe(p, 'manual')[0].op, { op: 'excluir_pacote', identificador: 'eu.links' });
      await pagina.click('#mn-modal .mn-bt-perigo');
      await pagina.click('#mn-modal .mn-bt-perigo');
      await pagina.waitForSelector('.mn-toast >> text=Pacote excluído.');

      // A refusal without a form is a notice.
      p.responder('manual', () => ({ ok: { caminho: 'direto', saida: { tipo: 'mensagem', texto: 'Esse pacote não é seu.' } } }));
      await pagina.click('.mn-ic.perigo');
      await pagina.waitForSelector('.mn-toast.erro >> text=Esse pacote não é seu.');
    }));
});

// A bundle load that the service cut at the account's limit of 500 bookmarks: the notice says
// how many links came of how many, and the new folder still opens.
describe('pacote cortado no limite de favoritos', () => {
  // One bookmark short of the limit, and someone else's bundle of three links.
  const comPaginaCheia = prepararAmbiente({
    semente: {
      favoritos: Array.from({ length: 499 }, (_, i) => ({ titulo: 'Favorito ' + i, url: 'https://f' + i + '.example/' })),
      pacotes: [{ identificador: 'ana.tres', favoritos: [1, 2, 3].map((n) => ({ titulo: 'Link ' + n, url: 'https://tres.example/' + n })) }]
    }
  });

  async function carregar(pagina, identificador) {
    await pagina.click('.px-acs button >> text=⋯');
    await entrada(pagina, 'm.carregar');
    await pagina.fill('#mn-modal input[name="identificador"]', identificador);
    await pagina.keyboard.press('Enter');
    await pagina.waitForSelector('#mn-modal .mn-caixa', { state: 'detached' });
  }

  test('o aviso diz quantos links vieram, em português e em inglês, e a pasta nova abre', () =>
    comPaginaCheia(conectado(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      await carregar(pagina, 'ana.tres');
      await pagina.waitForSelector('.px-aqui >> text="tres"');
      assert.equal(await pagina.textContent('.mn-toast'), 'Carregado em "tres": 1 de 3 links (parou no limite de 500 favoritos)');
      assert.deepEqual(await pagina.$$eval('.px-it .px-nm', (es) => es.map((e) => e.textContent)), ['Link 1']);

      // Now at the limit: nothing more comes, in English.
      await pagina.click('[data-idioma="en"]');
      await pagina.click('.px-voltar');
      await carregar(pagina, 'ana.tres');
      await pagina.waitForSelector('.px-aqui >> text="tres (2)"');
      assert.equal(await pagina.textContent('.mn-toast'), 'Loaded into "tres (2)": 0 of 3 links (stopped at the limit of 500 bookmarks)');
      assert.deepEqual(await pagina.$$eval('.px-it .px-nm', (es) => es.map((e) => e.textContent)), []);
    }));

  // Answers given in place of the command layer: a whole load keeps the plain notice; counts
  // that are not numbers leave their places empty, as a folder name that is not a text does.
  const CARGAS = [
    [{ pasta_id: 6, pasta: 'Viagem', adicionados: 3, no_pacote: 3, limite_atingido: false }, 'Carregado em "Viagem"'],
    [{ pasta_id: 6, pasta: 'Viagem', adicionados: { n: 1 }, limite_atingido: true },
      'Carregado em "Viagem":  de  links (parou no limite de 500 favoritos)']
  ];
  test('a resposta da carga: inteira, o aviso de sempre; números que não são números ficam de fora', () =>
    comPagina(comArvore(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      for (const [resposta, aviso] of CARGAS) {
        p.responder('pacote_carregar', () => ({ ok: resposta }));
        await carregar(pagina, 'ana.viagem');
        await pagina.waitForSelector('.px-aqui >> text="Viagem"');
        assert.equal(await pagina.textContent('.mn-toast'), aviso);
        await pagina.click('.px-voltar');
      }
    }));
});

describe('capturas', () => {
  test('cada formulário e menu nas duas paletas, em build/capturas', () =>
    comPagina(comArvore({
      respostas: {
        abrir_nota: () => ({ ok: { caminho: 'direto', saida: { tipo: 'nota', titulo: 'Diário', conteudo: 'Hoje choveu.\n\n- pão\n- café', link: '', pasta: { id: 4, nome: 'Escola' } } } }),
        manual: () => ({ ok: { caminho: 'direto', saida: { tipo: 'confirmar', pergunta: 'Esse link já está salvo em Casa.\nSalvar de novo?', perigo: false, forte: false, aviso: true } } }),
        pacote_criar: () => ({ ok: { identificador: 'eu.escola', codigo: 'abcd-1234', resumo: { pastas: 2, links: 0, notas: 1, arquivos: 0 } } }),
        pacotes: () => ({ ok: [{ identificador: 'eu.links', descricao: 'Meus links', links: 2, sistema: false }] }),
        pasta_excluir: () => ({ erro: 'CONFIRMAR:A pasta "Casa" não está vazia: tem 0 links, 0 notas, 0 arquivos e 1 subpasta. Para excluir tudo junto, envie confirmar=true.' }),
        cancelar: OK
      }
    }), async ({ pagina }) => {
      const pasta = path.join(BUILD, 'capturas');
      fs.mkdirSync(pasta, { recursive: true });
      await esperarVista(pagina);
      await modo(pagina, 'blocos');
      let n = 0;
      for (const visual of ['matrix', 'claro']) {
        await pagina.click('[data-visual-set="' + visual + '"]');
        const foto = async (nome) => { n++; await pagina.screenshot({ path: path.join(pasta, 'escrita-' + nome + '-' + visual + '.png') }); };
        const fechar = () => pagina.keyboard.press('Escape');
        await pagina.click('.px-bl[data-px-pasta="1"]', { button: 'right' });
        await foto('menu-pasta');
        await fechar();
        await pagina.click('.px-it[data-px-item="l1"] .px-mais');
        await foto('menu-item');
        await fechar();
        await pagina.click('.px-acs button >> text=⋯');
        await foto('menu-fundo');
        await fechar();
        for (const [nome, botao] of [['pasta-nova', 'b.pasta'], ['link', 'b.link'], ['nota-nova', 'b.nota']]) {
          await pagina.click('.px-acs button >> text="' + await T(pagina, botao) + '"');
          await foto(nome);
          await fechar();
        }
        await pagina.click('.px-bl[data-px-pasta="1"] .px-mais');
        await entrada(pagina, 'm.renomear');
        await foto('renomear');
        await fechar();
        await pagina.click('.px-it[data-px-item="l1"] .px-mais');
        await entrada(pagina, 'm.mover');
        await foto('mover');
        await fechar();
        await pagina.click('.px-it[data-px-item="l1"] .px-mais');
        await entrada(pagina, 'm.editar');
        await foto('editar-link');
        await fechar();
        await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.link') + '"');
        await pagina.keyboard.press('Enter');
        await pagina.waitForSelector('#mn-modal .mn-pergunta');
        await foto('pergunta-aviso');
        await fechar();
        await pagina.click('.px-bl[data-px-pasta="1"]', { button: 'right' });
        await entrada(pagina, 'm.excluir');
        await foto('excluir-pasta');
        await botaoCaixa(pagina, 'p.excluir');
        await pagina.waitForSelector('#mn-modal .mn-bt-perigo >> text="' + await T(pagina, 'p.certeza') + '"');
        await foto('excluir-pasta-segunda');
        await fechar();
        await pagina.click('.px-bl[data-px-pasta="4"]');
        await pagina.click('.px-it[data-px-item="n2"] .px-mais');
        await entrada(pagina, 'm.editar');
        await pagina.waitForSelector('#mn-modal textarea');
        await foto('editar-nota');
        await fechar();
        await pagina.click('.px-bl >> nth=0', { button: 'right' });
        await entrada(pagina, 'm.pacote');
        await foto('pacote-novo');
        await pagina.keyboard.press('Enter');
        await pagina.waitForSelector('#mn-modal code');
        await foto('pacote-criado');
        await fechar();
        await pagina.click('.px-voltar');
        await pagina.click('.px-acs button >> text=⋯');
        await entrada(pagina, 'm.carregar');
        await foto('pacote-carregar');
        await fechar();
        await pagina.click('[data-aba="pacotes"]');
        await pagina.waitForSelector('.mn-pasta');
        await pagina.click('#mn-gerenciar');
        await foto('pacotes-gerenciar');
        await pagina.click('#mn-gerenciar');
        await pagina.click('[data-aba="pastas"]');
      }
      assert.equal(n, 34);
    }));
});
