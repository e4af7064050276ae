// Large and hostile accounts for the manual view's measurements and tests: as the answer of
// `arvore` (what the page reads) and as a seed of the service double (what the native side reads).
// The same scale always gives the same account.

// `escala` 1: 2,000 links in 200 folders four levels deep, 500 notes and 50 files; 10 is ten
// times that (20,000 links, 2,000 folders, 5,000 notes, 500 files).
export function contaGrande(escala = 1) {
  const pastas = [];
  let id = 1;
  // 5 top-level folders (times the scale) with 3 below each, down to the fourth level:
  // 5 + 15 + 45 + 135 = 200 folders at scale 1.
  const pilha = [];
  for (let i = 5 * escala; i >= 1; i--) pilha.push({ pai: null, nome: 'Pasta ' + i, nivel: 1 });
  while (pilha.length) {
    const p = pilha.pop();
    const minha = id++;
    pastas.push({ id: minha, pai: p.pai, nome: p.nome });
    if (p.nivel < 4) for (let i = 3; i >= 1; i--) pilha.push({ pai: minha, nome: p.nome + '.' + i, nivel: p.nivel + 1 });
  }
  const n = pastas.length;
  const itens = [];
  for (let i = 0; i < 2000 * escala; i++) {
    itens.push({ id: 'l' + i, t: 'link', nome: 'Link número ' + i + ' sobre ' + ['café', 'música', 'código', 'viagem'][i % 4],
      url: 'https://site' + (i % 97) + '.example.com/pagina/' + i, pasta: pastas[i % n].id });
  }
  for (let i = 0; i < 500 * escala; i++) {
    itens.push({ id: 'n' + i, t: 'nota', nome: 'Nota ' + i, pasta: i % 5 === 0 ? null : pastas[(i * 7) % n].id, d: '2026-03-0' + (1 + i % 9) });
  }
  for (let i = 0; i < 50 * escala; i++) {
    itens.push({ id: 'a' + i, t: i % 2 ? 'pdf' : 'img', nome: 'arquivo-' + i + (i % 2 ? '.pdf' : '.png'),
      pasta: pastas[(i * 13) % n].id, tam: 1000 + i * 50000, d: '2026-02-1' + (i % 9) });
  }
  return { pastas, itens, uso: 0, limite: 0, max_niveis: 4 };
}

// A chain of folders `niveis` deep, a link at its bottom.
export function cadeia(niveis) {
  const pastas = [];
  for (let i = 1; i <= niveis; i++) pastas.push({ id: i, pai: i === 1 ? null : i - 1, nome: 'Nível ' + i });
  return { pastas, itens: [{ id: 'l1', t: 'link', nome: 'No fundo', url: 'https://fundo.example/', pasta: niveis }], max_niveis: 3 };
}

// `n` folders side by side at the top level, in no name order.
export function muitasPastas(n) {
  const pastas = [];
  for (let i = 1; i <= n; i++) pastas.push({ id: i, pai: null, nome: 'Pasta ' + ((i * 7919) % n) });
  return { pastas, itens: [], max_niveis: 3 };
}

// The same account as a seed of the service double (tests/duplo/duplo_semente.cpp): its folder
// ids are references inside the seed, and the double numbers the items itself.
export function sementeDe(arvore) {
  const semente = { pastas: [], favoritos: [], notas: [], arquivos: [] };
  for (const p of arvore.pastas) {
    const pasta = { id: p.id, nome: p.nome };
    if (p.pai !== null) pasta.pai = p.pai;
    semente.pastas.push(pasta);
  }
  const pasta = (i) => (i.pasta === null ? {} : { pasta: i.pasta });
  for (const i of arvore.itens) {
    if (i.t === 'link') semente.favoritos.push({ titulo: i.nome, url: i.url, ...pasta(i) });
    else if (i.t === 'nota') semente.notas.push({ titulo: i.nome, conteudo: 'Texto de ' + i.nome, atualizada_em: i.d + 'T10:00:00Z', ...pasta(i) });
    else if (i.t === 'pdf') semente.arquivos.push({ nome: i.nome, texto: '%PDF-1.4\n%%EOF\n', criado_em: i.d + 'T10:00:00Z', ...pasta(i) });
    else semente.arquivos.push({ nome: i.nome, hex: '47494638396101000100800000000000ffffff21f90401000000002c00000000010001000002024401003b', criado_em: i.d + 'T10:00:00Z', ...pasta(i) });
  }
  return semente;
}

// node contas.mjs semente ESCALA: prints the seed of contaGrande(ESCALA), for the desktop
// measurements (tests/desktop/medir_exibicao.sh).
if (process.argv[1] && import.meta.url === (await import('node:url')).pathToFileURL(process.argv[1]).href) {
  if (process.argv[2] !== 'semente' || !(Number(process.argv[3]) > 0)) {
    console.error('uso: node contas.mjs semente ESCALA');
    process.exit(2);
  }
  process.stdout.write(JSON.stringify(sementeDe(contaGrande(Number(process.argv[3])))));
}
