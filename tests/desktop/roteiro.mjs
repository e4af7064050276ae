// What the desktop test scripts share: their command line (the build folder, then `--NOME
// NÚMERO` options), their tally of checks, each printed as "ok - ..." or "FALHOU - ...", the
// run closed by `encerrar` with "N passed, N failed" and an exit status of 1 when one failed,
// the checks every session of the program's window makes (its page came, no GLib-CRITICAL), and
// the start of an X client of their own, bounded in time.
import { spawn } from 'node:child_process';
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
// check `texto` fails with how the session ended (or that it still runs) and the end of its
// standard error, the session is closed and the answer is false.
export async function esperarPagina(programa, texto = 'o programa abriu a página') {
  const pronto = await programa.linha(120000);
  if (pronto && 'pronto' in pronto) return true;
  const como = programa.vivo() ? 'ainda rodando' : `terminou com ${await programa.fim}`;
  conferir(false, `${texto} (${como}; saída: ${programa.erros.slice(-2000)})`);
  await programa.fechar();
  return false;
}

// Starts an X client that stays running (xclip owning the clipboard, say), writes `entrada` to
// its standard input, and waits up to 15 s for its standard error to match `pronto`, which it
// prints once the display has answered it. Now and then the display takes a client's connection
// and never answers it: such a client is killed and started once more, with a note. Gives the
// running client; when it ended first or a second start timed out too, the check `texto` fails
// and the answer is null.
export async function iniciarClienteX(comando, args, { env, entrada, pronto, texto }) {
  for (let tentativa = 1; tentativa <= 2; tentativa++) {
    const cliente = spawn(comando, args, { env, stdio: ['pipe', 'ignore', 'pipe'] });
    let erros = '';
    let relogio;
    const como = await new Promise((r) => {
      cliente.stderr.on('data', (d) => { erros = (erros + d).slice(-2000); if (pronto.test(erros)) r('pronto'); });
      cliente.on('exit', (codigo, sinal) => r(`terminou (${sinal || codigo})`));
      cliente.on('error', (e) => r(`não iniciou (${e.message})`));
      relogio = setTimeout(() => r('sem resposta da tela em 15 s'), 15000);
      cliente.stdin.on('error', () => {});
      cliente.stdin.end(entrada);
    });
    clearTimeout(relogio);
    if (como === 'pronto') return cliente;
    cliente.kill('SIGKILL');
    if (como.startsWith('sem resposta') && tentativa === 1) {
      console.log(`# a tela não respondeu a ${comando} em 15 s; tentando de novo`);
      continue;
    }
    const saida = erros.trim() ? ` (${erros.trim()})` : '';
    conferir(false, `${texto}: ${comando} ${como}${tentativa === 2 ? ' na segunda tentativa' : ''}${saida}`);
    return null;
  }
}

// The program's standard error holds no GLib-CRITICAL; its end is shown when it does.
export const conferirSemCritico = (programa, texto = 'nenhum GLib-CRITICAL na saída de erros') => {
  const critico = programa.erros.includes('GLib-CRITICAL');
  conferir(!critico, texto + (critico ? ':\n' + programa.erros.slice(-3000) : ''));
};
