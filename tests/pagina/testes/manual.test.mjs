// The manual view against the command layer and the service double: the folder tab in both
// layouts, search, opening each kind of item, the note viewer's Markdown, the keyboard, the
// bundles tab, the account and reload races, and screenshots. Trees that the double cannot send
// (cycles, sizes, dates) are answered by the test in place of the `arvore` command.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { RAIZ } from '../hospedeiro.mjs';
import {
  comArvore, conectado, esperarAte, esperarTela, esperarVista, focoChave, prepararAmbiente
} from './comum.mjs';

const comPagina = prepararAmbiente();
const BUILD = process.env.KORVANE_BUILD || path.join(RAIZ, 'build');

// A small account: folders out of name order, one empty, one holding only an empty folder,
// items of every kind, items outside all folders, and a quota.
const ARVORE = {
  pastas: [
    { id: 1, pai: null, nome: 'Pasta 10' },
    { id: 2, pai: null, nome: 'pasta 2' },
    { id: 3, pai: null, nome: 'Ábaco' },
    { id: 4, pai: 1, nome: 'Sub C' },
    { id: 5, pai: 1, nome: 'Sub A' },
    { id: 6, pai: 1, nome: 'Sub B' },
    { id: 7, pai: 2, nome: 'Vazia' },
    { id: 8, pai: 4, nome: 'Funda' }
  ],
  itens: [
    { id: 'n21', t: 'nota', nome: 'Abelha', pasta: 1, d: '2026-11-13T10:00:00Z' },
    { id: 'l12', t: 'link', nome: 'Zebra', url: 'https://www.zebra.example/listras', pasta: 1 },
    { id: 'a31', t: 'pdf', nome: 'manual.pdf', pasta: 1, tam: 1572864, d: '2026-01-02' },
    { id: 'a32', t: 'img', nome: 'foto.png', pasta: 8, tam: 1536 },
    { id: 'l13', t: 'link', nome: 'Arquivo antigo', url: 'ftp://velho.example/a', pasta: null },
    { id: 'l14', t: 'link', nome: 'João Silva', url: 'https://joao.example/', pasta: 5 },
    { id: 'a33', t: 'pdf', nome: 'grande.pdf', pasta: null, tam: 10485760, d: '2026-02-03' },
    { id: 'a34', t: 'img', nome: 'vazio.gif', pasta: null, tam: 0 }
  ],
  uso: 12060160,
  limite: 104857600,
  max_niveis: 4
};

function textos(pagina, seletor) {
  return pagina.$$eval(seletor, (es) => es.map((e) => e.textContent));
}

async function modo(pagina, nome) {
  await pagina.click('[data-modo-set="' + nome + '"]');
}

describe('Markdown das notas', () => {
  // Each case: the note text and the blocks it gives, written as tags with their content.
  const CASOS = [
    ['## Título', '<h3>Título</h3>'],
    ['### Menor', '<h4>Menor</h4>'],
    ['#Colado', '<p>#Colado</p>'],
    ['####### sete', '<p>####### sete</p>'],
    ['- [x] feita\n- [ ] aberta', '<ul><li.tarefa feita>☑ feita</li><li.tarefa>☐ aberta</li></ul>'],
    ['- [x]', '<ul><li>[x]</li></ul>'],
    ['1. um\n2) dois\n- três\n  - quatro', '<ol><li>um</li><li>dois</li></ol><ul><li>três</li><li>quatro</li></ul>'],
    ['linha um\nlinha dois', '<p>linha um<br>linha dois</p>'],
    ['um\n\ndois', '<p>um</p><p>dois</p>'],
    ['```js\na *b*\n\n<i>c</i>\n```\ndepois', '<pre>a *b*\n\n<i>c</i>\n</pre><p>depois</p>'],
    ['```\naberto\n\nsem fim', '<pre>aberto\n\nsem fim\n</pre>'],
    ['> um\n> dois', '<blockquote>um</blockquote><blockquote>dois</blockquote>'],
    ['| a | b |\n|---|---|\n| 1 | 2 |', '<pre>| a | b |\n|---|---|\n| 1 | 2 |\n</pre>'],
    ['**negrito `cod`**', '<p><strong>negrito <code>cod</code></strong></p>'],
    ['*itálico `cod`*', '<p><em>itálico `cod`</em></p>'],
    ['a_b_c', '<p>a<em>b</em>c</p>'],
    ['**sem par e ` solto', '<p>**sem par e ` solto</p>'],
    ['<img src=x onerror=alert(1)><b>oi</b>', '<p><img src=x onerror=alert(1)><b>oi</b></p>'],
    ['[site](HTTPS://exemplo.org/x) e [](http://vazio.example/)',
      '<p><a href=# title=HTTPS://exemplo.org/x>site</a> e <a href=# title=http://vazio.example/>http://vazio.example/</a></p>'],
    ['[mal](javascript:alert(1)) ![img](https://img.example/a.png)',
      '<p><a title=javascript:alert(1>mal</a>) <a href=# title=https://img.example/a.png>img</a></p>']
  ];

  test('blocos e trechos, com texto hostil mantido como texto', () =>
    comPagina(conectado(), async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      const obtidos = await pagina.evaluate((casos) => {
        function serial(no) {
          if (no.nodeType === Node.TEXT_NODE) return no.textContent;
          const tag = no.tagName.toLowerCase();
          let abre = '<' + tag + (no.className ? '.' + no.className : '');
          if (no.hasAttribute('href')) abre += ' href=' + no.getAttribute('href');
          if (no.hasAttribute('title')) abre += ' title=' + no.getAttribute('title');
          if (tag === 'br') return '<br>';
          return abre + '>' + Array.from(no.childNodes).map(serial).join('') + '</' + tag + '>';
        }
        return casos.map(([texto]) => markdown(texto).map(serial).join(''));
      }, CASOS);
      assert.deepEqual(obtidos, CASOS.map((c) => c[1]));
    }));

  test('um link http abre pelo programa e a janela fica; outro esquema não faz nada', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await esperarTela(pagina, 'principal');
      await pagina.evaluate(() => {
        const div = document.createElement('div');
        div.id = 'teste-md';
        div.append(...markdown('[bom](https://bom.example/) [mau](javascript:alert(1))'));
        document.querySelector('#tela-principal header').append(div);
      });
      await pagina.click('#teste-md a >> nth=1');
      await pagina.click('#teste-md a >> nth=0');
      await esperarAte(() => p.chamadas.some((c) => c.comando === 'abrir'));
      assert.deepEqual(p.chamadas.filter((c) => c.comando === 'abrir' || c.comando === 'esconder'),
        [{ comando: 'abrir', args: { url: 'https://bom.example/' } }]);
      assert.equal(new URL(pagina.url()).pathname, '/index.html');
    }));
});

