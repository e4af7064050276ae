// Test host for the page: serves web/ over http on 127.0.0.1 under the program's content
// security policy, runs the service double, one command harness per page (with a stand-in model
// server when a test asks for one), and gives the page the same global interface that the
// program injects:
//
//   window.__KORVANE__ = { invoke(cmd, args), listen(evento, fn) }
//
// (option nomeGlobal puts it under another name)
// invoke answers a Promise that resolves with the command's JSON result or rejects with the
// native failure text as a plain string; listen calls fn({event, payload}) for every event of
// that name and answers a Promise of a function that stops listening. A test sees the commands
// called, can hold a command back or answer it in place of the command layer, and sends events.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const aqui = path.dirname(fileURLToPath(import.meta.url));
export const RAIZ = path.resolve(aqui, '..', '..');
export const WEB = path.join(RAIZ, 'web');
const BUILD = process.env.KORVANE_BUILD || path.join(RAIZ, 'build');
const HARNESS = path.join(BUILD, 'tests', 'korvane-harness');
const DUPLO = path.join(BUILD, 'tests', 'duplo', 'korvane-duplo-servico');
const MODELO = path.join(BUILD, 'tests', 'modelo_duplo', 'korvane-modelo-duplo-servico');
const CHROMIUM = process.env.KORVANE_CHROMIUM || '/usr/bin/chromium';

// The packaged configuration's policy.
export const POLITICA = "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self' data:";

// The window: 256 x 560 device pixels at zoom 0.85.
export const JANELA = { width: 301, height: 659, escala: 0.85 };

export const CHAVE = 'kvn_teste';
export const CHAVE_LEITURA = 'kvn_leitura';
export const CHAVE_SEM_NOTAS = 'kvn_semnotas';

const TIPOS = { '.html': 'text/html; charset=utf-8', '.css': 'text/css; charset=utf-8', '.js': 'text/javascript; charset=utf-8' };

function esperarLinha(processo, padrao, ms) {
  return new Promise((resolve, reject) => {
    const leitor = readline.createInterface({ input: processo.stdout });
    const prazo = setTimeout(() => reject(new Error('tempo esgotado esperando ' + padrao)), ms);
    leitor.on('line', (linha) => {
      const m = padrao.exec(linha);
      if (m) { clearTimeout(prazo); leitor.close(); resolve(m); }
    });
    processo.once('exit', (codigo) => { clearTimeout(prazo); reject(new Error('saiu com ' + codigo)); });
  });
}

// The service double, shared by the tests of one file; with `semente` (a seed object, see
// tests/duplo/duplo_semente.cpp) its account holds that seed instead of the demonstration.
export async function iniciarDuplo(opcoes = {}) {
  const pasta = opcoes.semente ? fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-semente-')) : null;
  const semente = [];
  if (pasta) {
    fs.writeFileSync(path.join(pasta, 'semente.json'), JSON.stringify(opcoes.semente));
    semente.push('--semente', path.join(pasta, 'semente.json'));
  }
  const processo = spawn(DUPLO, [
    '--porta', '0',
    '--chave', CHAVE,
    '--chave', CHAVE_LEITURA, '--permissoes', 'favoritos:ler,notas:ler',
    '--chave', CHAVE_SEM_NOTAS, '--permissoes', 'favoritos:ler,favoritos:escrever',
    ...semente,
    '--ate-stdin-fechar'
  ], { stdio: ['pipe', 'pipe', 'inherit'] });
  const m = await esperarLinha(processo, /^porta (\d+)$/, 10000);
  return {
    origem: 'http://127.0.0.1:' + m[1],
    async fechar() {
      processo.stdin.end();
      if (processo.exitCode === null) await once(processo, 'exit');
      if (pasta) fs.rmSync(pasta, { recursive: true, force: true });
    }
  };
}

// The stand-in model server, answering chat requests by the given rules (see its program).
async function iniciarModelo(regras) {
  const pasta = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-modelo-'));
  const roteiro = path.join(pasta, 'roteiro.json');
  fs.writeFileSync(roteiro, JSON.stringify(regras));
  const processo = spawn(MODELO, ['--porta', '0', '--roteiro', roteiro], { stdio: ['ignore', 'pipe', 'inherit'] });
  const m = await esperarLinha(processo, /^porta (\d+)$/, 10000);
  return {
    origem: 'http://127.0.0.1:' + m[1],
    async fechar() {
      if (processo.exitCode === null) {
        processo.kill('SIGTERM');
        await once(processo, 'exit');
      }
      fs.rmSync(pasta, { recursive: true, force: true });
    }
  };
}

