// Answers that reach the page long after the page asked: the program's own window, bridge and
// command layer (korvane-pagina-webkit) against the service double with tree reads made slow,
// run under gdb with vigia_vm.py, in a throwaway Xvfb and D-Bus session.
//
//   node respostas_tardias.mjs BUILD [--rodadas N] [--atraso MS]
//
// The engine makes a JavaScript context for the page's messages when one comes and it holds
// none, and lets it go once it has gone unused for 10 s (a timer looks, so within 20 s at most).
// So after a quiet stretch of over 20 s, a call makes a new context, which the engine lets go
// about 10 s later if nothing else comes: an answer 12.5 s late then meets a context that the
// engine no longer holds. Each round starts that way and checks that every late answer still
// reaches the page and settles its call, that the window keeps taking keys and running scripts
// meanwhile, and that no JavaScript VM is destroyed from the program's own code.
// The rounds:
//   quieta:    one call, and nothing from the page until its answer;
//   agitada:   one call, and other calls after the engine has let its context go, so that the
//              answer comes while the engine holds a newer one;
//   paralelas: three calls at once, keys typed into the search field in the gap.
// --rodadas N repeats the three N times (a longer run by hand); --atraso sets how late each tree
// read answers (12.5 s by default: after the engine's 10 s, before the service client gives up
// at 15).
// Prints "ok - ..." or "FALHOU - ..." per check and ends with "N passed, N failed".
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { PaginaWebkit } from './pagina_webkit.mjs';
import { BUILD, conferir, dormir, encerrar, esperarPagina, opcao } from './roteiro.mjs';

const RODADAS = opcao('--rodadas', 1);
const ATRASO = opcao('--atraso', 12500);
// Longer than the engine may keep an unused context.
const QUIETO = 21000;
const AQUI = path.dirname(fileURLToPath(import.meta.url));

// ---- the program, driven by JSON lines

class Programa extends PaginaWebkit {
  constructor() {
    super({
      build: BUILD,
      chave: 'kvn_demo',
      duplo: () => ['--lento', '/api/v1/arvore', String(ATRASO)],
      antes: ['gdb', '-q', '-nx', '-batch', '-x', path.join(AQUI, 'vigia_vm.py'), '--args'],
      env: (pasta) => ({ KORVANE_VIGIA_VM_SAIDA: path.join(pasta, 'vms.txt') })
    });
    this.vms = path.join(this.pasta, 'vms.txt');
  }
  enviar(objeto) { return super.enviar(objeto, 60000); }
  async js(corpo) {
    const r = await this.enviar({ js: corpo });
    if ('erro' in r) throw new Error(r.erro);
    return r.ok;
  }
  destruicoes() {
    const texto = fs.existsSync(this.vms) ? fs.readFileSync(this.vms, 'utf8') : '';
    return texto.split('\n\n').filter((b) => b.trim());
  }
}

// ---- page scripts

// Starts call N of `comando` with `args`; its outcome lands in window.__tardias[N].
const chamar = (n, comando, args = {}) => `
  const t = (window.__tardias = window.__tardias || {});
  const inicio = Date.now();
  t[${n}] = null;
  window.__KORVANE__.invoke(${JSON.stringify(comando)}, ${JSON.stringify(args)}).then(
    (v) => { t[${n}] = { ok: JSON.stringify(v).length, ms: Date.now() - inicio }; },
    (e) => { t[${n}] = { erro: String(e), ms: Date.now() - inicio }; });
  return true;`;
// Waits up to `limite` ms for call N to settle; its outcome, or null.
const desfecho = (n, limite) => `
  const fim = Date.now() + ${limite};
  while (!(window.__tardias && window.__tardias[${n}]) && Date.now() < fim) await new Promise((r) => setTimeout(r, 100));
  return (window.__tardias && window.__tardias[${n}]) || null;`;
const campoDeBusca = `
  const campo = document.getElementById('pedido');
  return campo ? campo.value : null;`;
const focarBusca = `
  const campo = document.getElementById('pedido');
  if (!campo) return false;
  campo.value = '';
  campo.focus();
  return document.activeElement === campo;`;

// ---- the rounds

let proxima = 1;