describe('aba de pastas em blocos', () => {
  test('nomes iguais para a ordem ficam na ordem da resposta, também passando de dez', () =>
    comPagina(comArvore({
      pastas: Array.from({ length: 12 }, (_, i) => ({ id: 100 + i, pai: null, nome: i % 2 ? 'Igual' : 'igual' })),
      itens: []
    }), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.waitForFunction(() => document.querySelectorAll('.px-bl').length === 12);
      const ids = await pagina.$$eval('.px-bl', (es) => es.map((e) => Number(e.getAttribute('data-px-pasta'))));
      assert.deepEqual(ids, Array.from({ length: 12 }, (_, i) => 100 + i));
    }));

  test('ordem, contagens, etiquetas, tamanhos e datas nas duas línguas', () =>
    comPagina(comArvore(ARVORE), async ({ pagina }) => {
      await esperarVista(pagina);
      assert.deepEqual(await textos(pagina, '.px-cab'), ['Pastas8 pastas · 8 itens']);
      assert.deepEqual(await textos(pagina, '.px-bl .px-nm'), ['Ábaco', 'pasta 2', 'Pasta 10']);
      assert.deepEqual(await textos(pagina, '.px-bl .px-qt'), ['0', '0', '5']);
      assert.deepEqual(await textos(pagina, '.px-bl .px-subs'), ['Vazia', 'Sub ASub B+1']);
      assert.deepEqual(await textos(pagina, '.px-bl .px-chs'), ['vazia', 'vazia', '2 links1 nota1 PDF1 imagem']);
      assert.deepEqual(await textos(pagina, '.px-rot'), [await pagina.evaluate(() => t('sem.pasta'))]);
      assert.deepEqual(await textos(pagina, '.px-itens .px-nm'), ['Arquivo antigo', 'grande.pdf', 'vazio.gif']);
      assert.deepEqual(await textos(pagina, '.px-itens .px-mt'), ['velho.example', '10 MB · 03/02/2026', '1 KB']);
      assert.deepEqual(await textos(pagina, '.px-itens .px-th'), ['V', 'PDF', '']);
      assert.deepEqual(await textos(pagina, '.px-uso'), ['PDFs e imagens: 11,5 MB de 100 MB']);

      await pagina.click('.px-bl >> text=Pasta 10');
      assert.deepEqual(await textos(pagina, '.px-itens .px-nm'), ['Zebra', 'Abelha', 'manual.pdf']);
      assert.deepEqual(await textos(pagina, '.px-itens .px-mt'), ['zebra.example', '13/11/2026', '1,5 MB · 02/01/2026']);

      await pagina.click('[data-idioma="en"]');
      assert.deepEqual(await textos(pagina, '.px-itens .px-mt'), ['zebra.example', '11/13/2026', '1.5 MB · 01/02/2026']);
      assert.deepEqual(await textos(pagina, '.px-cab .px-meta'), ['5 items']);
      assert.deepEqual(await textos(pagina, '.px-bl .px-chs'), ['1 link', 'empty', '1 image']);
      await pagina.click('.px-tr');
      assert.deepEqual(await textos(pagina, '.px-cab'), ['Folders8 folders · 8 items']);
      assert.deepEqual(await textos(pagina, '.px-uso'), ['PDFs and images: 11.5 MB of 100 MB']);
    }));

  test('caminho, voltar e a pasta aberta que sumiu no site', () =>
    comPagina(comArvore(ARVORE), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('.px-bl >> text=Pasta 10');
      await pagina.click('.px-bl >> text=Sub C');
      await pagina.click('.px-bl >> text=Funda');
      assert.deepEqual(await textos(pagina, '.px-trilha > *'), ['Pastas', '/', 'Pasta 10', '/', 'Sub C', '/', 'Funda']);
      assert.deepEqual(await textos(pagina, '.px-cab .px-meta'), ['1 item']);
      await pagina.click('.px-voltar');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Sub C']);
      await pagina.click('.px-tr >> text=Pasta 10');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Pasta 10']);
      await pagina.click('.px-bl >> text=Sub C');
      await pagina.click('.px-bl >> text=Funda');

      // Funda and Sub C are deleted on the site: the next reload shows Pasta 10.
      const semFunda = { ...ARVORE, pastas: ARVORE.pastas.filter((x) => x.id !== 8 && x.id !== 4) };
      p.responder('arvore', () => ({ ok: semFunda }));
      await p.emitir('janela-aberta');
      await pagina.waitForFunction(() => document.querySelector('.px-aqui') &&
        document.querySelector('.px-aqui').textContent === 'Pasta 10');
      p.responder('arvore', () => ({ ok: { pastas: [], itens: [] } }));
      await p.emitir('janela-aberta');
      await pagina.waitForFunction(() => !document.querySelector('.px-aqui') &&
        document.querySelector('#mn-corpo .mn-resumo'));
      assert.deepEqual(await textos(pagina, '#mn-corpo .mn-resumo'), ['Nada ainda. Crie uma pasta ou guarde um link.']);
    }));
});

