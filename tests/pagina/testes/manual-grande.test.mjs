// The manual view on large and hostile accounts: only the entries near what the body shows are
// drawn, yet scrolling reaches every line in order, the arrow keys, Tab and Enter walk all of
// them, focus and scroll survive a redraw, names keep the collator's order, a search of a large
// account narrows and ends, and a chain of thousands of folders or 100,000 folders draw.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CHAVE } from '../hospedeiro.mjs';
import { cadeia, contaGrande, muitasPastas } from '../contas.mjs';
import { comArvore as comArvoreDe, esperarAte, esperarTela, esperarVista, focoChave, prepararAmbiente } from './comum.mjs';

const comPagina = prepararAmbiente();

const comArvore = (arvore, guardado = {}) => comArvoreDe(arvore, { guardado });
const EM_ARVORE = { 'korvane.modo_pastas': 'arvore' };

// Scrolls the body from top to bottom and gives every entry drawn on the way, in the order of
// its place on the page: [data-chave, text of fn(element)].
function percorrer(pagina, seletor, texto) {
  return pagina.evaluate(async ([seletor, texto]) => {
    const ler = new Function('e', 'return ' + texto);
    const corpo = document.getElementById('mn-corpo');
    const vistos = new Map();
    for (let y = 0; ; y += Math.floor(corpo.clientHeight / 2)) {
      corpo.scrollTop = y;
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r)));
      for (const e of corpo.querySelectorAll(seletor)) {
        const topo = e.getBoundingClientRect().top - corpo.getBoundingClientRect().top + corpo.scrollTop;
        vistos.set(e.getAttribute('data-chave'), [topo, ler(e)]);
      }
      if (corpo.scrollTop + corpo.clientHeight >= corpo.scrollHeight - 1) break;
    }
    corpo.scrollTop = 0;
    return Array.from(vistos).sort((a, b) => a[1][0] - b[1][0]).map(([chave, [topo, t]]) => [chave, t, topo]);
  }, [seletor, texto]);
}

// The tree layout as the view draws it, written the plain recursive way over a small account:
// [data-chave, guide + mark + name] per line, below the top level.
function linhasEsperadas(arvore) {
  const col = new Intl.Collator('pt', { sensitivity: 'base', numeric: true });
  const ordem = { link: 0, nota: 1, pdf: 2, img: 3 };
  const filhas = (id) => arvore.pastas.filter((p) => (p.pai ?? null) === id).sort((a, b) => col.compare(a.nome, b.nome));
  const itens = (id) => arvore.itens.filter((i) => (i.pasta ?? null) === id)
    .sort((a, b) => ordem[a.t] - ordem[b.t] || col.compare(a.nome, b.nome));
  const linhas = [];
  const andar = (id, prefixo) => {
    const subs = filhas(id);
    const its = itens(id);
    const total = subs.length + its.length;
    let n = 0;
    for (const f of subs) {
      const ultima = ++n === total;
      const cheia = filhas(f.id).length > 0 || itens(f.id).length > 0;
      linhas.push(['pa:' + f.id, prefixo + (ultima ? '└─ ' : '├─ ') + (cheia ? '▾' : '') + f.nome]);
      if (cheia) andar(f.id, prefixo + (ultima ? '   ' : '│  '));
    }
    for (const i of its) linhas.push(['it:' + i.id, prefixo + (++n === total ? '└─ ' : '├─ ') + i.nome]);
  };
  andar(null, '');
  return linhas;
}

// 30 folders in three levels with links and notes: about 400 lines.
function contaMedia() {
  const pastas = [];
  const itens = [];
  let id = 1;
  for (let a = 1; a <= 3; a++) {
    const pa = id++;
    pastas.push({ id: pa, pai: null, nome: 'Área ' + a });
    for (let b = 1; b <= 3; b++) {
      const pb = id++;
      pastas.push({ id: pb, pai: pa, nome: 'Sub ' + a + '.' + b });
      for (let c = 1; c <= 2; c++) {
        const pc = id++;
        pastas.push({ id: pc, pai: pb, nome: 'Fundo ' + c });
        for (let k = 0; k < 12; k++) itens.push({ id: 'l' + itens.length, t: 'link', nome: 'Link ' + k, url: 'https://e' + k + '.example/', pasta: pc });
      }
      for (let k = 0; k < 10; k++) itens.push({ id: 'n' + itens.length, t: 'nota', nome: 'Nota ' + k, pasta: pb, d: '2026-01-0' + (1 + k % 9) });
    }
  }
  for (let k = 0; k < 15; k++) itens.push({ id: 'l' + itens.length, t: 'link', nome: 'Solto ' + k, url: 'https://s.example/' + k, pasta: null });
  return { pastas, itens, max_niveis: 4 };
}

