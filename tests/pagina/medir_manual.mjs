// Measures the manual view on a large account in headless Chromium (a measurement, not a test):
// 2,000 links in 200 folders four levels deep, 500 notes and 50 files.
//   node medir_manual.mjs            (KORVANE_BUILD: the build folder, default ../../build)
// Prints, as medians of several runs:
//   - entering the view until the tree is drawn and painted (tree and blocks layouts), and the
//     redraw alone;
//   - one key in the search field until the redraw is done, and until the next frame.
import { abrirPagina, iniciarAmbiente, CHAVE } from './hospedeiro.mjs';

const RODADAS = 9;

function contaGrande() {
  const pastas = [];
  let id = 1;
  // 5 top-level folders with 3 below each, down to the fourth level: 5 + 15 + 45 + 135 = 200.
  const nivel = (pai, quantos, profundidade, prefixo) => {
    for (let i = 1; i <= quantos; i++) {
      const minha = id++;
      pastas.push({ id: minha, pai, nome: prefixo + i });
      if (profundidade < 4) nivel(minha, 3, profundidade + 1, prefixo + i + '.');
    }
  };
  nivel(null, 5, 1, 'Pasta ');
  const itens = [];
  for (let i = 0; i < 2000; i++) {
    itens.push({ id: 'l' + i, t: 'link', nome: 'Link número ' + i + ' sobre ' + ['café', 'música', 'código', 'viagem'][i % 4],
      url: 'https://site' + (i % 97) + '.example.com/pagina/' + i, pasta: pastas[i % 200].id });
  }
  for (let i = 0; i < 500; i++) {
    itens.push({ id: 'n' + i, t: 'nota', nome: 'Nota ' + i, pasta: i % 5 === 0 ? null : pastas[(i * 7) % 200].id, d: '2026-03-0' + (1 + i % 9) });
  }
  for (let i = 0; i < 50; i++) {
    itens.push({ id: 'a' + i, t: i % 2 ? 'pdf' : 'img', nome: 'arquivo-' + i + (i % 2 ? '.pdf' : '.png'),
      pasta: pastas[(i * 13) % 200].id, tam: 1000 + i * 50000, d: '2026-02-1' + (i % 9) });
  }
  return { pastas, itens, uso: 0, limite: 0, max_niveis: 4 };
}

function mediana(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

const arvore = contaGrande();
const ambiente = await iniciarAmbiente();
try {
  const p = await abrirPagina(ambiente, {
    cofre: { 'chave-api': CHAVE }, restaurar: true,
    respostas: { arvore: () => ({ ok: arvore }) }
  });
  const { pagina } = p;
  await pagina.waitForSelector('#mn-corpo .px-cab');
  // The tree answer comes from inside the page, so the figures hold the page's own work and not
  // the test bridge's copy of a large answer.
  await pagina.evaluate((dados) => {
    const original = window.__KORVANE__;
    window.__KORVANE__ = {
      invoke: (comando, args) => comando === 'arvore' ? Promise.resolve(dados) : original.invoke(comando, args),
      listen: original.listen
    };
  }, arvore);

  for (const layout of ['arvore', 'blocos']) {
    await pagina.click('[data-modo-set="' + layout + '"]');
    const total = [];
    const desenho = [];
    for (let i = 0; i < RODADAS; i++) {
      const r = await pagina.evaluate(() => new Promise((fim) => {
        const corpo = document.getElementById('mn-corpo');
        const t0 = performance.now();
        Manual.zerar();
        Manual.entrar();
        const observador = new MutationObserver(() => {
          if (!corpo.querySelector('.px-arvore, .px-grade')) return;
          observador.disconnect();
          requestAnimationFrame(() => setTimeout(() => {
            const total = performance.now() - t0;
            // The drawing alone: the same redraw that a change of layout runs.
            const d0 = performance.now();
            document.dispatchEvent(new Event('modo-mudou'));
            fim({ total, desenho: performance.now() - d0 });
          }));
        });
        observador.observe(corpo, { childList: true });
      }));
      total.push(r.total);
      desenho.push(r.desenho);
    }
    console.log(`entrar até a árvore desenhada e pintada (${layout}): ${mediana(total).toFixed(1)} ms; ` +
      `o redesenho sozinho ${mediana(desenho).toFixed(1)} ms`);
  }

  await pagina.click('[data-modo-set="arvore"]');
  for (const palavra of ['cafe', 'site4', 'nota 4', 'x']) {
    const sincrono = [];
    const quadro = [];
    for (let i = 0; i < RODADAS; i++) {
      await pagina.fill('#pedido', '');
      await pagina.focus('#pedido');
      await pagina.evaluate(() => {
        window.__medida = [];
        const campo = document.getElementById('pedido');
        if (!window.__medindo) {
          window.__medindo = true;
          campo.addEventListener('keydown', () => { window.__inicio = performance.now(); }, true);
          campo.addEventListener('input', () => {
            const inicio = window.__inicio;
            const fimDesenho = performance.now();
            requestAnimationFrame(() => setTimeout(() => {
              window.__medida.push([fimDesenho - inicio, performance.now() - inicio]);
            }));
          });
        }
      });
      await pagina.keyboard.type(palavra, { delay: 40 });
      await pagina.waitForFunction((n) => window.__medida.length === n, palavra.length);
      const medidas = await pagina.evaluate(() => window.__medida);
      for (const [s, q] of medidas) { sincrono.push(s); quadro.push(q); }
    }
    console.log(`uma tecla na busca ("${palavra}", ${RODADAS} vezes): redesenho ${mediana(sincrono).toFixed(1)} ms ` +
      `(pior ${Math.max(...sincrono).toFixed(1)}), até o quadro seguinte ${mediana(quadro).toFixed(1)} ms`);
  }
  await p.fechar();
} finally {
  await ambiente.fechar();
}