describe('conta de demonstração do duplo', () => {
  test('pastas aninhadas, a nota com Markdown e a imagem, pelos comandos de verdade', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      assert.deepEqual(await textos(pagina, '.px-bl .px-nm'), ['Desenvolvimento', 'Estudos', 'Fotos', 'Leituras', 'Receitas']);
      await pagina.click('.px-bl >> text=Desenvolvimento');
      assert.deepEqual(await textos(pagina, '.px-bl .px-nm'), ['C++', 'Ferramentas']);
      await pagina.click('.px-bl >> text=Ferramentas');
      await pagina.click('.px-it >> text=Comandos do dia a dia');
      await pagina.waitForSelector('.mn-nota-corpo');
      assert.equal(await pagina.$$eval('.mn-nota-corpo > *', (es) => es.map((e) => e.tagName).join(' ')), 'H3 PRE H4 PRE P');
      await pagina.keyboard.press('Escape');
      await pagina.click('.px-tr');
      await pagina.click('.px-bl >> text=Fotos');
      assert.deepEqual(await textos(pagina, '.px-it .px-nm'), ['xadrez.png']);
      await pagina.click('.px-it >> text=xadrez.png');
      await esperarAte(() => p.acoes('aberto').length > 0);
      assert.match(p.acoes('aberto')[0], /xadrez\.png$/);
    }));
});

describe('aba de pastas em árvore', () => {
  test('linhas, guias, marcas, resumo e dobrar guardado através de um recarregamento', () =>
    comPagina(comArvore(ARVORE), async ({ pagina }) => {
      await esperarVista(pagina);
      await modo(pagina, 'arvore');
      const linhas = () => pagina.$$eval('.px-ar', (es) => es.map((e) =>
        e.querySelector('.px-ar-g').textContent + (e.querySelector('.px-ar-c') ? e.querySelector('.px-ar-c').textContent : '') +
        e.querySelector('.px-nm').textContent));
      assert.deepEqual(await linhas(), [
        '├─ Ábaco', '├─ ▾pasta 2', '│  └─ Vazia', '├─ ▾Pasta 10', '│  ├─ ▾Sub A', '│  │  └─ João Silva',
        '│  ├─ Sub B', '│  ├─ ▾Sub C', '│  │  └─ ▾Funda', '│  │     └─ foto.png', '│  ├─ Zebra', '│  ├─ Abelha',
        '│  └─ manual.pdf', '├─ Arquivo antigo', '├─ grande.pdf', '└─ vazio.gif']);
      assert.deepEqual(await textos(pagina, '.px-ar-fim'), ['8 pastas, 8 itens']);
      assert.equal(await pagina.getAttribute('[data-chave="pa:3"]', 'aria-expanded'), null);
      assert.equal(await pagina.getAttribute('[data-chave="pa:2"]', 'aria-expanded'), 'true');

      await pagina.click('[data-chave="pa:1"] .px-nm');
      assert.equal(await pagina.getAttribute('[data-chave="pa:1"]', 'aria-expanded'), 'false');
      assert.equal(await pagina.$('[data-chave="pa:4"]'), null);
      assert.deepEqual(await textos(pagina, '.px-ar-fim'), ['8 pastas, 8 itens']);
      assert.equal(await pagina.evaluate(() => localStorage.getItem('korvane.arvore_fechadas')), '[1]');

      await pagina.reload();
      await esperarVista(pagina);
      assert.equal(await pagina.getAttribute('[data-chave="pa:1"]', 'aria-expanded'), 'false');
      assert.equal(await pagina.$('[data-chave="pa:4"]'), null);
      // The collapsed set survives an account reset too.
      await pagina.evaluate(() => { Manual.zerar(); Manual.entrar(); });
      await pagina.waitForSelector('[data-chave="pa:1"][aria-expanded="false"]');

      // An empty folder's line enters it; a double click enters any folder.
      await pagina.click('[data-chave="pa:3"] .px-nm');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Ábaco']);
      assert.deepEqual(await textos(pagina, '#mn-corpo .mn-resumo'), [await pagina.evaluate(() => t('px.pasta.vazia'))]);
      await pagina.click('.px-tr');
      await pagina.dblclick('[data-chave="pa:1"] .px-nm');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Pasta 10']);
      assert.deepEqual(await textos(pagina, '.px-ar-fim'), ['4 pastas, 5 itens']);
    }));

  test('pastas cujos pais formam um ciclo não travam caminho, blocos nem árvore', () =>
    comPagina(comArvore({
      pastas: [{ id: 10, pai: 11, nome: 'Ciclo A' }, { id: 11, pai: 10, nome: 'Ciclo B' }, { id: 12, pai: 12, nome: 'Ciclo C' }],
      itens: [{ id: 'l1', t: 'link', nome: 'No ciclo', url: 'https://c.example/', pasta: 11 }]
    }), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.fill('#pedido', 'ciclo');
      assert.deepEqual(await textos(pagina, '.px-achou .px-btn'), ['Ciclo B / Ciclo A', 'Ciclo A / Ciclo B', 'Ciclo C']);
      await pagina.click('.px-achou .px-btn >> nth=0');
      assert.deepEqual(await textos(pagina, '.px-bl .px-nm'), ['Ciclo B']);
      assert.deepEqual(await textos(pagina, '.px-bl .px-qt'), ['1']);
      await modo(pagina, 'arvore');
      assert.deepEqual(await textos(pagina, '.px-ar .px-nm'), ['Ciclo B', 'No ciclo']);
      await pagina.fill('#pedido', 'ciclo');
      await pagina.click('.px-achou .px-btn >> text=Ciclo C');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Ciclo C']);
    }));
});