describe('listas longas', () => {
  test('a árvore desenha só o que aparece e a rolagem mostra todas as linhas, em ordem e no lugar', () => {
    const arvore = contaMedia();
    return comPagina(comArvore(arvore, EM_ARVORE), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.waitForSelector('.px-arvore .px-ar');
      const esperadas = linhasEsperadas(arvore);
      assert.ok(await pagina.$$eval('.px-ar', (es) => es.length) < 80, 'linhas demais desenhadas de uma vez');
      const vistas = await percorrer(pagina, '.px-ar',
        "e.querySelector('.px-ar-g').textContent + e.querySelector('.px-ar-c, .px-ar-ic').textContent.replace('↗', '') + e.querySelector('.px-nm').textContent");
      assert.deepEqual(vistas.map(([c, t]) => [c, t]), esperadas);
      // Every line right below the one before it, each 22 px or more apart.
      const passos = new Set(vistas.slice(1).map(([, , topo], i) => Math.round(topo - vistas[i][2])));
      assert.equal(passos.size, 1, 'linhas fora do lugar: ' + Array.from(passos));
    });
  });

  test('setas e Tab andam por todas as linhas, além das desenhadas; foco e rolagem sobrevivem ao redesenho', () => {
    const arvore = contaMedia();
    return comPagina(comArvore(arvore, EM_ARVORE), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const esperadas = linhasEsperadas(arvore).map(([c]) => c);
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), esperadas[esperadas.length - 1]);
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), esperadas[esperadas.length - 1]);
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), esperadas[esperadas.length - 2]);
      const visivel = () => pagina.evaluate(() => {
        const r = document.activeElement.getBoundingClientRect();
        const c = document.getElementById('mn-corpo').getBoundingClientRect();
        return r.top >= c.top - 1 && r.bottom <= c.bottom + 1;
      });
      assert.equal(await visivel(), true);

      // Down from the field through the first 60 lines, Tab through the next 40 and back.
      await pagina.focus('#pedido');
      for (let i = 0; i < 60; i++) await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), esperadas[59]);
      for (let i = 0; i < 40; i++) await pagina.keyboard.press('Tab');
      assert.equal(await focoChave(pagina), esperadas[99]);
      assert.equal(await visivel(), true);
      for (let i = 0; i < 99; i++) await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), esperadas[0]);
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), 'pedido');

      // A line focused, then the body scrolled far away: the line stays focused through a
      // reload and its redraw, and Down goes on from it.
      await pagina.focus('#pedido');
      for (let i = 0; i < 30; i++) await pagina.keyboard.press('ArrowDown');
      await pagina.evaluate(() => { document.getElementById('mn-corpo').scrollTop += 5000; });
      await pagina.waitForTimeout(100);
      assert.equal(await focoChave(pagina), esperadas[29]);
      const rolagem = await pagina.evaluate(() => document.getElementById('mn-corpo').scrollTop);
      await pagina.evaluate(() => Manual.recarregar());
      await esperarAte(() => p.chamadas.filter((c) => c.comando === 'arvore').length === 2);
      await pagina.waitForTimeout(200);
      assert.equal(await focoChave(pagina), esperadas[29]);
      assert.equal(await pagina.evaluate(() => document.getElementById('mn-corpo').scrollTop), rolagem);
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), esperadas[30]);
      assert.equal(await visivel(), true);

      // Folding a folder deep down keeps the body where it was and the line where it was.
      await pagina.evaluate(() => { document.getElementById('mn-corpo').scrollTop = 2000; });
      await pagina.waitForTimeout(100);
      const pasta = await pagina.$$eval('.px-ar-p[aria-expanded="true"]', (es) => {
        const c = document.getElementById('mn-corpo').getBoundingClientRect();
        const e = es.find((x) => x.getBoundingClientRect().top > c.top + 40);
        return [e.getAttribute('data-chave'), e.getBoundingClientRect().top];
      });
      await pagina.click(`[data-chave="${pasta[0]}"] .px-nm`);
      assert.equal(await pagina.getAttribute(`[data-chave="${pasta[0]}"]`, 'aria-expanded'), 'false');
      assert.equal(await focoChave(pagina), pasta[0]);
      assert.equal(await pagina.evaluate(() => document.getElementById('mn-corpo').scrollTop), 2000);
      assert.equal(await pagina.$eval(`[data-chave="${pasta[0]}"]`, (e) => e.getBoundingClientRect().top), pasta[1]);
    });
  });

  test('blocos e linhas de itens: só o visível, e as setas chegam ao último item', () =>
    comPagina(comArvore(contaGrande(1)), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.waitForSelector('.px-grade .px-bl');
      // 5 blocks and the 100 notes outside all folders.
      assert.ok(await pagina.$$eval('.px-itens .px-it', (es) => es.length) < 40);
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), 'it:n495');
      await pagina.keyboard.press('Enter');
      await esperarAte(() => p.chamadas.some((c) => c.comando === 'abrir_nota'));
      assert.deepEqual(p.chamadas.find((c) => c.comando === 'abrir_nota').args, { id: 495 });
    }));
});

