// korvane-pagina-webkit (the program's own window, bridge and command layer) in a throwaway
// session of its own: Xvfb, a D-Bus session bus without service activation, a fresh HOME, and the
// service double on a free port, signed in with the given key. Driven by JSON lines (see
// pagina_webkit.cpp): `enviar` writes one and gives back the program's answer line, `js` runs a
// script in the page and gives back its value.
//
//   new PaginaWebkit({ build, chave, duplo: (pasta) => [...], antes: [...], env: (pasta) => ({...}) })
//
// `duplo` gives the double's options beyond port and key, and `env` what it adds to the
// environment; both get the session's folder `pasta`, where files of the caller's may go (a seed,
// a report). `antes` is a command that runs the program (gdb, say). `fechar` removes the folder.
// The session runs in a process group of its own, so that a program that does not end is killed
// with everything the session started. A session whose screen or double did not start ends with
// status 3 and says why on its standard error. A start of the program that the display never
// answered (status 102) is made once more, and a line of the session's standard output that
// begins with "# " (such a note) is printed as it comes.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const ROTEIRO = `
  set -e
  n=$1; shift
  duplo_opcoes=("\${@:1:n}"); shift "$n"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$P/tela" 2>/dev/null & tela=$!  # see sessao.sh
  trap 'kill $tela $duplo 2>/dev/null' EXIT
  for _ in $(seq 100); do [ -s "$P/tela" ] && break; sleep 0.1; done
  [ -s "$P/tela" ] || { echo "o Xvfb não deu uma tela em 10 s" >&2; exit 3; }
  export DISPLAY=":$(cat "$P/tela")"
  "$DUPLO" --porta 0 --chave "$CHAVE" "\${duplo_opcoes[@]}" >"$P/duplo.out" 2>&1 & duplo=$!
  for _ in $(seq 600); do
    grep -q '^porta ' "$P/duplo.out" && break
    kill -0 $duplo 2>/dev/null || break
    sleep 0.1
  done
  porta=$(sed -n 's/^porta //p' "$P/duplo.out" | head -n1)
  if ! kill -0 $duplo 2>/dev/null || ! [[ $porta =~ ^[1-9][0-9]*$ ]]; then
    echo "o duplo do serviço não iniciou (porta: \${porta:-nenhuma}); saída: $(tail -n 5 "$P/duplo.out")" >&2
    exit 3
  fi
  for tentativa in 1 2; do
    status=0
    "$@" "$PROGRAMA" --servico "http://127.0.0.1:$porta" --chave "$CHAVE" || status=$?
    [ $status = 102 ] && [ $tentativa = 1 ] || exit $status
    echo "# a tela não respondeu à partida (status 102); iniciando de novo"
  done
`;

export class PaginaWebkit {
  constructor({ build, chave, duplo = () => [], antes = [], env = () => ({}) }) {
    this.pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-webkit-'));
    const casa = path.join(this.pasta, 'casa');
    fs.mkdirSync(casa);
    const conf = path.join(this.pasta, 'sessao.conf');
    fs.writeFileSync(conf, `<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig><type>session</type><listen>unix:tmpdir=${this.pasta}</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy></busconfig>`);
    const opcoes = duplo(this.pasta);
    this.processo = spawn('dbus-run-session', ['--config-file=' + conf, '--', 'bash', '-c', ROTEIRO, 'bash',
      String(opcoes.length), ...opcoes, ...antes], {
      stdio: ['pipe', 'pipe', 'pipe'],
      detached: true,
      env: {
        ...process.env, P: this.pasta, CHAVE: chave, HOME: casa, XDG_DATA_HOME: path.join(casa, 'dados'),
        XDG_CACHE_HOME: path.join(casa, 'cache'), XDG_CONFIG_HOME: path.join(casa, 'config'), NO_AT_BRIDGE: '1',
        DUPLO: path.join(build, 'tests', 'duplo', 'korvane-duplo-servico'),
        PROGRAMA: path.join(build, 'tests', 'korvane-pagina-webkit'),
        ...env(this.pasta)
      }
    });
    // The last 20,000 characters of the session's standard error, for a failure's message.
    this.erros = '';
    this.processo.stderr.on('data', (d) => { this.erros = (this.erros + d).slice(-20000); });
    this.fim = new Promise((r) => this.processo.on('exit', (codigo, sinal) => r(sinal || codigo)));
    this.respostas = [];
    this.esperando = [];
    readline.createInterface({ input: this.processo.stdout }).on('line', (linha) => {
      if (linha.startsWith('# ')) console.log(linha);
      if (!linha.startsWith('{')) return;
      const l = JSON.parse(linha);
      const f = this.esperando.shift();
      if (f) f(l); else this.respostas.push(l);
    });
  }

  vivo() { return this.processo.exitCode === null && this.processo.signalCode === null; }

  // The next line; null when the program ends first or, with `limite`, says nothing for that
  // many ms.
  linha(limite) {
    if (this.respostas.length) return Promise.resolve(this.respostas.shift());
    return new Promise((r) => {
      let relogio;
      const f = (l) => { clearTimeout(relogio); r(l); };
      if (limite !== undefined) {
        relogio = setTimeout(() => { this.esperando = this.esperando.filter((x) => x !== f); r(null); }, limite);
      }
      this.esperando.push(f);
      this.fim.then(() => f(null));
    });
  }

  // Writes one line and gives back the answer line, or {erro} when the program has ended or does
  // not answer within `limite` ms.
  async enviar(objeto, limite) {
    if (!this.vivo()) return { erro: 'o programa terminou' };
    this.processo.stdin.write(JSON.stringify(objeto) + '\n');
    return (await this.linha(limite)) || { erro: 'sem resposta do programa' };
  }

  // Runs `corpo` in the page (see pagina_webkit.cpp) and gives back its value, or {erro}.
  async js(corpo, limite = 30000) {
    const r = await this.enviar({ js: corpo }, limite);
    return 'erro' in r ? { erro: r.erro } : r.ok;
  }

  // Ends the input, waits up to `limite` ms for the session to end (then kills its whole process
  // group), removes its folder, and gives back how it ended: an exit status, a signal's name, or
  // "preso".
  async fechar(limite = 60000) {
    if (this.vivo()) this.processo.stdin.end();
    const fim = await Promise.race([this.fim, new Promise((r) => setTimeout(() => r('preso'), limite).unref())]);
    if (fim === 'preso') {
      try { process.kill(-this.processo.pid, 'SIGKILL'); } catch { /* already gone */ }
      await this.fim;
    }
    fs.rmSync(this.pasta, { recursive: true, force: true });
    return fim;
  }
}