describe('busca', () => {
  test('ignora acentos e caixa, acha pastas e itens, e diz quando nada bate', () =>
    comPagina(comArvore(ARVORE), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.fill('#pedido', 'JOAO');
      assert.deepEqual(await textos(pagina, '.px-it .px-nm'), ['João Silva']);
      assert.deepEqual(await textos(pagina, '.px-it .px-mt'), ['Pasta 10 / Sub A · joao.example']);
      await pagina.fill('#pedido', 'sil jo');
      assert.deepEqual(await textos(pagina, '.px-it .px-nm'), ['João Silva']);
      await pagina.fill('#pedido', 'zebra.example');
      assert.deepEqual(await textos(pagina, '.px-it .px-nm'), ['Zebra']);
      await pagina.fill('#pedido', 'sub');
      assert.deepEqual(await textos(pagina, '.px-achou .px-btn'), ['Pasta 10 / Sub C', 'Pasta 10 / Sub A', 'Pasta 10 / Sub B']);
      assert.equal(await pagina.$('.px-itens'), null);
      assert.deepEqual(await textos(pagina, '.px-cab .px-meta'), ['"sub" em todas as pastas']);
      // A language switch keeps the search that the field shows.
      await pagina.click('[data-idioma="en"]');
      assert.deepEqual(await textos(pagina, '.px-cab .px-meta'), ['"sub" in all folders']);
      await pagina.click('[data-idioma="pt"]');
      await pagina.fill('#pedido', '  nadinha ');
      assert.deepEqual(await textos(pagina, '#mn-corpo .mn-resumo'), ['Nada encontrado para "nadinha".']);
      // Entering a folder found ends the search.
      await pagina.fill('#pedido', 'abaco');
      await pagina.click('.px-achou .px-btn');
      assert.equal(await pagina.inputValue('#pedido'), '');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Ábaco']);
    }));

  const CAFE = 'Cafe\u0301 forte';   // the accent as a mark of its own
  // Many short lines before the items, so that an entry's place in the search text drifts far
  // if a line's length is counted wrong; more than one batch of the texts' making, so that the
  // items (one with a line break in its name) are made in another batch than the first folders.
  const SUBS = Array.from({ length: 600 }, (_, i) => ({ id: 10 + i, pai: 1, nome: 's' + i }));
  test('cada entrada é buscada por si: nada bate entre duas, acentos decompostos e quebras de linha no nome', () =>
    comPagina(comArvore({
      pastas: [{ id: 1, pai: null, nome: 'ab' }, { id: 2, pai: null, nome: 'cd' }, { id: 3, pai: null, nome: 'İzmir' }, ...SUBS],
      itens: [
        { id: 'l1', t: 'link', nome: CAFE, url: 'https://a.example/', pasta: null },
        { id: 'n2', t: 'nota', nome: 'linha\nquebrada', pasta: 1 },
        { id: 'l3', t: 'link', nome: 'xy', url: 'https://z.example/', pasta: 2 },
        { id: 'l4', t: 'link', nome: 'Ação café', url: 'https://b.example/', pasta: 2 }
      ]
    }), async ({ pagina }) => {
      await esperarVista(pagina);
      const casos = [
        // [search, folders found, items found]
        ['bc', [], []],                              // 'ab' and 'cd' lie side by side
        ['ab', ['ab'], []],
        ['s123', ['ab / s123'], []],
        ['s500', ['ab / s500'], []],
        ['s599', ['ab / s599'], []],
        ['s599cafe', [], []],                        // the last folder and the first item
        ['example/', [], [CAFE, 'xy', 'Ação café']], // at the ends of lines
        ['xyhttps', [], []],                         // name and address are two words
        ['café', [], [CAFE, 'Ação café']],
        ['CAFE', [], [CAFE, 'Ação café']],
        ['forte e\u0301', [], [CAFE]],              // the longest word is not the first
        ['quebrada', [], ['linha\nquebrada']],
        ['xy z.example', [], ['xy']],                // the line after a name with a line break
        ['izmir', ['İzmir'], []],
        ['\u0301 forte', [], [CAFE]]                 // a word of marks alone is no word
      ];
      for (const [q, pastas, itens] of casos) {
        await pagina.fill('#pedido', q);
        await pagina.waitForFunction(() => !document.getElementById('mn-corpo').hasAttribute('aria-busy'));
        const achado = await pagina.evaluate(() => [
          Array.from(document.querySelectorAll('.px-achou .px-btn'), (e) => e.textContent),
          Array.from(document.querySelectorAll('.px-it .px-nm'), (e) => e.textContent)
        ]);
        assert.deepEqual(achado, [pastas, itens], q);
      }
    }));

  // Names come from other people's bundles and from titles fetched with a link, and may hold
  // direction controls: a U+202E after "Banco" turned around whatever was drawn after it in the
  // same run, and the host "moc.elpmaxe.ma" read "am.example.com". Each result is read as a
  // person sees it, its characters in the order of their places on screen, and its text must be
  // the names and host as held, with nothing added.
  test('um nome com controle de direção não vira o caminho nem o endereço que vêm depois', () =>
    comPagina(comArvore({
      pastas: [{ id: 1, pai: null, nome: 'Banco\u202E' }, { id: 2, pai: 1, nome: 'Contas' }],
      itens: [{ id: 'l1', t: 'link', nome: 'Contas online', url: 'https://moc.elpmaxe.ma/entrar', pasta: 2 }]
    }), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.fill('#pedido', 'contas');
      await pagina.waitForSelector('.px-it');
      const vistos = await pagina.evaluate((seletores) => seletores.map((seletor) => {
        const e = document.querySelector(seletor);
        const letras = [];
        const nos = document.createTreeWalker(e, NodeFilter.SHOW_TEXT);
        for (let no = nos.nextNode(); no; no = nos.nextNode()) {
          for (let i = 0; i < no.data.length; i++) {
            const r = document.createRange();
            r.setStart(no, i);
            r.setEnd(no, i + 1);
            const caixa = r.getBoundingClientRect();
            if (caixa.width > 0) letras.push([caixa.left, no.data[i]]);
          }
        }
        letras.sort((a, b) => a[0] - b[0]);
        return [seletor, e.textContent, letras.map((l) => l[1]).join('')];
      }), ['.px-achou .px-btn', '.px-it .px-mt']);
      assert.deepEqual(vistos, [
        ['.px-achou .px-btn', 'Banco\u202E / Contas', 'Banco / Contas'],
        ['.px-it .px-mt', 'Banco\u202E / Contas · moc.elpmaxe.ma', 'Banco / Contas · moc.elpmaxe.ma']
      ]);
    }));
});