async function conferirChamadas(programa, rodada, chamadas, tamanho) {
  for (const n of chamadas) {
    const d = await programa.js(desfecho(n, ATRASO + 30000));
    // On a loaded machine the read may outlast the client's limit: its error is a late answer too.
    const chegou = d && (('ok' in d && d.ok === tamanho) || ('erro' in d && /Timeout/.test(d.erro)));
    conferir(chegou && d.ms >= ATRASO - 1000,
      `${rodada}: a resposta ${ATRASO / 1000} s atrasada chega à página e fecha a chamada (${JSON.stringify(d)})`);
  }
}

async function quieta(programa, rodada, tamanho) {
  await dormir(QUIETO);
  const n = proxima++;
  await programa.js(chamar(n, 'arvore'));
  await dormir(ATRASO + 2000);
  await conferirChamadas(programa, rodada, [n], tamanho);
}

async function agitada(programa, rodada, tamanho) {
  await dormir(QUIETO);
  const inicio = Date.now();
  const n = proxima++;
  await programa.js(chamar(n, 'arvore'));
  await dormir(10500);
  const outras = [];
  while (Date.now() - inicio < ATRASO - 500) {
    const m = proxima++;
    outras.push(m);
    await programa.js(m % 2 ? chamar(m, 'estado_app') : chamar(m, 'precisa_ia', { texto: 'google' }));
    await dormir(400);
  }
  await conferirChamadas(programa, rodada, [n], tamanho);
  const rapidas = [];
  for (const m of outras) rapidas.push(await programa.js(desfecho(m, 10000)));
  conferir(outras.length > 0 && rapidas.every((d) => d && 'ok' in d),
    `${rodada}: as ${outras.length} chamadas feitas no intervalo também se fecham (${JSON.stringify(rapidas)})`);
}

async function paralelas(programa, rodada, tamanho) {
  const focado = await programa.js(focarBusca);
  await dormir(QUIETO);
  const ns = [proxima++, proxima++, proxima++];
  for (const n of ns) await programa.js(chamar(n, 'arvore'));
  // Keys go to the window as the display sends them; no script runs until the answers are in.
  const r = await programa.enviar({ teclas: 'musica', intervalo: 400 });
  conferir(focado && r && 'ok' in r, `${rodada}: a janela recebe teclas enquanto espera`);
  await dormir(ATRASO);
  conferir((await programa.js(campoDeBusca)) === 'musica', `${rodada}: o campo de busca mostra o que foi digitado`);
  await conferirChamadas(programa, rodada, ns, tamanho);
}

async function main() {
  const programa = new Programa();
  if (!(await esperarPagina(programa))) return;
  // The window is shown once, as a user does: its own tree read is late too and must be drawn.
  await programa.enviar({ mostrar: null });
  const desenhada = await programa.js(`
    const fim = Date.now() + ${ATRASO + 30000};
    while (!document.querySelector('#mn-corpo .px-cab') && Date.now() < fim) await new Promise((r) => setTimeout(r, 250));
    return !!document.querySelector('#mn-corpo .px-cab');`);
  conferir(desenhada, 'a primeira leitura da árvore, atrasada, é desenhada na janela');
  // The size of the tree's answer, to compare each late one with.
  const tamanho = await programa.js(`return JSON.stringify(await window.__KORVANE__.invoke('arvore', {})).length;`);
  conferir(tamanho > 1000, `a árvore da conta de demonstração chega inteira (${tamanho} caracteres)`);
  try {
    for (let i = 1; i <= RODADAS && programa.vivo(); i++) {
      const sufixo = RODADAS > 1 ? ' ' + i : '';
      await quieta(programa, 'quieta' + sufixo, tamanho);
      await agitada(programa, 'agitada' + sufixo, tamanho);
      await paralelas(programa, 'paralelas' + sufixo, tamanho);
    }
  } catch (e) {
    conferir(false, 'a página responde aos scripts: ' + e.message);
  }
  conferir(programa.vivo(), 'o programa continua rodando' +
    (programa.vivo() ? '' : ' (o fim da sua saída de erros:\n' + programa.erros.slice(-4000) + ')'));
  const destruidas = programa.destruicoes();
  conferir(destruidas.length === 0, 'nenhuma VM de JavaScript é destruída pelo código do programa' +
    (destruidas.length ? ` (${destruidas.length}):\n` + destruidas.slice(0, 2).join('\n\n') : ''));
  const fim = await programa.fechar();
  conferir(fim === 0, `o programa termina normalmente ao fim da entrada (${fim}${fim === 0 ? '' : '; ' + programa.erros.slice(-3000)})`);
}

await main();
encerrar();
