// Measures the manual view on large accounts in both engines, side by side (a measurement, not a
// test): headless Chromium, and WebKitGTK as the program runs it (korvane-pagina-webkit: the
// program's own window, bridge and command layer, against the service double seeded with the
// same account, under a throwaway Xvfb and D-Bus session).
//   node medir_manual.mjs [--motores chromium,webkit] [--escalas 1,10] [--rodadas 9] [--hostis]
// KORVANE_BUILD: the build folder (default ../../build); KORVANE_MEDIDA_RASTRO=1 prints every
// line exchanged with the WebKitGTK program.
// Accounts (contas.mjs): scale 1 is 2,000 links in 200 folders four levels deep, 500 notes and
// 50 files; scale 10 is ten times that. --hostis adds a chain of 3,000 and of 4,000 folders and
// 100,000 folders side by side, each drawn once in both layouts.
// The page takes its timing marks itself (performance.now) and reports them; every figure is
// the median and the worst of its runs:
//   - entering the view (reset, then the tree read) until the folder tab is drawn and painted,
//     in the tree and in the blocks layout, with the tree answer ready (in Chromium inside the
//     page; in WebKitGTK held by the program, which answers through its own bridge); the redraw
//     alone; in WebKitGTK also the tree read through the command layer from the double;
//   - a key typed in the search field (keys 40 ms apart): until its redraw is done, until the
//     next frame, and, for the last key of each word, until the frame that shows all its results.
import fs from 'node:fs';
import path from 'node:path';
import { abrirPagina, iniciarAmbiente, CHAVE, RAIZ } from './hospedeiro.mjs';
import { PaginaWebkit } from '../desktop/pagina_webkit.mjs';
import { cadeia, contaGrande, muitasPastas, sementeDe } from './contas.mjs';

const BUILD = process.env.KORVANE_BUILD || path.join(RAIZ, 'build');
const argumentos = process.argv.slice(2);
const opcao = (nome, padrao) => {
  const i = argumentos.indexOf('--' + nome);
  return i >= 0 && i + 1 < argumentos.length ? argumentos[i + 1] : padrao;
};
const MOTORES = opcao('motores', 'chromium,webkit').split(',');
const ESCALAS = opcao('escalas', '1,10').split(',').map(Number);
const RODADAS = Number(opcao('rodadas', '9'));
const HOSTIS = argumentos.includes('--hostis');
const PALAVRAS = ['cafe', 'site4', 'nota 4', 'x'];
const RASTRO = !!process.env.KORVANE_MEDIDA_RASTRO;

function mediana(xs) {
  const s = xs.slice().sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}
const figura = (xs) => xs.length ? `${mediana(xs).toFixed(1)} (pior ${Math.max(...xs).toFixed(1)})` : '—';

// ---- the page's side: functions run in the page, in either engine

// In Chromium the tree answer comes from inside the page, so the figures hold the page's own
// work and not the test bridge's copy of a large answer; in WebKitGTK the program holds it and
// answers `arvore` at once, through its own bridge.
function instalarArvore(dados) {
  window.__arvoreMedida = dados;
  if (window.__KORVANE__.__medida) return true;
  const original = window.__KORVANE__;
  window.__KORVANE__ = {
    __medida: true,
    invoke: (comando, args, opcoes) => comando === 'arvore' ? Promise.resolve(window.__arvoreMedida) : original.invoke(comando, args, opcoes),
    listen: original.listen
  };
  return true;
}

function modo(nome) {
  document.querySelector('[data-modo-set="' + nome + '"]').click();
  return document.documentElement.getAttribute('data-modo');
}

// Entering until the folder tab shows its tree or blocks, and the frame after; then the redraw
// alone (the one a change of layout runs).
function entrar() {
  return new Promise((fim) => {
    const corpo = document.getElementById('mn-corpo');
    const erros = [];
    const aoErro = (e) => erros.push(String(e.message || e.reason || e));
    window.addEventListener('error', aoErro);
    window.addEventListener('unhandledrejection', aoErro);
    const t0 = performance.now();
    Manual.zerar();
    Manual.entrar();
    const acabar = () => {
      requestAnimationFrame(() => setTimeout(() => {
        const total = performance.now() - t0;
        const d0 = performance.now();
        document.dispatchEvent(new Event('modo-mudou'));
        const desenho = performance.now() - d0;
        window.removeEventListener('error', aoErro);
        window.removeEventListener('unhandledrejection', aoErro);
        fim({ total, desenho, elementos: corpo.getElementsByTagName('*').length, erros });
      }));
    };
    const observador = new MutationObserver(() => {
      if (!corpo.querySelector('.px-cab')) return;
      observador.disconnect();
      acabar();
    });
    observador.observe(corpo, { childList: true });
    // A drawing that failed leaves the body as it was: give up after 60 s.
    setTimeout(() => { observador.disconnect(); fim({ total: NaN, desenho: NaN, elementos: 0, erros: erros.concat(['nada desenhado']) }); }, 60000);
  });
}