describe('abrir itens', () => {
  test('link http abre e esconde; ftp é recusado sem chamar o programa; PDF e imagem vão para abrir_pdf_nota', () =>
    comPagina(comArvore(ARVORE, { respostas: { abrir_pdf_nota: () => ({ ok: null }) } }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('.px-it >> text=Arquivo antigo');
      assert.deepEqual(await textos(pagina, '#mn-toast.visivel.erro'), ['Só abro endereços http ou https.']);
      await pagina.click('.px-it >> text=grande.pdf');
      assert.deepEqual(await textos(pagina, '#mn-toast.visivel'), ['Abrindo grande.pdf…']);
      await pagina.click('.px-it >> text=vazio.gif');
      await pagina.click('.px-bl >> text=Pasta 10');
      await pagina.click('.px-it >> text=Zebra');
      await esperarAte(() => p.chamadas.some((c) => c.comando === 'esconder'));
      const chamadas = p.chamadas.filter((c) => ['abrir', 'esconder', 'abrir_pdf_nota'].includes(c.comando));
      assert.deepEqual(chamadas, [
        { comando: 'abrir_pdf_nota', args: { id: 33, nome: 'grande.pdf' } },
        { comando: 'abrir_pdf_nota', args: { id: 34, nome: 'vazio.gif' } },
        { comando: 'abrir', args: { url: 'https://www.zebra.example/listras' } },
        { comando: 'esconder', args: {} }
      ]);
      await esperarAte(() => p.acoes('janela').length > 0);
      assert.deepEqual(p.acoes('aberto'), ['https://www.zebra.example/listras']);
    }));

  test('uma falha ao abrir um arquivo aparece como aviso de erro, com o texto do programa', () =>
    comPagina(comArvore(ARVORE, { respostas: { abrir_pdf_nota: () => ({ erro: 'O arquivo passa de 10 MB.' }) } }), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.click('.px-it >> text=grande.pdf');
      await pagina.waitForSelector('#mn-toast.erro');
      assert.deepEqual(await textos(pagina, '#mn-toast'), ['O arquivo passa de 10 MB.']);
    }));

  test('a nota abre no visualizador com o Markdown, o botão do site e Esc fecha', () =>
    comPagina(comArvore(ARVORE, {
      respostas: {
        abrir_nota: ({ id }) => ({
          ok: {
            caminho: 'direto',
            saida: {
              tipo: 'nota', titulo: 'Abelha <b>' + id + '</b>', link: 'https://korvaneapp.com/notas/21', pasta: null,
              conteudo: '# Colmeia\n\n- [x] mel\n<script>alert(1)</script>\n[ruim](file:///etc/passwd)'
            }
          }
        })
      }
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('.px-bl >> text=Pasta 10');
      await pagina.click('.px-it >> text=Abelha');
      await pagina.waitForSelector('.mn-caixa.larga');
      assert.deepEqual(await textos(pagina, '#mn-modal .mn-caixa-t'), ['Abelha <b>21</b>']);
      assert.equal(await pagina.$$eval('.mn-nota-corpo > *', (es) => es.map((e) => e.tagName).join(' ')), 'H3 UL P');
      assert.equal(await pagina.$('.mn-nota-corpo script, .mn-nota-corpo b'), null);
      assert.equal(await pagina.getAttribute('.mn-nota-corpo a', 'href'), null);
      assert.equal(await pagina.evaluate(() => document.activeElement.textContent), 'site');
      assert.equal(await pagina.evaluate(() => Manual.ocupado()), true);
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.press('Escape');
      assert.equal(await pagina.isHidden('#mn-modal'), true);
      assert.equal(await focoChave(pagina), 'it:n21');
      assert.deepEqual(p.acoes('janela'), []);
    }));
});