describe('ordem dos nomes', () => {
  test('a ordem rápida dos nomes é a do collator, empates na ordem do registro', () => {
    // Names of ASCII, accented Latin letters, digit runs with and without leading zeros, blanks,
    // punctuation, control characters and letters the fast keys leave to the collator.
    let semente = 7;
    const aleatorio = (n) => { semente = (semente * 1103515245 + 12345) % 2147483648; return semente % n; };
    const pecas = ['a', 'A', 'b', 'Z', 'z', 'é', 'É', 'ç', 'ã', 'ñ', 'ü', 'o', 'ö', '0', '1', '2', '9', '00', '01', '10',
      '007', ' ', '  ', '-', '_', '.', ',', '(', ')', '!', '&', '/', '\t', '\u0001', 'ß', 'æ', 'ø', 'ł', 'ﬁ', 'ª', '日', 'Ω', '😀'];
    const pastas = [];
    for (let i = 1; i <= 400; i++) {
      let nome = '';
      const n = 1 + aleatorio(6);
      for (let k = 0; k < n; k++) nome += pecas[aleatorio(pecas.length)];
      pastas.push({ id: i, pai: null, nome });
    }
    const arvore = { pastas, itens: [{ id: 'l1', t: 'link', nome: 'Solto', url: 'https://s.example/', pasta: null }] };
    return comPagina({ ...comArvore(arvore), cofre: { 'chave-api': CHAVE } }, async ({ pagina }) => {
      await esperarVista(pagina);
      // The item lies below 400 blocks: the body scrolls to it first, and the scroll (which
      // closes any menu) is over before the right click opens one.
      await pagina.locator('.px-it >> text=Solto').scrollIntoViewIfNeeded();
      await pagina.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r))));
      await pagina.click('.px-it >> text=Solto', { button: 'right' });
      await pagina.click('.px-ctx button >> text=Mover para');
      const vistos = await pagina.$$eval('.px-dest', (es) => es.map((e) => e.textContent));
      const esperados = await pagina.evaluate((pastas) => {
        const col = new Intl.Collator('pt', { sensitivity: 'base', numeric: true });
        return pastas.slice().sort((a, b) => col.compare(a.nome, b.nome)).map((p) => p.nome);
      }, pastas);
      assert.deepEqual(vistos, esperados);
    });
  });
});