function prepararDigitacao() {
  const campo = document.getElementById('pedido');
  const corpo = document.getElementById('mn-corpo');
  campo.value = '';
  campo.dispatchEvent(new Event('input'));
  campo.focus();
  window.__medidas = [];
  if (!window.__medindo) {
    window.__medindo = true;
    campo.addEventListener('keydown', () => { window.__inicio = performance.now(); }, true);
    campo.addEventListener('input', () => {
      const inicio = window.__inicio;
      if (inicio === undefined) return;
      window.__inicio = undefined;
      const texto = campo.value.trim();
      const medida = { redesenho: performance.now() - inicio, quadro: NaN, resultado: NaN, texto };
      window.__medidas.push(medida);
      requestAnimationFrame(() => setTimeout(() => { medida.quadro = performance.now() - inicio; }));
      // The frame that shows every result of this text, unless another key came first.
      const olhar = () => {
        if (campo.value.trim() !== texto) return;
        if (!corpo.hasAttribute('aria-busy')) {
          setTimeout(() => { medida.resultado = performance.now() - inicio; });
          return;
        }
        requestAnimationFrame(olhar);
      };
      requestAnimationFrame(olhar);
    });
  }
  return true;
}

function medidasProntas(n) {
  const m = window.__medidas;
  return m.length === n && m.every((x) => x.quadro === x.quadro) && m[m.length - 1].resultado === m[m.length - 1].resultado;
}

// ---- engines

class Chromium {
  nome = 'Chromium';
  async iniciar() {
    this.ambiente = await iniciarAmbiente();
    this.p = await abrirPagina(this.ambiente, { cofre: { 'chave-api': CHAVE }, restaurar: true });
    await this.p.pagina.waitForSelector('#mn-corpo .px-cab');
  }
  avaliar(fn, arg) { return this.p.pagina.evaluate(fn, arg); }
  instalarArvore(arvore) { return this.avaliar(instalarArvore, arvore); }
  digitar(texto) { return this.p.pagina.keyboard.type(texto, { delay: 40 }); }
  async esperar(fn, arg) { await this.p.pagina.waitForFunction(fn, arg, { timeout: 120000 }); }
  async fechar() { await this.p.fechar(); await this.ambiente.fechar(); }
}

class WebKit {
  nome = 'WebKitGTK';
  constructor(arvore) { this.arvore = arvore; }
  async iniciar() {
    this.programa = new PaginaWebkit({
      build: BUILD,
      chave: 'kvn_medida',
      duplo: (pasta) => {
        const semente = path.join(pasta, 'semente.json');
        fs.writeFileSync(semente, JSON.stringify(sementeDe(this.arvore)));
        return ['--semente', semente];
      }
    });
    await this.programa.linha();   // {"pronto": null}
    await this.enviar({ mostrar: null });
    await this.esperar(() => !!document.querySelector('#mn-corpo .px-cab'));
  }
  async enviar(objeto) {
    const texto = JSON.stringify(objeto);
    if (RASTRO) console.error('→', texto.slice(0, 120));
    const r = await this.programa.enviar(objeto);
    if (RASTRO) console.error('←', JSON.stringify(r).slice(0, 120));
    if ('erro' in r) throw new Error('WebKitGTK: ' + r.erro);
    return r.ok;
  }
  avaliar(fn, arg) {
    return this.enviar({ js: 'return (' + fn.toString() + ')(' + JSON.stringify(arg === undefined ? null : arg) + ');' });
  }
  digitar(texto) { return this.enviar({ teclas: texto, intervalo: 40 }); }
  async instalarArvore(arvore) { await this.enviar({ arvore }); return true; }
  async esperar(fn, arg) {
    const limite = Date.now() + 120000;
    while (!(await this.avaliar(fn, arg))) {
      if (Date.now() > limite) throw new Error('WebKitGTK: tempo esgotado');
      await new Promise((r) => setTimeout(r, 20));
    }
  }
  async fechar() { await this.programa.fechar(); }
}

// ---- the runs

async function medirEntrada(motor, rodadas) {
  const r = {};
  for (const layout of ['arvore', 'blocos']) {
    await motor.avaliar(modo, layout);
    const total = [];
    const desenho = [];
    for (let i = 0; i < rodadas; i++) {
      const m = await motor.avaliar(entrar);
      if (m.erros.length) throw new Error(motor.nome + ': ' + m.erros.join('; '));
      total.push(m.total);
      desenho.push(m.desenho);
    }
    r['entrar.' + layout] = total;
    r['redesenho.' + layout] = desenho;
  }
  return r;
}

