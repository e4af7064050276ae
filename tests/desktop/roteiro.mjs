// What the desktop test scripts share: their command line (the build folder, then `--NOME
// NÚMERO` options) and their tally of checks, each printed as "ok - ..." or "FALHOU - ...", the
// run closed by `encerrar` with "N passed, N failed" and an exit status of 1 when one failed.
import path from 'node:path';

const argumentos = process.argv.slice(2);
export const BUILD = path.resolve(argumentos[0] || 'build');
// The number after `nome` on the command line, or `padrao`.
export const opcao = (nome, padrao) => {
  const i = argumentos.indexOf(nome);
  return i >= 0 ? Number(argumentos[i + 1]) : padrao;
};

let passaram = 0;
let falharam = 0;
export const conferir = (certo, texto) => {
  if (certo) { passaram++; console.log('ok - ' + texto); } else { falharam++; console.log('FALHOU - ' + texto); }
};
export const encerrar = () => {
  console.log(`${passaram} passed, ${falharam} failed`);
  process.exit(falharam ? 1 : 0);
};
