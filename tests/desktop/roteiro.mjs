// What the desktop test scripts share: their command line (the build folder, then `--NOME
// NÚMERO` options), their tally of checks, each printed as "ok - ..." or "FALHOU - ...", the
// run closed by `encerrar` with "N passed, N failed" and an exit status of 1 when one failed,
// and the checks every session of the program's window makes (its page came, no GLib-CRITICAL).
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

export const dormir = (ms) => new Promise((r) => setTimeout(r, ms));

// Waits for the page of a PaginaWebkit session (its {"pronto"} line). When it never comes, the
// check `texto` fails with the end of the program's standard error, the session is closed and
// the answer is false.
export async function esperarPagina(programa, texto = 'o programa abriu a página') {
  const pronto = await programa.linha(120000);
  if (pronto && 'pronto' in pronto) return true;
  conferir(false, `${texto} (saída: ${programa.erros.slice(-2000)})`);
  await programa.fechar();
  return false;
}

// The program's standard error holds no GLib-CRITICAL; its end is shown when it does.
export const conferirSemCritico = (programa, texto = 'nenhum GLib-CRITICAL na saída de erros') => {
  const critico = programa.erros.includes('GLib-CRITICAL');
  conferir(!critico, texto + (critico ? ':\n' + programa.erros.slice(-3000) : ''));
};