async function medirTeclas(motor, rodadas) {
  await motor.avaliar(modo, 'arvore');
  const redesenho = [];
  const quadro = [];
  const resultado = [];
  for (const palavra of PALAVRAS) {
    for (let i = 0; i < rodadas; i++) {
      await motor.avaliar(prepararDigitacao);
      await motor.digitar(palavra);
      await motor.esperar(medidasProntas, palavra.length);
      const medidas = await motor.avaliar(() => window.__medidas.map((m) => [m.redesenho, m.quadro, m.resultado]));
      for (const [s, q] of medidas) { redesenho.push(s); quadro.push(q); }
      resultado.push(medidas[medidas.length - 1][2]);
    }
  }
  await motor.avaliar(prepararDigitacao);
  return { 'tecla.redesenho': redesenho, 'tecla.quadro': quadro, 'tecla.resultado': resultado };
}

const ROTULOS = [
  ['entrar.arvore', 'entrar até a árvore pintada'],
  ['entrar.blocos', 'entrar até os blocos pintados'],
  ['entrar.programa', 'entrar pelo programa e o duplo (árvore)'],
  ['redesenho.arvore', 'o redesenho sozinho (árvore)'],
  ['redesenho.blocos', 'o redesenho sozinho (blocos)'],
  ['tecla.redesenho', 'uma tecla na busca: redesenho'],
  ['tecla.quadro', 'uma tecla na busca: até o quadro seguinte'],
  ['tecla.resultado', 'última tecla: até os resultados pintados']
];

function imprimir(titulo, porMotor) {
  const motores = Object.keys(porMotor);
  console.log('\n' + titulo + ' — mediana (pior), ms');
  console.log(''.padEnd(44) + motores.map((m) => m.padEnd(24)).join(''));
  for (const [chave, rotulo] of ROTULOS) {
    if (!motores.some((m) => porMotor[m][chave])) continue;
    console.log(rotulo.padEnd(44) + motores.map((m) => figura(porMotor[m][chave] || []).padEnd(24)).join(''));
  }
}

for (const escala of ESCALAS) {
  const arvore = contaGrande(escala);
  const porMotor = {};
  for (const nome of MOTORES) {
    const motor = nome === 'webkit' ? new WebKit(arvore) : new Chromium();
    await motor.iniciar();
    try {
      const r = {};
      if (motor instanceof WebKit) {
        // The real road first: the tree through the program's command layer from the double.
        await motor.avaliar(modo, 'arvore');
        const programa = [];
        for (let i = 0; i < Math.min(RODADAS, 5); i++) programa.push((await motor.avaliar(entrar)).total);
        r['entrar.programa'] = programa;
      }
      await motor.instalarArvore(arvore);
      Object.assign(r, await medirEntrada(motor, RODADAS));
      Object.assign(r, await medirTeclas(motor, RODADAS));
      porMotor[motor.nome] = r;
    } finally {
      await motor.fechar();
    }
  }
  imprimir(`conta ${escala}× (${arvore.itens.filter((i) => i.t === 'link').length} links, ${arvore.pastas.length} pastas, ` +
    `${arvore.itens.filter((i) => i.t === 'nota').length} notas, ${arvore.itens.filter((i) => i.t !== 'link' && i.t !== 'nota').length} arquivos)`, porMotor);
}

if (HOSTIS) {
  const casos = [['cadeia de 3.000 pastas', cadeia(3000)], ['cadeia de 4.000 pastas', cadeia(4000)], ['100.000 pastas lado a lado', muitasPastas(100000)]];
  for (const nome of MOTORES) {
    const motor = nome === 'webkit' ? new WebKit({ pastas: [], itens: [] }) : new Chromium();
    await motor.iniciar();
    try {
      console.log(`\n${motor.nome}: entradas hostis — entrar até pintado, ms (elementos no corpo)`);
      for (const [rotulo, arvore] of casos) {
        await motor.instalarArvore(arvore);
        const partes = [];
        for (const layout of ['arvore', 'blocos']) {
          await motor.avaliar(modo, layout);
          const m = await motor.avaliar(entrar);
          partes.push(`${layout} ${m.erros.length ? 'ERRO ' + m.erros.join('; ') : m.total.toFixed(0) + ' (' + m.elementos + ')'}`);
        }
        console.log(`  ${rotulo}: ${partes.join(', ')}`);
      }
    } finally {
      await motor.fechar();
    }
  }
}