describe('teclado', () => {
  test('setas, Enter, digitar, "/" e a escada do Esc', () =>
    comPagina(comArvore(ARVORE), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), 'px:3');
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), 'pedido');
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), 'it:a34');
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), 'it:a34');
      await pagina.focus('[data-chave="px:1"]');
      await pagina.keyboard.press('Enter');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Pasta 10']);
      assert.equal(await focoChave(pagina), 'voltar');
      // Typing on a block puts the letter into the search field.
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.type('ze');
      assert.equal(await pagina.inputValue('#pedido'), 'ze');
      assert.deepEqual(await textos(pagina, '.px-it .px-nm'), ['Zebra']);
      // Esc: ends the search (the folder stays open), goes up, focuses the field, hides.
      await pagina.keyboard.press('Escape');
      assert.equal(await pagina.inputValue('#pedido'), '');
      assert.deepEqual(await textos(pagina, '.px-aqui'), ['Pasta 10']);
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.press('Escape');
      assert.equal(await pagina.$('.px-aqui'), null);
      await pagina.keyboard.press('Escape');
      assert.equal(await focoChave(pagina), 'pedido');
      assert.deepEqual(p.acoes('janela'), []);
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.press('/');
      assert.equal(await focoChave(pagina), 'pedido');
      assert.equal(await pagina.inputValue('#pedido'), '');
      await pagina.keyboard.press('Escape');
      await esperarAte(() => p.acoes('janela').length > 0);
      assert.deepEqual(p.acoes('janela'), ['esconder']);
    }));

  test('Enter na busca abre o primeiro item; Ctrl+C copia o endereço de um link e nada de uma nota', () =>
    comPagina(comArvore(ARVORE), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.fill('#pedido', 'zebra');
      await pagina.keyboard.press('Enter');
      await esperarAte(() => p.chamadas.some((c) => c.comando === 'abrir'));
      assert.deepEqual(p.chamadas.find((c) => c.comando === 'abrir').args, { url: 'https://www.zebra.example/listras' });
      await pagina.fill('#pedido', 'abelha');
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.press('Control+c');
      await pagina.fill('#pedido', 'zebra');
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.press('Control+c');
      await pagina.waitForSelector('#mn-toast.visivel');
      assert.deepEqual(await textos(pagina, '#mn-toast'), ['Link copiado: https://www.zebra.example/listras']);
      assert.deepEqual(p.chamadas.filter((c) => c.comando === 'copiar'), [{ comando: 'copiar', args: { texto: 'https://www.zebra.example/listras' } }]);
    }));

  // An Enter pressed in the search field while the tree is still being read waits for it: when
  // the tree comes, the first item found opens. Each of the other rows drops the waiting Enter
  // at once; every row ends with the same search in the focused field before the tree comes
  // (typed again where the row changed it), and then nothing opens.
  const ZEBRA = 'https://www.zebra.example/listras';
  const ENTER_ESPERANDO = [
    { caso: 'nada acontece: o Enter espera a árvore e abre', abre: ZEBRA, async fazer() {} },
    {
      caso: 'Esc esvazia o campo e a mesma busca é digitada de novo',
      async fazer({ pagina }) {
        await pagina.keyboard.press('Escape');
        assert.equal(await pagina.inputValue('#pedido'), '');
        await pagina.keyboard.type('zebra');
      }
    },
    {
      caso: 'uma letra a mais e apagada',
      async fazer({ pagina }) {
        await pagina.keyboard.type('s');
        await pagina.keyboard.press('Backspace');
      }
    },
    {
      caso: 'o foco sai do campo e volta',
      async fazer({ pagina }) {
        await pagina.keyboard.press('Shift+Tab');
        assert.notEqual(await focoChave(pagina), 'pedido');
        await pagina.focus('#pedido');
      }
    },
    {
      caso: 'uma caixa abre e fecha',
      async fazer({ pagina }) {
        await pagina.click('#sair');
        await pagina.waitForSelector('#sair-caixa', { state: 'visible' });
        await pagina.keyboard.press('Escape');
        await pagina.waitForSelector('#sair-caixa', { state: 'hidden' });
      }
    },
    {
      caso: 'a aba muda e volta',
      async fazer({ pagina }) {
        await pagina.click('[data-aba="pacotes"]');
        await pagina.click('[data-aba="pastas"]');
      }
    },
    {
      caso: 'a janela esconde e volta',
      async fazer(p) {
        // The engine's own report of a hidden window, then of a shown one, and the shell's event.
        await p.pagina.evaluate(() => {
          for (const escondida of [true, false]) {
            Object.defineProperty(document, 'hidden', { configurable: true, get: () => escondida });
            Object.defineProperty(document, 'visibilityState', { configurable: true, get: () => (escondida ? 'hidden' : 'visible') });
            document.dispatchEvent(new Event('visibilitychange'));
          }
          delete document.hidden;
          delete document.visibilityState;
        });
        await p.emitir('janela-aberta');
      }
    }
  ];
  for (const { caso, abre, fazer } of ENTER_ESPERANDO) {
    test(`Enter na busca enquanto a árvore é lida: ${caso}`, () =>
      comPagina(comArvore(ARVORE), async (p) => {
        const { pagina } = p;
        const soltar = p.segurar('arvore');
        await esperarTela(pagina, 'principal');
        await pagina.waitForSelector('#mn-corpo .mn-resumo');
        await pagina.focus('#pedido');
        await pagina.keyboard.type('zebra');
        await pagina.keyboard.press('Enter');
        await fazer(p);
        assert.deepEqual([await focoChave(pagina), await pagina.inputValue('#pedido')], ['pedido', 'zebra']);
        assert.equal(await pagina.$('#mn-corpo .px-cab'), null, 'a árvore chegou antes da hora');
        soltar();
        await pagina.waitForSelector('.px-it[data-chave="it:l12"]');
        await new Promise((r) => setTimeout(r, 300));
        assert.deepEqual(p.acoes('aberto'), abre ? [abre] : []);
      }));
  }

  test('na árvore: direita abre e depois desce, esquerda fecha e sobe', () =>
    comPagina(comArvore(ARVORE, { guardado: { 'korvane.arvore_fechadas': '[1]', 'korvane.modo_pastas': 'arvore' } }), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.focus('[data-chave="pa:1"]');
      await pagina.keyboard.press('ArrowRight');
      assert.equal(await pagina.getAttribute('[data-chave="pa:1"]', 'aria-expanded'), 'true');
      assert.equal(await focoChave(pagina), 'pa:1');
      await pagina.keyboard.press('ArrowRight');
      assert.equal(await focoChave(pagina), 'pa:5');
      await pagina.keyboard.press('ArrowLeft');
      assert.equal(await pagina.getAttribute('[data-chave="pa:5"]', 'aria-expanded'), 'false');
      await pagina.focus('[data-chave="pa:1"]');
      await pagina.keyboard.press('ArrowLeft');
      assert.equal(await pagina.getAttribute('[data-chave="pa:1"]', 'aria-expanded'), 'false');
      assert.equal(await pagina.evaluate(() => localStorage.getItem('korvane.arvore_fechadas')), '[5,1]');
      // Inside a folder, Left on an item line (or an empty folder's line) goes up one level.
      await pagina.dblclick('[data-chave="pa:2"] .px-nm');
      await pagina.focus('[data-chave="pa:7"]');
      await pagina.keyboard.press('ArrowLeft');
      assert.equal(await pagina.$('.px-aqui'), null);
      assert.equal(await focoChave(pagina), 'pa:3');
    }));
});

