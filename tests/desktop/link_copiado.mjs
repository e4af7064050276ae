// "+ link" saved with an empty address takes the copied link, while the page is busy: the
// program's own window, bridge and command layer (korvane-pagina-webkit) against the service
// double, in a throwaway Xvfb and D-Bus session.
//
//   node link_copiado.mjs BUILD [--vezes N] [--juntas N]
//
// The program copies a link itself (so it owns the clipboard), the page turns an element every
// frame, and the manual view's "+ link" is saved with an empty address N times one after the
// other (200 by default), then in groups of three at once (--juntas groups, 30 by default); each
// proposal is cancelled before the next. Every save must propose the copied link; the program
// must stay alive and answering, print no GLib-CRITICAL, and end with 0 when its input closes.
// Prints "ok - ..." or "FALHOU - ..." per check and ends with "N passed, N failed".
import { PaginaWebkit } from './pagina_webkit.mjs';
import { BUILD, conferir, conferirSemCritico, encerrar, esperarPagina, opcao } from './roteiro.mjs';

const VEZES = opcao('--vezes', 200);
const JUNTAS = opcao('--juntas', 30);
// A frozen program never answers: give up on a batch of saves after 10 s and 50 ms a save, and
// once one was given up, on every later script after 3 s.
const limiteDoLote = (saves) => 10000 + saves * 50;
const LINK = 'https://copiado.example/receita?x=1';

// ---- page scripts

// An element turned on every frame, as long as the page lives.
const pintar = `
  const caixa = document.createElement('div');
  caixa.style.cssText = 'position:fixed;right:8px;bottom:8px;width:40px;height:40px;background:#c33;z-index:99';
  document.body.appendChild(caixa);
  window.__quadros = 0;
  const girar = (t) => { caixa.style.transform = 'rotate(' + (t / 4) % 360 + 'deg)'; window.__quadros++; requestAnimationFrame(girar); };
  requestAnimationFrame(girar);
  return true;`;
const quadros = 'return window.__quadros;';

// `lotes` rounds of `juntas` saves of "+ link" with an empty address at once, each round then
// cancelled; how many saves proposed the copied link, and the first that did not.
const salvar = (lotes, juntas) => `
  const op = { op: 'adicionar_link', url: '', titulo: 't', pasta: null, pasta_nova: '' };
  let certas = 0;
  let errada = null;
  for (let i = 0; i < ${lotes}; i++) {
    const respostas = await Promise.allSettled(
      Array.from({ length: ${juntas} }, () => window.__KORVANE__.invoke('manual', { op })));
    for (const r of respostas) {
      const texto = r.status === 'fulfilled' ? JSON.stringify(r.value) : 'erro: ' + String(r.reason);
      if (texto.includes(${JSON.stringify(LINK)})) certas++;
      else if (errada === null) errada = texto;
    }
    await window.__KORVANE__.invoke('cancelar', {});
  }
  return { certas, errada };`;

async function main() {
  const programa = new PaginaWebkit({ build: BUILD, chave: 'kvn_demo' });
  if (!(await esperarPagina(programa))) return;
  await programa.enviar({ mostrar: null }, 30000);
  const copiado = await programa.js(`await window.__KORVANE__.invoke('copiar', { texto: ${JSON.stringify(LINK)} }); return true;`);
  conferir(copiado === true, `o programa copia o link (${JSON.stringify(copiado)})`);
  await programa.js(pintar);
  const antes = await programa.js(quadros);

  const rodadas = [
    { nome: `${VEZES} vezes, uma de cada vez`, lotes: VEZES, juntas: 1 },
    { nome: `${JUNTAS} vezes, três de uma vez`, lotes: JUNTAS, juntas: 3 }
  ];
  let preso = false;
  for (const { nome, lotes, juntas } of rodadas) {
    const total = lotes * juntas;
    const r = await programa.js(salvar(lotes, juntas), limiteDoLote(total));
    conferir(r && r.certas === total,
      `${nome}: cada "+ link" sem endereço propõe o link copiado (${r && 'erro' in r ? r.erro : `${r.certas} de ${total}; ${r.errada}`})`);
    preso = !programa.vivo() || (r && 'erro' in r);
    if (preso) break;
  }

  const limite = preso ? 3000 : 30000;
  const depois = await programa.js(quadros, limite);
  conferir(typeof antes === 'number' && typeof depois === 'number' && depois > antes,
    `a página pintou durante as gravações (${antes} → ${JSON.stringify(depois)} quadros)`);
  const estado = await programa.js(`return (await window.__KORVANE__.invoke('estado_app', {})).conectado;`, limite);
  conferir(estado === true, `o programa continua respondendo (${JSON.stringify(estado)})`);
  const fim = await programa.fechar(preso ? 3000 : 10000);
  conferir(fim === 0, `o programa termina com 0 ao fim da entrada (${fim})`);
  conferirSemCritico(programa);
}

await main();
encerrar();