// Static server of web/, shared by the tests of one file.
export async function iniciarServidor() {
  const servidor = http.createServer((req, res) => {
    const caminho = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    if (caminho === '/__vazio') {
      res.writeHead(200, { 'Content-Type': TIPOS['.html'], 'Content-Security-Policy': POLITICA });
      res.end('<!DOCTYPE html><title>vazio</title><link rel="icon" href="data:,">');
      return;
    }
    const nome = caminho === '/' ? 'index.html' : caminho.slice(1);
    const arquivo = path.join(WEB, nome);
    if (nome.includes('/') || nome.startsWith('.') || !fs.existsSync(arquivo)) {
      res.writeHead(404, { 'Content-Type': 'text/plain' });
      res.end('não encontrado');
      return;
    }
    const tipo = TIPOS[path.extname(nome)] || 'application/octet-stream';
    const cabecalhos = { 'Content-Type': tipo, 'Cache-Control': 'no-store' };
    if (tipo.startsWith('text/html')) cabecalhos['Content-Security-Policy'] = POLITICA;
    res.writeHead(200, cabecalhos);
    res.end(fs.readFileSync(arquivo));
  });
  servidor.listen(0, '127.0.0.1');
  await once(servidor, 'listening');
  return {
    origem: 'http://127.0.0.1:' + servidor.address().port,
    async fechar() { servidor.close(); await once(servidor, 'close'); }
  };
}

export async function iniciarNavegador() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync']
  });
}

// One run of the real command layer, driven by JSON lines.
class Harness {
  constructor(servico, opcoes) {
    const args = ['--servico', servico];
    for (const [nome, valor] of Object.entries(opcoes.cofre || {})) args.push('--cofre', nome + '=' + valor);
    if (opcoes.restaurar) args.push('--restaurar');
    if (opcoes.argumentos) args.push(...opcoes.argumentos);   // further harness options of a test
    if (opcoes.origemModelo) args.push('--modelo', opcoes.origemModelo);
    this.cache = fs.mkdtempSync(path.join(os.tmpdir(), 'korvane-pagina-'));
    args.push('--cache', this.cache);
    this.processo = spawn(HARNESS, args, { stdio: ['pipe', 'pipe', 'pipe'] });
    this.proximo = 1;
    this.esperando = new Map();
    this.saidas = [];          // every line that is not an answer: events, window, opener, clipboard
    this.aoEvento = null;
    this.esperandoCofre = [];
    this.erros = '';
    this.processo.stderr.on('data', (d) => { this.erros += d; });
    readline.createInterface({ input: this.processo.stdout }).on('line', (linha) => this.linha(linha));
    this.processo.on('exit', () => {
      for (const { reject } of this.esperando.values()) reject(new Error('a camada de comandos saiu: ' + this.erros));
      this.esperando.clear();
    });
  }

  linha(texto) {
    const l = JSON.parse(texto);
    if ('id' in l && this.esperando.has(l.id)) {
      const { resolve } = this.esperando.get(l.id);
      this.esperando.delete(l.id);
      resolve('erro' in l ? { erro: l.erro } : { ok: l.ok });
      return;
    }
    if ('cofre' in l) {
      const f = this.esperandoCofre.shift();
      if (f) f(l.cofre);
      return;
    }
    this.saidas.push(l);
    if ('evento' in l && this.aoEvento) this.aoEvento(l.evento, l.dados);
  }

  enviar(objeto) {
    this.processo.stdin.write(JSON.stringify(objeto) + '\n');
  }

  // Raw bytes from the page come as {bytes_base64, headers} and travel as the harness reads them.
  chamar(comando, args) {
    const id = this.proximo++;
    return new Promise((resolve, reject) => {
      this.esperando.set(id, { resolve, reject });
      if (args && typeof args.bytes_base64 === 'string') {
        this.enviar({ comando, bytes_base64: args.bytes_base64, headers: args.headers || {}, id });
      } else {
        this.enviar({ comando, args: args && typeof args === 'object' ? args : {}, id });
      }
    });
  }

  cofre() {
    return new Promise((resolve) => {
      this.esperandoCofre.push(resolve);
      this.enviar({ cofre: null });
    });
  }

  async fechar() {
    this.processo.stdin.end();
    if (this.processo.exitCode === null) await once(this.processo, 'exit');
    fs.rmSync(this.cache, { recursive: true, force: true });
  }
}

// What the program injects, written as the program's helper script would be.
function interfaceInjetada(nomeGlobal) {
  const chamar = window.__korvaneHospede;
  const avisar = window.__korvaneViolacao;
  delete window.__korvaneHospede;
  delete window.__korvaneViolacao;
  const ouvintes = new Map();
  Object.defineProperty(window, Symbol.for('korvane.hospede.emitir'), {
    value(evento, dados) {
      for (const fn of (ouvintes.get(evento) || []).slice()) {
        try { fn({ event: evento, payload: dados }); } catch (e) { setTimeout(() => { throw e; }); }
      }
    }
  });
  document.addEventListener('securitypolicyviolation', (e) => {
    avisar(e.violatedDirective + ' ' + e.blockedURI + ' ' + (e.sourceFile || '') + ':' + e.lineNumber);
  });
  window[nomeGlobal] = Object.freeze({
    invoke(cmd, args, opcoes) {
      if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
        const bytes = args instanceof ArrayBuffer ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
        let texto = '';
        for (let i = 0; i < bytes.length; i += 0x8000) texto += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        const headers = {};
        for (const [n, v] of Object.entries((opcoes && opcoes.headers) || {})) headers[n.toLowerCase()] = String(v);
        args = { bytes_base64: btoa(texto), headers };
      }
      return chamar(String(cmd), args === undefined ? {} : args).then((r) => {
        if ('erro' in r) throw r.erro;
        return r.ok;
      });
    },
    listen(evento, fn) {
      const lista = ouvintes.get(evento) || [];
      lista.push(fn);
      ouvintes.set(evento, lista);
      return Promise.resolve(() => {
        const atual = ouvintes.get(evento) || [];
        const i = atual.indexOf(fn);
        if (i >= 0) atual.splice(i, 1);
      });
    }
  });
}