describe('recarregamentos e troca de conta', () => {
  // Holds the first `arvore` call until released; later calls answer at once.
  function primeiraRetida(primeira, depois) {
    let soltar;
    const portao = new Promise((r) => { soltar = r; });
    let n = 0;
    return {
      soltar: () => soltar(),
      chamadas: () => n,
      arvore: async () => {
        n += 1;
        if (n === 1) { await portao; return { ok: primeira }; }
        return { ok: depois };
      }
    };
  }
  const CONTA_A = { pastas: [{ id: 1, pai: null, nome: 'Da conta A' }], itens: [] };
  const CONTA_B = { pastas: [{ id: 2, pai: null, nome: 'Da conta B' }], itens: [] };

  test('a resposta atrasada da conta anterior não é desenhada depois de zerar', () => {
    const r = primeiraRetida(CONTA_A, CONTA_B);
    return comPagina(conectado({ respostas: { arvore: r.arvore } }), async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await esperarAte(() => r.chamadas() === 1);
      await pagina.evaluate(() => { Manual.zerar(); Manual.entrar(); });
      await pagina.waitForSelector('.px-bl');
      r.soltar();
      await new Promise((f) => setTimeout(f, 300));
      assert.deepEqual(await textos(pagina, '.px-bl .px-nm'), ['Da conta B']);
    });
  });

  test('um recarregamento pedido durante outro roda uma vez quando ele acaba', () => {
    const r = primeiraRetida(CONTA_A, CONTA_B);
    return comPagina(conectado({ respostas: { arvore: r.arvore } }), async (p) => {
      const { pagina } = p;
      await esperarTela(pagina, 'principal');
      await esperarAte(() => r.chamadas() === 1);
      await p.emitir('janela-aberta');
      await p.emitir('janela-aberta');
      r.soltar();
      await pagina.waitForFunction(() => Array.from(document.querySelectorAll('.px-bl .px-nm')).some((e) => e.textContent === 'Da conta B'));
      await new Promise((f) => setTimeout(f, 200));
      assert.equal(r.chamadas(), 2);
    });
  });

  test('uma falha na primeira leitura deixa "carregando…" e mostra o texto do programa', () =>
    comPagina(conectado({ respostas: { arvore: () => ({ erro: 'Sem conexão com o serviço.' }) } }), async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForSelector('#mn-toast.erro');
      assert.deepEqual(await textos(pagina, '#mn-toast'), ['Sem conexão com o serviço.']);
      assert.deepEqual(await textos(pagina, '#mn-corpo'), ['carregando…']);
    }));
});