describe('busca numa conta grande', () => {
  test('acha na ordem do registro, estreita, termina sem "ocupado" e Enter abre o primeiro', () =>
    comPagina(comArvore(contaGrande(1)), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const busca = async (texto) => {
        await pagina.fill('#pedido', texto);
        await pagina.waitForFunction(() => !document.getElementById('mn-corpo').hasAttribute('aria-busy'));
      };
      await busca('CAFE');
      assert.ok(await pagina.$$eval('.px-it', (es) => es.length) < 40);
      assert.deepEqual((await pagina.$$eval('.px-it', (es) => es.map((e) => e.getAttribute('data-chave')))).slice(0, 3),
        ['it:l0', 'it:l4', 'it:l8']);
      await busca('cafe 1');
      assert.deepEqual((await pagina.$$eval('.px-it', (es) => es.map((e) => e.getAttribute('data-chave')))).slice(0, 2),
        ['it:l12', 'it:l16']);
      await pagina.keyboard.press('Enter');
      await pagina.waitForFunction(() => true);
      await new Promise((r) => setTimeout(r, 300));
      assert.deepEqual(p.chamadas.find((c) => c.comando === 'abrir').args, { url: 'https://site12.example.com/pagina/12' });
      await busca('cafe 1 zzz');
      assert.deepEqual(await pagina.$$eval('#mn-corpo .mn-resumo', (es) => es.map((e) => e.textContent)),
        ['Nada encontrado para "cafe 1 zzz".']);
      // Folders found, drawn as far as the body shows.
      await busca('pasta');
      assert.ok(await pagina.$$eval('.px-achou .px-btn', (es) => es.length) < 200);
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), 'bp:1');
    }));

  // An Enter typed while the first search of a large account is still being prepared is kept:
  // the first result opens once found, or nothing when there is none; typing on drops it. The
  // search text and the Enter go in the same task as the tree's first drawing, with the page's
  // clock running fast as on a slow machine, so the search is certainly not ready at the Enter.
  const ENTER_CEDO = [
    { busca: 'pagina/1999', abre: 'https://site59.example.com/pagina/1999' },
    { busca: 'nada disso existe', abre: null },
    { busca: 'pagina/1999', depois: 'pagina/19990', abre: null }
  ];
  for (const caso of ENTER_CEDO) {
    test(`Enter antes de a primeira busca ficar pronta: "${caso.busca}"${caso.depois ? ' e depois "' + caso.depois + '"' : ''}`, () =>
      comPagina(comArvore(contaGrande(1)), async (p) => {
        const { pagina } = p;
        const soltar = p.segurar('arvore');
        await esperarTela(pagina, 'principal');
        const ocupada = pagina.evaluate(([busca, depois]) => new Promise((fim) => {
          const corpo = document.getElementById('mn-corpo');
          const digitar = (texto) => {
            const campo = document.getElementById('pedido');
            campo.value = texto;
            campo.dispatchEvent(new Event('input', { bubbles: true }));
          };
          const vigia = new MutationObserver(() => {
            if (!corpo.querySelector('.px-cab')) return;
            vigia.disconnect();
            const agora = performance.now;
            let passos = 0;
            performance.now = () => agora.call(performance) + 10 * ++passos;
            document.getElementById('pedido').focus();
            digitar(busca);
            document.activeElement.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, cancelable: true }));
            const ocupadaNoEnter = corpo.hasAttribute('aria-busy');
            if (depois) digitar(depois);
            performance.now = agora;
            fim(ocupadaNoEnter);
          });
          vigia.observe(corpo, { childList: true, subtree: true });
        }), [caso.busca, caso.depois]);
        soltar();
        assert.equal(await ocupada, true, 'a busca já estava pronta no Enter');
        await pagina.waitForFunction(() => !document.getElementById('mn-corpo').hasAttribute('aria-busy'));
        await new Promise((r) => setTimeout(r, 300));
        const abertos = p.chamadas.filter((c) => c.comando === 'abrir').map((c) => c.args.url);
        assert.deepEqual(abertos, caso.abre ? [caso.abre] : []);
      }));
  }

  test('depois de ler a árvore de novo acha o que mudou e não acha o que saiu', () => {
    const antes = contaGrande(1);
    // The same entries with two changes far apart: a link renamed near the start, a note near
    // the end, and an address changed in between.
    const depois = structuredClone(antes);
    const mudar = (id, campos) => Object.assign(depois.itens.find((i) => i.id === id), campos);
    mudar('l5', { nome: 'Zebra listrada' });
    mudar('n100', { nome: 'Girafa manchada' });
    mudar('l1200', { url: 'https://outro.example/pagina' });
    return comPagina(comArvore(antes), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const achados = async (texto) => {
        await pagina.fill('#pedido', texto);
        await pagina.waitForFunction(() => !document.getElementById('mn-corpo').hasAttribute('aria-busy'));
        return pagina.$$eval('.px-it', (es) => es.map((e) => e.getAttribute('data-chave')));
      };
      assert.deepEqual(await achados('nota 100'), ['it:n100']);
      // The window shows and reads the tree again: unchanged first, then changed. The search
      // in the field runs again on each tree read, so the changed one is in once 'zebra' is found.
      let lidas = 0;
      p.responder('arvore', () => { lidas++; return { ok: antes }; });
      await p.emitir('janela-aberta');
      await esperarAte(() => lidas === 1);
      assert.deepEqual(await achados('nota 100'), ['it:n100']);
      assert.deepEqual(await achados('zebra'), []);
      p.responder('arvore', () => ({ ok: depois }));
      await p.emitir('janela-aberta');
      await pagina.waitForSelector('.px-it[data-chave="it:l5"]');
      for (const [texto, chaves] of [['nota 100', []], ['girafa', ['it:n100']], ['outro.example', ['it:l1200']],
        ['pagina/1200', []], ['zebra', ['it:l5']]]) {
        assert.deepEqual(await achados(texto), chaves, texto);
      }
      // A change far down only: the entries before it come from the text of the read before.
      const tarde = structuredClone(depois);
      Object.assign(tarde.itens.find((i) => i.id === 'n300'), { nome: 'Hipopótamo' });
      await achados('hipopotamo');
      p.responder('arvore', () => ({ ok: tarde }));
      await p.emitir('janela-aberta');
      await pagina.waitForSelector('.px-it[data-chave="it:n300"]');
      for (const [texto, chaves] of [['hipopotamo', ['it:n300']], ['nota 300', []], ['zebra', ['it:l5']],
        ['girafa', ['it:n100']], ['outro.example', ['it:l1200']]]) {
        assert.deepEqual(await achados(texto), chaves, texto);
      }
    });
  });
});

