// Quitting while work is in flight: the program's own window, bridge and command layer
// (korvane-pagina-webkit) against the service double, in a throwaway Xvfb and D-Bus session, with
// a library preloaded that reports GTK and WebKit calls made off the main thread
// (vigia_thread.cpp).
//
//   node fim_com_trabalho.mjs BUILD
//
// Two sessions:
//   área presa:   another X client owns the clipboard with a link (and "+ link" with an empty
//                 address proposes it), then stops answering (SIGSTOP), as a hung program does:
//                 "+ link" with an empty address answers the empty clipboard's text within 6 s,
//                 and the program ends with 0 within 5 s of its input closing;
//   árvore lenta: two tree reads that the double answers 30 s late are in flight, and two bundle
//                 lists that it answers 2.5 s late, after the input has closed: the program ends
//                 with 0 within 3 s of its input closing.
// Neither makes a GTK or WebKit call off the main thread or prints a GLib-CRITICAL.
// Prints "ok - ..." or "FALHOU - ..." per check and ends with "N passed, N failed".
import fs from 'node:fs';
import path from 'node:path';
import { PaginaWebkit } from './pagina_webkit.mjs';
import { BUILD, conferir, conferirSemCritico, dormir, encerrar, esperarPagina, iniciarClienteX } from './roteiro.mjs';

const LINK = 'https://copiado.example/dono-parado';
const VAZIA = 'Copie um link e peça de novo.';
const VIGIA = path.join(BUILD, 'tests', 'libkorvane-vigia-thread.so');

const sessao = (duplo = []) =>
  new PaginaWebkit({ build: BUILD, chave: 'kvn_demo', duplo: () => duplo, antes: ['env', `LD_PRELOAD=${VIGIA}`] });

// Waits for the page and shows the window; false (and the session closed) when the page never came.
async function abrir(programa, nome) {
  if (!(await esperarPagina(programa, `${nome}: o programa abriu a página`))) return false;
  await programa.enviar({ mostrar: null }, 30000);
  return true;
}

// Closes the input and checks that the program ends with 0 within `limite` ms (it is killed 5 s
// after that), then what its standard error says.
async function terminar(programa, nome, limite) {
  const inicio = Date.now();
  const fim = await programa.fechar(limite + 5000);
  const ms = Date.now() - inicio;
  conferir(fim === 0 && ms <= limite, `${nome}: o programa termina com 0 até ${limite / 1000} s depois do fim da entrada (${fim}, ${ms} ms)`);
  const fora = programa.erros.split('\n').filter((l) => l.startsWith('fora do thread principal'));
  conferir(fora.length === 0, `${nome}: nenhuma chamada de GTK ou WebKit fora do thread principal` +
    (fora.length ? ` (${fora.length}: ${[...new Set(fora)].join('; ')})` : ''));
  conferirSemCritico(programa, `${nome}: nenhum GLib-CRITICAL`);
}

// "+ link" saved with an empty address, then cancelled: the answer's text and how long it took.
const salvarSemEndereco = `
  const inicio = Date.now();
  const op = { op: 'adicionar_link', url: '', titulo: 't', pasta: null, pasta_nova: '' };
  let texto;
  try { texto = JSON.stringify(await window.__KORVANE__.invoke('manual', { op })); } catch (e) { texto = 'erro: ' + String(e); }
  const ms = Date.now() - inicio;
  await window.__KORVANE__.invoke('cancelar', {});
  return { texto, ms };`;

async function areaPresa() {
  const nome = 'área presa';
  const programa = sessao();
  if (!(await abrir(programa, nome))) return;
  const tela = fs.readFileSync(path.join(programa.pasta, 'tela'), 'utf8').trim();
  // xclip says it is waiting for requests once it owns the clipboard.
  const dono = await iniciarClienteX('xclip', ['-selection', 'clipboard', '-quiet'], {
    env: { ...process.env, DISPLAY: `:${tela}` }, entrada: LINK, pronto: /Waiting for selection request/,
    texto: `${nome}: outro programa fica com a área de transferência`
  });
  if (!dono) {
    await programa.fechar();
    return;
  }
  try {
    let proposta = null;
    for (let i = 0; i < 20 && !(proposta && proposta.texto.includes(LINK)); i++) {
      await dormir(100);
      proposta = await programa.js(salvarSemEndereco);
    }
    conferir(proposta && proposta.texto.includes(LINK),
      `${nome}: "+ link" sem endereço propõe o link de outro programa (${JSON.stringify(proposta)})`);

    dono.kill('SIGSTOP');
    const r = await programa.js(salvarSemEndereco, 20000);
    conferir(r && typeof r.texto === 'string' && r.texto.includes(VAZIA) && r.ms <= 6000,
      `${nome}: com o dono parado, "+ link" sem endereço responde "${VAZIA}" em até 6 s (${JSON.stringify(r)})`);
    await terminar(programa, nome, 5000);
  } finally {
    dono.kill('SIGCONT');
    dono.kill('SIGKILL');
  }
}

async function arvoreLenta() {
  const nome = 'árvore lenta';
  const programa = sessao(['--lento', '/api/v1/arvore', '30000', '--lento', '/api/v1/pacotes', '2500']);
  if (!(await abrir(programa, nome))) return;
  // The double sends each answer's head at once and its body over the time it was given.
  const lancar = (comandos) => programa.js(`
    window.__lidas = window.__lidas || [];
    for (const comando of ${JSON.stringify(comandos)}) {
      const anotar = () => window.__lidas.push(comando);
      window.__KORVANE__.invoke(comando, {}).then(anotar, anotar);
    }
    return true;`);
  const lancadas = [await lancar(['arvore', 'arvore']), (await dormir(1000), await lancar(['pacotes', 'pacotes']))];
  conferir(lancadas.every((l) => l === true), `${nome}: duas leituras da árvore e duas dos pacotes saem (${JSON.stringify(lancadas)})`);
  await dormir(300);
  const lidas = await programa.js('return window.__lidas.length;');
  conferir(lidas === 0, `${nome}: as leituras ainda estão em curso quando a entrada fecha (${JSON.stringify(lidas)} respondidas)`);
  await terminar(programa, nome, 3000);
}

await areaPresa();
await arvoreLenta();
encerrar();