describe('aba de pacotes', () => {
  test('lista, cartões, pacote de outra pessoa pelo identificador e busca', () =>
    comPagina(comArvore(ARVORE), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.click('[data-aba="pacotes"]');
      await pagina.waitForSelector('.mn-pasta');
      assert.deepEqual(await textos(pagina, '.mn-topo-meta'), ['4 pacotes']);
      assert.deepEqual(await textos(pagina, '.mn-capa-bt .mn-nome'),
        ['demo.estudos', 'demo.cozinha', 'korvane.ferramentas-dev', 'korvane.leitura']);
      const sistema = await pagina.evaluate(() => t('pk.sistema'));
      assert.deepEqual(await textos(pagina, '.mn-capa-bt .mn-meta'), ['1 link · 1 nota · Material de estudo com notas', '1 link · Receitas de casa',
        '3 links · ' + sistema + ' · Ferramentas para quem programa', '2 links · ' + sistema + ' · Leitura em português']);
      await pagina.click('[data-chave="pk:korvane.ferramentas-dev"]');
      await pagina.waitForSelector('.mn-pasta.aberta .mn-link-a');
      assert.deepEqual(await textos(pagina, '.mn-link-a .mn-link-t'), ['Referência de C++', 'Compiler Explorer', 'regex101']);
      assert.deepEqual(await textos(pagina, '.mn-link-a .mn-trecho'), ['Referências', 'Ferramentas', 'Ferramentas']);
      assert.equal(await pagina.getAttribute('[data-chave="pk:korvane.ferramentas-dev"]', 'aria-expanded'), 'true');
      // A bundle with folders gives its counts instead of its links.
      await pagina.click('[data-chave="pk:demo.estudos"]');
      await pagina.waitForSelector('.mn-pasta.aberta .mn-gaveta >> text=Pacote com pastas');
      assert.deepEqual(await textos(pagina, '.mn-pasta.aberta .mn-gaveta .mn-resumo'),
        ['Pacote com pastas: 1 links, 1 notas, 0 arquivos. Carregue para ver tudo numa pasta nova.']);
      await pagina.click('[data-chave="pk:demo.estudos"]');
      assert.equal(await pagina.getAttribute('[data-chave="pk:demo.estudos"]', 'aria-expanded'), 'false');

      await pagina.fill('.mn-ver-pacote input', 'sem ponto');
      await pagina.click('.mn-ver-pacote button[type="submit"]');
      await pagina.waitForFunction(() => document.querySelector('.mn-ver-pacote .mn-erro').textContent !== '');
      assert.deepEqual(await textos(pagina, '.mn-ver-pacote .mn-erro'), ['O identificador é apelido.nome (ex.: exemplo_abc.ferramentas).']);

      await pagina.keyboard.press('ArrowDown');
      assert.equal(await pagina.inputValue('.mn-ver-pacote input'), 'sem ponto');
      await pagina.keyboard.press('Escape');
      assert.equal(await focoChave(pagina), 'pedido');

      await pagina.fill('#pedido', 'leitura portugues');
      assert.deepEqual(await textos(pagina, '.mn-capa-bt .mn-nome'), ['korvane.leitura']);
      assert.deepEqual(await textos(pagina, '#mn-corpo > .mn-resumo'), ['1 pacote para "leitura portugues"']);
      assert.equal(await pagina.$('.mn-ver-pacote'), null);
      // The search stays when the tab changes.
      await pagina.click('[data-aba="pastas"]');
      assert.deepEqual(await textos(pagina, '.px-cab .px-meta'), ['"leitura portugues" em todas as pastas']);
    }));
});

describe('capturas', () => {
  test('cada tela nas duas paletas, em build/capturas', () =>
    comPagina(comArvore(ARVORE, {
      respostas: {
        abrir_nota: () => ({
          ok: {
            caminho: 'direto',
            saida: {
              tipo: 'nota', titulo: 'Abelha', link: 'https://korvaneapp.com/notas/21', pasta: null,
              conteudo: '## Colmeia\n\nUma nota com **negrito**, *itálico*, `código` e [um link](https://exemplo.org).\n\n- [x] mel\n- [ ] cera\n1. um\n2. dois\n\n> citação\n\n```\nbloco de código\n```\n| a | b |\n| 1 | 2 |'
            }
          }
        })
      }
    }), async ({ pagina }) => {
      const pasta = path.join(BUILD, 'capturas');
      fs.mkdirSync(pasta, { recursive: true });
      await esperarVista(pagina);
      for (const visual of ['matrix', 'claro']) {
        await pagina.click('[data-visual-set="' + visual + '"]');
        const foto = (nome) => pagina.screenshot({ path: path.join(pasta, 'manual-' + nome + '-' + visual + '.png') });
        await modo(pagina, 'blocos');
        await pagina.click('[data-aba="pastas"]');
        await foto('blocos');
        await pagina.click('.px-bl >> text=Pasta 10');
        await pagina.focus('.px-it >> nth=0');
        await foto('pasta');
        await pagina.click('.px-it >> text=Abelha');
        await pagina.waitForSelector('.mn-caixa');
        await foto('nota');
        await pagina.keyboard.press('Escape');
        await pagina.click('[data-aba="pastas"]');
        await modo(pagina, 'arvore');
        await foto('arvore');
        await pagina.fill('#pedido', 'a');
        await foto('busca');
        await pagina.fill('#pedido', '');
        await pagina.click('[data-aba="pacotes"]');
        await pagina.waitForSelector('.mn-pasta');
        if (!await pagina.$('.mn-pasta.aberta')) {
          await pagina.click('[data-chave="pk:korvane.ferramentas-dev"]');
          await pagina.waitForSelector('.mn-link-a');
        }
        await foto('pacotes');
      }
      assert.equal(fs.readdirSync(pasta).filter((n) => n.startsWith('manual-')).length, 12);
    }));
});