describe('entradas hostis', () => {
  test('uma cadeia de 3.000 pastas desenha nos dois modos, sem recursão', () =>
    comPagina(comArvore(cadeia(3000), EM_ARVORE), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.waitForSelector('.px-arvore .px-ar');
      assert.equal(await pagina.textContent('.px-ar .px-nm'), 'Nível 1');
      assert.equal(await pagina.textContent('.px-ar-fim'), '3000 pastas, 1 item');
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await focoChave(pagina), 'it:l1');
      assert.equal(await pagina.evaluate(() => document.activeElement.querySelector('.px-ar-g').textContent.length), 3 * 3001);
      await pagina.click('[data-modo-set="blocos"]');
      assert.deepEqual(await pagina.$$eval('.px-bl .px-nm', (es) => es.map((e) => e.textContent)), ['Nível 1']);
      await pagina.fill('#pedido', 'nivel 3000');
      await pagina.click('.px-achou .px-btn');
      assert.equal(await pagina.textContent('.px-aqui'), 'Nível 3000');
      assert.equal(await pagina.$$eval('.px-trilha .px-tr', (es) => es.length), 20);
    }));

  test('100.000 pastas lado a lado desenham nos dois modos, em ordem de nome', () =>
    comPagina(comArvore({ pastas: [], itens: [] }), async ({ pagina }) => {
      await esperarVista(pagina);
      // So large an answer is handed to the page directly: the test bridge copies it slowly.
      await pagina.evaluate((arvore) => {
        const ponte = window.__KORVANE__;
        window.__KORVANE__ = {
          invoke: (c, a, o) => c === 'arvore' ? Promise.resolve(arvore) : ponte.invoke(c, a, o),
          listen: ponte.listen
        };
        Manual.zerar();
        Manual.entrar();
      }, muitasPastas(100000));
      await pagina.waitForSelector('.px-grade .px-bl');
      assert.ok(await pagina.$$eval('.px-bl', (es) => es.length) < 100);
      assert.deepEqual((await pagina.$$eval('.px-bl .px-nm', (es) => es.map((e) => e.textContent))).slice(0, 3),
        ['Pasta 0', 'Pasta 1', 'Pasta 2']);
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await pagina.evaluate(() => document.activeElement.querySelector('.px-nm').textContent), 'Pasta 99999');
      await pagina.click('[data-modo-set="arvore"]');
      await pagina.waitForSelector('.px-arvore .px-ar');
      assert.ok(await pagina.$$eval('.px-ar', (es) => es.length) < 100);
      assert.equal(await pagina.textContent('.px-ar-fim'), '100000 pastas, 0 itens');
    }));
});