// One page of the program with its own command layer and its own browser context (own local
// storage). `problemas` collects console errors, page errors and policy violations.
export async function abrirPagina(ambiente, opcoes = {}) {
  // Option `modelo` (a list of the stand-in's rules): the command layer gets a model that is
  // ready and asks a stand-in model server of its own, answering by those rules.
  const modelo = opcoes.modelo ? await iniciarModelo(opcoes.modelo) : null;
  const harness = new Harness(ambiente.duplo.origem, modelo ? { ...opcoes, origemModelo: modelo.origem } : opcoes);
  const contexto = await ambiente.navegador.newContext({
    viewport: { width: JANELA.width, height: JANELA.height },
    deviceScaleFactor: JANELA.escala,
    locale: opcoes.locale || 'pt-BR',
    reducedMotion: 'reduce'
  });
  const problemas = [];
  const chamadas = [];
  const retidos = new Map();   // command name -> promise that holds its calls back
  // command name -> function(args) answering {ok} or {erro} in place of the command layer
  const substitutos = new Map(Object.entries(opcoes.respostas || {}));
  await contexto.exposeBinding('__korvaneHospede', async (_fonte, comando, args) => {
    chamadas.push({ comando, args });
    if (retidos.has(comando)) await retidos.get(comando);
    if (substitutos.has(comando)) return substitutos.get(comando)(args);
    return harness.chamar(comando, args);
  });
  await contexto.exposeBinding('__korvaneViolacao', (_fonte, texto) => { problemas.push('CSP: ' + texto); });
  await contexto.addInitScript(interfaceInjetada, opcoes.nomeGlobal || '__KORVANE__');
  const pagina = await contexto.newPage();
  pagina.on('console', (m) => {
    if (m.type() !== 'error' && !/Content Security Policy|Refused to/i.test(m.text())) return;
    const url = (m.location() && m.location().url) || '';
    problemas.push('console: ' + m.text() + ' ' + url);
  });
  pagina.on('pageerror', (e) => problemas.push('erro na página: ' + e.message));
  harness.aoEvento = (evento, dados) => {
    pagina.evaluate(([n, d]) => window[Symbol.for('korvane.hospede.emitir')](n, d), [evento, dados])
      .catch(() => { /* the page is between two documents */ });
  };

  const base = ambiente.servidor.origem;
  if (opcoes.guardado) {
    await pagina.goto(base + '/__vazio');
    await pagina.evaluate((v) => { for (const [k, x] of Object.entries(v)) localStorage.setItem(k, x); }, opcoes.guardado);
  }
  if (opcoes.antesDeCarregar) await opcoes.antesDeCarregar(pagina);
  await pagina.goto(base + '/index.html');

  return {
    pagina,
    harness,
    problemas,
    chamadas,
    // An event of the native side, as the shell would deliver it.
    emitir(evento, dados = null) {
      return pagina.evaluate(([n, d]) => window[Symbol.for('korvane.hospede.emitir')](n, d), [evento, dados]);
    },
    // Holds back the calls of one command until the returned function is called.
    segurar(comando) {
      let soltar;
      retidos.set(comando, new Promise((r) => { soltar = r; }));
      return () => { retidos.delete(comando); soltar(); };
    },
    // Answers one command with fn(args) ({ok: value} or {erro: text}, or a promise of one)
    // from the test instead of the command layer (null: the layer again).
    responder(comando, fn) {
      if (fn) substitutos.set(comando, fn);
      else substitutos.delete(comando);
    },
    // Desktop actions seen so far ({"janela": ...}, {"aberto": ...}, ...).
    acoes(tipo) {
      return harness.saidas.filter((s) => tipo in s).map((s) => s[tipo]);
    },
    async fechar() {
      await contexto.close();
      await harness.fechar();
      if (modelo) await modelo.fechar();
    }
  };
}

// Everything one test file (or one group of its tests) needs, started once; `opcoes` go to the
// service double.
export async function iniciarAmbiente(opcoes = {}) {
  const [duplo, servidor, navegador] = await Promise.all([iniciarDuplo(opcoes), iniciarServidor(), iniciarNavegador()]);
  return {
    duplo,
    servidor,
    navegador,
    async fechar() {
      await navegador.close();
      await servidor.fechar();
      await duplo.fechar();
    }
  };
}
