// Main page script: the two screens, the account, the mode and its tabs, the AI view (requests,
// replies, confirmation, note view, folder list) with the Markdown of notes, the AI badge, the
// update banner, events and the keyboard.
// The native side does all the work; this script only shows. It reaches the native side through
// the global interface that the program injects, window.__KORVANE__: invoke(command, args)
// answers a Promise of the command's JSON result, rejected with the native text; listen(event,
// handler) calls handler({event, payload}) for each event of that name.
'use strict';

// ---------------------------------------------------------------------------------------------
// Bridge
// Commands and events of the native side, two element helpers, and the calls into the manual
// view.

const ponte = window.__KORVANE__ || null;

function invocar(comando, args) {
  if (!ponte) return Promise.reject('A ponte com o programa não está disponível.');
  try {
    return Promise.resolve(ponte.invoke(comando, args || {}));
  } catch (e) {
    return Promise.reject(textoDeErro(e));
  }
}

// The handler gets the event's payload; the program delivers {event, payload}.
function escutar(evento, fn) {
  if (!ponte) return;
  try {
    Promise.resolve(ponte.listen(evento, function (e) { fn(e ? e.payload : null); }))
      .catch(function () { /* no event then */ });
  } catch (e) { /* no event then */ }
}

// A failed command's text, as the native side sent it.
function textoDeErro(erro) {
  if (typeof erro === 'string') return erro;
  if (erro instanceof Error) return erro.message;
  return String(erro);
}

function el(id) {
  return document.getElementById(id);
}

function mostrarEl(elemento, sim) {
  elemento.hidden = !sim;
}

// The manual view is a module of its own; the page works without it.
function temManual() {
  return typeof Manual !== 'undefined' && Manual !== null && typeof Manual === 'object';
}
function manualChamar(nome, arg) {
  if (temManual() && typeof Manual[nome] === 'function') return Manual[nome](arg);
  return undefined;
}
function manualOcupado() {
  return !!manualChamar('ocupado');
}

// ---------------------------------------------------------------------------------------------
// Script state
// The AI view's list, note and confirmation; the mode, the account's permissions (`pode`, which
// manual.js reads too) and the local AI's state; the badge's texts; local storage.

let modo = 'nada';
let etapaForte = 0;
let antesDaNota = null;
let linkNota = null;
let itens = [];
let sel = 0;
let pastas = [];
let abertas = new Map();
let manual = false;
let temIa = true;
let pode = {};
let ultimoTexto = null;
let ocupado = false;
let estadoIaAtual = 'desligada';
let trocandoChave = false;
let atualizando = false;

// Only the latest state query may draw: an older answer that arrives late is dropped.
let geracaoEstado = 0;
// Until the first state answer it is not known whether this edition has the AI: the switch and
// the badge wait for it, so the edition without AI never flashes them.
let estadoLido = false;
// A key test is in flight.
let testandoChave = false;
// The site's error line holds the text of a sign-out that failed: it is taken away as soon as an
// account is connected again, and by the next sign-out.
let falhaDeSairNaTela = false;

const ROTULOS_IA = {
  desligada: 'IA',
  carregando: 'IA…',
  pronta: 'IA ✓',
  erro: 'IA ✗'
};
const DICAS_IA = {
  desligada: 'IA local desligada (liga quando você pede algo)',
  carregando: 'Carregando a IA local…',
  pronta: 'IA local pronta (roda no seu computador)',
  erro: 'A IA local não iniciou'
};

function lerLocal(chave) {
  try { return localStorage.getItem(chave); } catch (e) { return null; }
}
function gravarLocal(chave, valor) {
  try { localStorage.setItem(chave, valor); } catch (e) { /* ignored */ }
}

// ---------------------------------------------------------------------------------------------
// Small operations
// The status line; clearing the list, the note and the whole AI view; the request field.

// `texto`: a text, or nodes (see tNos).
function mostrarStatus(texto, classe) {
  const status = el('status');
  status.replaceChildren.apply(status, [].concat(texto));
  status.className = classe ? 'status ' + classe : 'status';
}

function limparLista() {
  modo = 'nada';
  itens = [];
  sel = 0;
  el('lista').replaceChildren();
}

function fecharNota() {
  mostrarEl(el('nota'), false);
  el('nota-titulo').textContent = '';
  el('nota-conteudo').replaceChildren();
  linkNota = null;
}

function limpar() {
  el('pedido').value = '';
  ultimoTexto = null;
  mostrarEl(el('confirmacao'), false);
  etapaForte = 0;
  fecharNota();
  antesDaNota = null;
  limparLista();
  mostrarStatus('');
}

function telaPrincipalVisivel() {
  return !el('tela-principal').hidden;
}

function focarPedido() {
  el('pedido').focus();
}

// ---------------------------------------------------------------------------------------------
// Markdown of notes. Built element by element: every piece of the note goes in as text.
// manual.js's note viewer calls `markdown` too.

// The inline spans, tried in this order at each position.
const SPANS = [
  { re: /`([^`]+)`/y, fazer: function (m) { return elementoTexto('code', m[1]); } },
  { re: /\*\*([\s\S]+?)\*\*/y, fazer: function (m) { const e = document.createElement('strong'); e.append.apply(e, inline(m[1])); return e; } },
  { re: /\*([^*\s][^*]*?)\*/y, fazer: function (m) { return elementoTexto('em', m[1]); } },
  { re: /_([^_\s][^_]*?)_/y, fazer: function (m) { return elementoTexto('em', m[1]); } },
  { re: /!?\[([^\]]*)\]\(([^)\s]+)\)/y, fazer: function (m) { return linkDaNota(m[1], m[2]); } }
];

function elementoTexto(tag, texto) {
  const e = document.createElement(tag);
  e.textContent = texto;
  return e;
}

// A link or an image reference: only http and https addresses do anything, and images are
// never loaded.
function linkDaNota(rotulo, url) {
  const a = elementoTexto('a', rotulo === '' ? url : rotulo);
  a.title = url;
  if (/^https?:\/\//i.test(url)) {
    a.href = '#';
    a.addEventListener('click', function (ev) {
      ev.preventDefault();
      invocar('abrir', { url: url }).catch(function () { /* nothing to show */ });
    });
  }
  return a;
}

function inline(texto) {
  const nos = [];
  let inicio = 0;
  let i = 0;
  while (i < texto.length) {
    const c = texto[i];
    let feito = null;
    if (c === '`' || c === '*' || c === '_' || c === '[' || c === '!') {
      for (const span of SPANS) {
        span.re.lastIndex = i;
        const m = span.re.exec(texto);
        if (m) { feito = { no: span.fazer(m), fim: i + m[0].length }; break; }
      }
    }
    if (!feito) { i++; continue; }
    if (i > inicio) nos.push(document.createTextNode(texto.slice(inicio, i)));
    nos.push(feito.no);
    i = inicio = feito.fim;
  }
  if (inicio < texto.length) nos.push(document.createTextNode(texto.slice(inicio)));
  return nos;
}

function markdown(texto) {
  const blocos = [];
  let lista = null;
  let paragrafo = null;
  let codigo = null;
  const fechar = function () { lista = null; paragrafo = null; };
  for (const linha of String(texto).split('\n')) {
    const aparada = linha.trim();
    if (codigo) {
      if (aparada.startsWith('```')) codigo = null;
      else codigo.append(linha + '\n');
      continue;
    }
    if (aparada.startsWith('```')) {
      fechar();
      codigo = document.createElement('pre');
      blocos.push(codigo);
      continue;
    }
    if (aparada === '') { fechar(); continue; }
    let m = /^(#{1,6})\s+([\s\S]*)$/.exec(linha);
    if (m) {
      fechar();
      const titulo = document.createElement(m[1].length <= 2 ? 'h3' : 'h4');
      titulo.append.apply(titulo, inline(m[2]));
      blocos.push(titulo);
      continue;
    }
    m = /^\s*([-*+]|\d+[.)])\s+(?:\[([ xX])\]\s+)?([\s\S]*)$/.exec(linha);
    if (m) {
      paragrafo = null;
      const tag = /\d/.test(m[1]) ? 'OL' : 'UL';
      if (!lista || lista.tagName !== tag) {
        lista = document.createElement(tag);
        blocos.push(lista);
      }
      const li = document.createElement('li');
      if (m[2] !== undefined) {
        const feita = m[2] !== ' ';
        li.className = feita ? 'tarefa feita' : 'tarefa';
        li.append(feita ? '☑ ' : '☐ ');
      }
      li.append.apply(li, inline(m[3]));
      lista.append(li);
      continue;
    }
    m = /^>\s?([\s\S]*)$/.exec(linha);
    if (m) {
      fechar();
      const citacao = document.createElement('blockquote');
      citacao.append.apply(citacao, inline(m[1]));
      blocos.push(citacao);
      continue;
    }
    if (aparada.startsWith('|')) {
      lista = null;
      if (!paragrafo || paragrafo.tagName !== 'PRE') {
        paragrafo = document.createElement('pre');
        blocos.push(paragrafo);
      }
      paragrafo.append(linha + '\n');
      continue;
    }
    lista = null;
    if (!paragrafo || paragrafo.tagName !== 'P') {
      paragrafo = document.createElement('p');
      blocos.push(paragrafo);
    } else {
      paragrafo.append(document.createElement('br'));
    }
    paragrafo.append.apply(paragrafo, inline(linha));
  }
  return blocos;
}

// ---------------------------------------------------------------------------------------------
// AI badge
// The header's mark of the local AI's state, with its hint.

function mostrarIa(estadoIa, erro) {
  estadoIaAtual = estadoIa;
  const selo = el('ia');
  selo.setAttribute('data-status', String(estadoIa));
  const conhecido = Object.prototype.hasOwnProperty.call(ROTULOS_IA, estadoIa);
  selo.textContent = conhecido ? ROTULOS_IA[estadoIa] : 'IA';
  if (typeof erro === 'string' && erro !== '') {
    selo.title = DICAS_IA.erro + ': ' + erro;
  } else {
    selo.title = conhecido ? DICAS_IA[estadoIa] : 'IA local';
  }
}

// ---------------------------------------------------------------------------------------------
// Screens
// The key screen or the main screen, chosen from `estado_app` alone; each answer also sets the
// badge, the shortcut hint and the permissions.

// The nodes of the key screen's account line.
function textoChaveAtual(e) {
  if (!e.conectado) return [];
  const apelido = isolado(e.apelido == null ? '' : String(e.apelido));
  const nome = e.nome_chave;
  if (typeof nome === 'string' && nome.startsWith('oauth:')) {
    return ['Conectado pelo site como ', apelido, '.'];
  }
  if (typeof nome !== 'string' || nome === '') {
    return ['Conectado como ', apelido, '.'];
  }
  return ['Chave atual: "', isolado(nome), '" (', apelido, ').'];
}

const DICA_ATALHO_OK = 'Atalho: Ctrl+Alt+R abre e fecha esta janela.';
const DICA_ATALHO_FALHOU = 'O atalho Ctrl+Alt+R não funcionou aqui (comum no Wayland). Cadastre o comando ' +
  '"korvane-desktop --toggle" como atalho do seu desktop. No Hyprland: ' +
  'bind = CTRL ALT, R, exec, korvane-desktop --toggle';

async function atualizarEstado() {
  const minha = ++geracaoEstado;
  let e;
  try {
    e = await invocar('estado_app');
  } catch (erro) {
    return;
  }
  if (minha !== geracaoEstado || e === null || typeof e !== 'object') return;

  const primeiraLeitura = !estadoLido;
  estadoLido = true;
  const querChave = !e.conectado || trocandoChave;
  mostrarEl(el('tela-chave'), querChave);
  mostrarEl(el('tela-principal'), !querChave);

  mostrarEl(el('cancelar-chave'), !!e.conectado);
  mostrarEl(el('chave-atual'), !!e.conectado);
  el('chave-atual').replaceChildren.apply(el('chave-atual'), textoChaveAtual(e));

  mostrarIa(e.ia, e.erro_ia);

  el('dica-atalho').textContent = e.atalho_ok ? DICA_ATALHO_OK : DICA_ATALHO_FALHOU;

  pode = e;
  if (e.conectado) esquecerFalhaDeSair();

  if (e.tem_ia === false && temIa) {
    temIa = false;
    manual = true;
    mostrarModo();
  } else if (primeiraLeitura) {
    mostrarControlesIa();
  }

  if (querChave) {
    el('chave').focus();
    return;
  }
  ajustarCabecalho();
  el('apelido').textContent = e.apelido == null ? '' : String(e.apelido);
  if (manual) manualChamar('entrar');
  if (e.pode_escrever === false) {
    mostrarStatus('Esta chave só pode ver. Para guardar e organizar, crie uma com ' +
      '"Adicionar e organizar favoritos e pastas".');
  } else if (e.pode_notas === false) {
    mostrarStatus('Esta chave não vê notas. Para usar notas, troque por uma com "Ver notas" e ' +
      '"Criar e editar notas".');
  }
  focarPedido();
}

// ---------------------------------------------------------------------------------------------
// Account: key, site sign-in, key change, sign-out

// A line of the key screen, shown where it can be read: the screen scrolls, and while the key is
// being changed the lines under the key form start below the window's edge.
function mostrarLinhaChave(linha, texto) {
  linha.textContent = texto;
  if (texto !== '') linha.scrollIntoView({ block: 'nearest' });
}

function esquecerFalhaDeSair() {
  if (!falhaDeSairNaTela) return;
  falhaDeSairNaTela = false;
  el('erro-site').textContent = '';
}

function contaNova() {
  trocandoChave = false;
  manualChamar('zerar');
  limpar();
  atualizarEstado();
}

async function conectarChave(ev) {
  ev.preventDefault();
  if (testandoChave) return;
  testandoChave = true;
  const campo = el('chave');
  const erro = el('erro-chave');
  mostrarLinhaChave(erro, 'Testando a chave…');
  try {
    await invocar('conectar', { chave: campo.value });
    campo.value = '';
    erro.textContent = '';
    contaNova();
  } catch (falha) {
    mostrarLinhaChave(erro, textoDeErro(falha));
  } finally {
    testandoChave = false;
  }
}

async function entrarSite() {
  const botao = el('entrar-site');
  falhaDeSairNaTela = false;
  el('erro-site').textContent = '';
  botao.disabled = true;
  mostrarEl(el('entrando'), true);
  try {
    await invocar('entrar_site');
    contaNova();
  } catch (falha) {
    const texto = textoDeErro(falha);
    if (texto !== 'Cancelado.') mostrarLinhaChave(el('erro-site'), texto);
  } finally {
    botao.disabled = false;
    mostrarEl(el('entrando'), false);
  }
}

function trocarChave() {
  trocandoChave = true;
  el('chave').value = '';
  el('erro-chave').textContent = '';
  atualizarEstado();
}

function cancelarTroca() {
  trocandoChave = false;
  el('erro-chave').textContent = '';
  atualizarEstado();
}

function sairVisivel() {
  return !el('sair-caixa').hidden;
}

function perguntarSair() {
  if (modo === 'confirmar' || manualOcupado()) return;
  el('sair-texto').replaceChildren.apply(el('sair-texto'), tNos('sair.pergunta', { apelido: el('apelido').textContent }));
  mostrarEl(el('sair-caixa'), true);
  el('sair-nao').focus();
}

function fecharSair() {
  mostrarEl(el('sair-caixa'), false);
  focarPedido();
}

async function sair() {
  mostrarEl(el('sair-caixa'), false);
  esquecerFalhaDeSair();
  let falhou = null;
  try {
    await invocar('desconectar');
  } catch (falha) {
    falhou = textoDeErro(falha);
  }
  // A failed sign-out may still have ended the connection (the credential store kept the key,
  // say): the state read afresh decides the screen, and the failure shows on that screen.
  manualChamar('zerar');
  limpar();
  trocandoChave = false;
  el('apelido').textContent = '';
  el('erro-chave').textContent = '';
  await atualizarEstado();
  if (falhou === null) return;
  if (!telaPrincipalVisivel()) {
    mostrarLinhaChave(el('erro-site'), falhou);
    falhaDeSairNaTela = true;
  } else if (manual) manualChamar('avisarErro', falhou);
  else mostrarStatus(falhou, 'erro');
}

// ---------------------------------------------------------------------------------------------
// Mode
// The AI view or the manual view, switched by the header's button, its tabs and Tab; the choice
// is kept in local storage.

function mostrarControlesIa() {
  const botao = el('modo');
  botao.setAttribute('data-modo', manual ? 'manual' : 'ia');
  mostrarEl(botao, temIa && estadoLido);
  mostrarEl(el('ia'), !manual && estadoLido);
}

function mostrarModo() {
  mostrarControlesIa();
  mostrarEl(el('status'), !manual);
  mostrarEl(el('lista'), !manual);
  el('pedido').placeholder = t(manual ? 'campo.manual' : 'campo.ia');
  el('teclas').textContent = t(!temIa ? 'teclas.sem.ia' : manual ? 'teclas.manual' : 'teclas.ia');
  manualChamar('mostrar', manual);
  ajustarCabecalho();
  if (!manual) {
    document.querySelectorAll('.cab-aba').forEach(function (aba) { aba.classList.remove('ativa'); });
  }
}

// The header never wraps: with wide fonts (or longer English tab names) the colour buttons
// drop their labels so that every control stays in the window.
function ajustarCabecalho() {
  const cab = document.querySelector('.cab');
  if (!cab || cab.offsetParent === null) return;
  cab.classList.remove('apertado');
  if (cab.scrollWidth > cab.clientWidth) cab.classList.add('apertado');
}

function alternarModo() {
  if (!temIa || modo === 'confirmar' || manualOcupado()) return;
  manual = !manual;
  gravarLocal('korvane.modo', manual ? 'manual' : 'ia');
  invocar('definir_modo', { manual: manual }).catch(function () { /* ignored */ });
  limpar();
  mostrarModo();
  if (manual) manualChamar('entrar');
  else mostrarStatus(t('modo.ia'));
  focarPedido();
}

function clicarAba(ev) {
  if (modo === 'confirmar' || manualOcupado()) return;
  if (!manual) alternarModo();
  manualChamar('aba', ev.currentTarget.getAttribute('data-aba'));
  focarPedido();
}

// ---------------------------------------------------------------------------------------------
// AI view: requests, replies, choices, confirmation, the note view and the folder list
// (its keys are with the others under Keyboard).

function dominio(url) {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch (e) {
    return String(url);
  }
}

function sufixoTempo(caminho, ms) {
  if (caminho !== 'ia') return '';
  const s = (Math.round((Number(ms) || 0) / 100) / 10).toFixed(1);
  return '  (IA, ' + s + ' s)';
}

function lista(v) {
  return Array.isArray(v) ? v : [];
}

function pedidoNovo() {
  const texto = el('pedido').value;
  return texto.trim() !== '' && texto !== ultimoTexto;
}

async function enviar(texto) {
  if (ocupado || String(texto).trim() === '') return;
  ocupado = true;
  ultimoTexto = texto;
  // A note this request opens comes from the request, not from the list shown before it.
  antesDaNota = null;
  limparLista();
  try {
    if (await invocar('precisa_ia', { texto: texto }) === true) {
      mostrarStatus(estadoIaAtual === 'pronta' ? 'pensando' :
        'carregando a IA local (só na primeira vez, uns 20 s)', 'pensando');
    }
    mostrarResposta(await invocar('pedir', { texto: texto }));
  } catch (falha) {
    mostrarStatus(textoDeErro(falha), 'erro');
  } finally {
    ocupado = false;
  }
}

function mostrarResposta(resposta) {
  const r = resposta && typeof resposta === 'object' ? resposta : {};
  const s = r.saida && typeof r.saida === 'object' ? r.saida : {};
  const sufixo = sufixoTempo(r.caminho, r.ms);
  mostrarEl(el('confirmacao'), false);
  if (s.tipo !== 'nota') fecharNota();
  switch (s.tipo) {
    case 'favoritos':
      mostrarStatus([isolado(String(s.titulo), true), sufixo]);
      desenhar('favoritos', lista(s.itens));
      break;
    case 'pastas':
      mostrarStatus(lista(s.itens).length + ' pastas · Enter ou clique abre e fecha' + sufixo);
      montarPastas(lista(s.itens));
      abertas = new Map();
      desenhar('pastas', linhasDasPastas());
      break;
    case 'escolher':
    case 'escolher_nota':
      mostrarStatus([isolado(String(s.pergunta), true), ' · Enter escolhe' + sufixo]);
      desenhar(s.tipo, lista(s.itens));
      break;
    case 'notas':
      mostrarStatus([isolado(String(s.titulo), true), (lista(s.itens).length > 0 ? ' · Enter abre' : '') + sufixo]);
      desenhar('notas', lista(s.itens));
      break;
    case 'nota':
      mostrarStatus(sufixo.trim());
      abrirNota(s);
      break;
    case 'confirmar':
      mostrarStatus(sufixo.trim());
      limparLista();
      modo = 'confirmar';
      etapaForte = s.forte ? 1 : 0;
      el('pergunta').textContent = String(s.pergunta);
      dicaConfirmar(s.forte ? ['Enter', ' duas vezes para excluir · ', 'Esc', ' Não'] :
        ['Enter', ' Sim · ', 'Esc', ' Não']);
      el('confirmacao').classList.toggle('perigo', s.perigo === true);
      mostrarEl(el('confirmacao'), true);
      break;
    default:
      mostrarStatus([isolado(String(s.texto == null ? '' : s.texto), true), sufixo]);
      limparLista();
  }
}

// The confirmation's key hint: the key names in kbd, the rest as text.
function dicaConfirmar(partes) {
  el('teclas-confirmar').replaceChildren.apply(el('teclas-confirmar'), partes.map(function (p) {
    return p === 'Enter' || p === 'Esc' ? elementoTexto('kbd', p) : document.createTextNode(p);
  }));
}

async function responderConfirmacao(sim) {
  mostrarEl(el('confirmacao'), false);
  modo = 'nada';
  etapaForte = 0;
  if (!sim) {
    try { await invocar('cancelar'); } catch (e) { /* the step is gone either way */ }
    mostrarStatus('Cancelado.');
    return;
  }
  ocupado = true;
  mostrarStatus('salvando', 'pensando');
  try {
    mostrarStatus(String(await invocar('confirmar')));
    el('pedido').value = '';
    ultimoTexto = null;
  } catch (falha) {
    mostrarStatus(textoDeErro(falha), 'erro');
  } finally {
    ocupado = false;
  }
}

function linhaDaLista(item) {
  const li = document.createElement('li');
  li.setAttribute('role', 'option');
  let titulo = '';
  let detalhe = '';
  if (modo === 'pastas') {
    if (item.tipo === 'pasta') {
      const p = item.pasta;
      li.className = 'pasta';
      titulo = [(item.aberta ? '▾' : '▸') + ' ', isolado(String(p.nome))];
      if (p.notas) detalhe = 'suas notas';
      else if (p.links == null) detalhe = 'links fora das pastas';
      else detalhe = p.links + ' ' + (p.links === 1 ? 'link' : 'links');
    } else {
      li.className = 'sub';
      if (item.tipo === 'vazio') {
        titulo = item.dono === 'notas' ? '(nenhuma nota)' : '(vazia)';
      } else if (item.tipo === 'nota') {
        titulo = String(item.titulo);
        detalhe = item.trecho ? String(item.trecho) : '(vazia)';
      } else {
        titulo = String(item.titulo);
        detalhe = dominio(item.url);
      }
    }
  } else if (modo === 'notas' || modo === 'escolher_nota') {
    titulo = String(item.titulo);
    detalhe = item.trecho ? String(item.trecho) : '(vazia)';
  } else {
    titulo = String(item.titulo);
    detalhe = [isolado(dominio(item.url), true)];
    if (item.pasta && typeof item.pasta === 'object' && item.pasta.nome != null) {
      detalhe.push('  ·  ', isolado(String(item.pasta.nome)));
    }
  }
  const t1 = document.createElement('span');
  t1.className = 'titulo';
  t1.append.apply(t1, [].concat(titulo));
  const t2 = document.createElement('span');
  t2.className = 'detalhe';
  t2.append.apply(t2, [].concat(detalhe));
  li.append(t1, t2);
  return li;
}

function desenhar(novoModo, novos, novoSel) {
  modo = novoModo;
  itens = novos;
  sel = 0;
  el('lista').replaceChildren.apply(el('lista'), itens.map(function (item, i) {
    const li = linhaDaLista(item && typeof item === 'object' ? item : {});
    li.addEventListener('mousemove', function () { if (sel !== i) selecionar(i, false); });
    li.addEventListener('click', function () { ativar(i); });
    return li;
  }));
  selecionar(novoSel || 0);
}

function selecionar(i, rolar) {
  const linhas = el('lista').children;
  if (linhas.length === 0) return;
  sel = Math.max(0, Math.min(i, linhas.length - 1));
  for (let k = 0; k < linhas.length; k++) linhas[k].setAttribute('aria-selected', k === sel ? 'true' : 'false');
  if (rolar !== false) linhas[sel].scrollIntoView({ block: 'nearest' });
}

async function chamar(fn) {
  ocupado = true;
  try {
    mostrarResposta(await fn());
  } catch (falha) {
    mostrarStatus(textoDeErro(falha), 'erro');
  } finally {
    ocupado = false;
  }
}

async function abrirLinkEEsconder(url) {
  try {
    await invocar('abrir', { url: url });
    await invocar('esconder');
  } catch (falha) {
    mostrarStatus(textoDeErro(falha), 'erro');
  }
}

function ativar(i) {
  const item = itens[i];
  if (!item || typeof item !== 'object') return;
  const emPastas = modo === 'pastas';
  if (modo === 'favoritos' || (emPastas && item.tipo === 'link')) {
    abrirLinkEEsconder(item.url);
  } else if (emPastas && item.tipo === 'pasta') {
    alternarPasta(i);
  } else if (modo === 'notas' || (emPastas && item.tipo === 'nota')) {
    antesDaNota = { modo: modo, itens: itens, sel: i, status: Array.from(el('status').childNodes) };
    chamar(function () { return invocar('abrir_nota', { id: item.id }); });
  } else if (modo === 'escolher' || modo === 'escolher_nota') {
    // One choice at a time, whether picked by key or by click: a second one would find the
    // step the first one just replaced.
    if (ocupado) return;
    chamar(function () { return invocar('escolher', { indice: i }); });
  }
}

// The note view

function abrirNota(s) {
  limparLista();
  modo = 'nota';
  linkNota = typeof s.link === 'string' && s.link !== '' ? s.link : null;
  el('nota-titulo').textContent = String(s.titulo == null ? '' : s.titulo);
  el('nota-conteudo').replaceChildren.apply(el('nota-conteudo'), markdown(s.conteudo == null ? '' : s.conteudo));
  mostrarEl(el('nota'), true);
  el('nota').scrollTop = 0;
}

function voltarDaNota() {
  fecharNota();
  const antes = antesDaNota;
  antesDaNota = null;
  if (antes) {
    mostrarStatus(antes.status);
    desenhar(antes.modo, antes.itens, antes.sel);
  } else {
    modo = 'nada';
    mostrarStatus('');
  }
}

function abrirNotaNoSite() {
  if (!linkNota) return;
  invocar('abrir', { url: linkNota }).catch(function (falha) { mostrarStatus(textoDeErro(falha), 'erro'); });
}

// The folder list

const SEM_PASTA = { id: null, nome: 'Sem pasta', links: null };
const NOTAS = { id: 'notas', nome: 'Notas', links: null, notas: true };

function chavePasta(p) {
  return p.id == null ? 'sem' : p.id;
}

function montarPastas(recebidas) {
  pastas = recebidas.filter(function (p) { return p && typeof p === 'object'; }).concat([SEM_PASTA]);
  if (pode.pode_notas === true) pastas.push(NOTAS);
}

function linhasDasPastas() {
  const linhas = [];
  for (const p of pastas) {
    const chave = chavePasta(p);
    const aberta = abertas.has(chave);
    linhas.push({ tipo: 'pasta', pasta: p, aberta: aberta });
    if (!aberta) continue;
    const filhos = abertas.get(chave);
    if (filhos.length === 0) linhas.push({ tipo: 'vazio', dono: chave });
    for (const f of filhos) linhas.push(Object.assign({}, f, { tipo: p.notas ? 'nota' : 'link', dono: chave }));
  }
  return linhas;
}

async function buscarFilhos(p) {
  if (p.notas) {
    const r = await invocar('executar', { acao: { acao: 'listar_notas' } });
    return lista(r && r.saida && r.saida.itens);
  }
  return lista(await invocar('links_da_pasta', { pasta: p.id }));
}

async function alternarPasta(i, abrir) {
  const linha = itens[i];
  if (!linha || linha.tipo !== 'pasta' || ocupado) return;
  const p = linha.pasta;
  const chave = chavePasta(p);
  if (abrir == null) abrir = !abertas.has(chave);
  if (!abrir) {
    abertas.delete(chave);
    mostrarStatus('');
  } else {
    if (!abertas.has(chave)) {
      ocupado = true;
      mostrarStatus(['abrindo ', isolado(String(p.nome))], 'pensando');
      try {
        abertas.set(chave, await buscarFilhos(p));
      } catch (falha) {
        mostrarStatus(textoDeErro(falha), 'erro');
        return;
      } finally {
        ocupado = false;
      }
    }
    const n = abertas.get(chave).length;
    const nome = p.notas ? (n === 1 ? 'nota' : 'notas') : (n === 1 ? 'link' : 'links');
    mostrarStatus([isolado(String(p.nome)), ': ' + n + ' ' + nome + ' · Enter ' + (p.notas ? 'abre a nota' : 'abre o site')]);
  }
  desenhar('pastas', linhasDasPastas(), i);
}

function setaNasPastas(direita) {
  const linha = itens[sel];
  if (!linha) return;
  if (linha.tipo === 'pasta') {
    if (direita && !linha.aberta) alternarPasta(sel, true);
    else if (direita) selecionar(sel + 1);
    else if (linha.aberta) alternarPasta(sel, false);
    return;
  }
  if (direita) return;
  const dono = itens.findIndex(function (l) { return l.tipo === 'pasta' && chavePasta(l.pasta) === linha.dono; });
  if (dono >= 0) selecionar(dono);
}

// The address of the selected row, for Ctrl+C.
function enderecoSelecionado() {
  if (modo !== 'favoritos' && modo !== 'escolher' && modo !== 'pastas') return null;
  const item = itens[sel];
  if (!item || typeof item.url !== 'string' || (modo === 'pastas' && item.tipo !== 'link')) return null;
  return item.url;
}

async function copiarSelecionado(url) {
  try {
    await invocar('copiar', { texto: url });
    mostrarStatus(['Link copiado: ', isolado(url, true)]);
  } catch (falha) {
    mostrarStatus(textoDeErro(falha), 'erro');
  }
}

async function cancelarEscolha() {
  try { await invocar('cancelar'); } catch (e) { /* the step is gone either way */ }
  limparLista();
  mostrarStatus('Cancelado.');
}

// ---------------------------------------------------------------------------------------------
// Update banner: offers a newer version, answers a check asked from the tray, shows the
// installation's progress (never above 100%) and its failure.

// What the banner shows, kept so a language switch redraws it: a text key with its values, or a
// native text shown as it came.
let faixa = null;

function desenharFaixa() {
  if (!faixa) return;
  el('atualiza-texto').textContent = faixa.chave ? t(faixa.chave, faixa.vars) : faixa.texto;
  mostrarEl(el('atualiza-sim'), faixa.comBotao);
  mostrarEl(el('atualiza-nao'), !atualizando);
  el('atualiza-nao').textContent = t(faixa.comBotao ? 'atu.depois' : 'atu.ok');
}

function mostrarFaixa(conteudo, comBotao) {
  faixa = Object.assign({ comBotao: !!comBotao }, conteudo);
  desenharFaixa();
  mostrarEl(el('atualiza'), true);
}

function faixaAtualiza(texto, comBotao) {
  mostrarFaixa({ texto: texto }, comBotao);
}

function mostrarNova(info) {
  if (atualizando || !info || typeof info.nova !== 'string') return;
  mostrarFaixa({ chave: 'atu.nova', vars: { v: info.nova } }, true);
}

function procurarAtualizacao() {
  if (atualizando) return;
  mostrarFaixa({ chave: 'atu.procurando' }, false);
  invocar('atualizacao_verificar').then(function (info) {
    if (atualizando) return;
    const i = info && typeof info === 'object' ? info : {};
    if (i.pode === false) mostrarFaixa({ chave: 'atu.naopode', vars: { v: i.atual } }, false);
    else if (typeof i.nova === 'string') mostrarNova(i);
    else mostrarFaixa({ chave: 'atu.emdia', vars: { v: i.atual } }, false);
  }).catch(function (falha) {
    if (!atualizando) faixaAtualiza(textoDeErro(falha), false);
  });
}

function instalarAtualizacao() {
  if (atualizando) return;
  atualizando = true;
  mostrarFaixa({ chave: 'atu.baixando', vars: { p: 0 } }, false);
  invocar('atualizacao_instalar').then(function () {
    mostrarFaixa({ chave: 'atu.reabrindo' }, false);
  }).catch(function (falha) {
    atualizando = false;
    faixaAtualiza(textoDeErro(falha), false);
  });
}

function progressoAtualizacao(dados) {
  if (!atualizando || !Array.isArray(dados)) return;
  const feito = dados[0];
  const total = dados[1];
  if (typeof feito !== 'number' || typeof total !== 'number' || !(total > 0)) return;
  const p = Math.max(0, Math.min(100, Math.floor(feito * 100 / total)));
  mostrarFaixa({ chave: 'atu.baixando', vars: { p: p } }, false);
}

function iniciarFaixaAtualiza() {
  el('atualiza-sim').addEventListener('click', instalarAtualizacao);
  el('atualiza-nao').addEventListener('click', function () {
    if (atualizando) return;
    mostrarEl(el('atualiza'), false);
    faixa = null;
  });
  document.addEventListener('idioma-mudou', desenharFaixa);
  escutar('atualizacao', mostrarNova);
  escutar('procurar-atualizacao', procurarAtualizacao);
  escutar('atualizacao-progresso', progressoAtualizacao);
}

// ---------------------------------------------------------------------------------------------
// Keyboard
// One listener for the whole page: each key goes to the screen, question or view in front, in
// the numbered order of `teclado`.

function teclado(ev) {
  // 1. No main screen: the key screen, or nothing yet.
  if (!telaPrincipalVisivel()) {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      if (trocandoChave) cancelarTroca();
      else invocar('esconder').catch(function () { /* nothing to show */ });
    }
    return;
  }
  // 2. A confirmation waits: it takes every key.
  if (modo === 'confirmar') {
    teclaConfirmar(ev);
    return;
  }
  // 3. The sign-out question.
  if (sairVisivel()) {
    if (ev.key === 'Escape') {
      ev.preventDefault();
      fecharSair();
    }
    return;
  }
  // 4. Tab in the request field switches the mode, unless a manual box is open (in the edition
  // without AI there is no mode to switch to, and Tab there does nothing).
  if (ev.key === 'Tab' && !ev.shiftKey && !ev.ctrlKey && !ev.altKey && !ev.metaKey &&
      document.activeElement === el('pedido') && !manualOcupado()) {
    ev.preventDefault();
    if (!ocupado) alternarModo();
    return;
  }
  // 5. Manual mode: the manual view handles the rest.
  if (manual) {
    manualChamar('tecla', ev);
    return;
  }
  // 6 to 8. The AI view: note view, folder list, the list and the request.
  if (temIa) teclaIa(ev);
}

// Keys of the AI view (after the confirmation, the sign-out box, Tab and manual mode).
function teclaIa(ev) {
  const k = ev.key;
  if (modo === 'nota') {
    if (k === 'Escape') { ev.preventDefault(); voltarDaNota(); return; }
    if (k === 'Enter' && !pedidoNovo()) { ev.preventDefault(); abrirNotaNoSite(); return; }
    if (k === 'ArrowDown' || k === 'ArrowUp') {
      ev.preventDefault();
      el('nota').scrollBy(0, k === 'ArrowDown' ? 60 : -60);
      return;
    }
  }
  if (modo === 'pastas' && !pedidoNovo() && (k === 'ArrowRight' || k === 'ArrowLeft')) {
    ev.preventDefault();
    setaNasPastas(k === 'ArrowRight');
    return;
  }
  if (k === 'ArrowDown' || k === 'ArrowUp') {
    ev.preventDefault();
    selecionar(sel + (k === 'ArrowDown' ? 1 : -1));
  } else if (k === 'Enter') {
    ev.preventDefault();
    if (pedidoNovo()) enviar(el('pedido').value);
    else if (!ocupado) ativar(sel);
  } else if (k === 'Escape') {
    ev.preventDefault();
    if (modo === 'escolher' || modo === 'escolher_nota') cancelarEscolha();
    else invocar('esconder').catch(function () { /* nothing to show */ });
  } else if ((k === 'c' || k === 'C') && ev.ctrlKey && !ev.altKey && !ev.metaKey) {
    const campo = el('pedido');
    const comSelecao = document.activeElement === campo && campo.selectionStart !== campo.selectionEnd;
    const url = comSelecao ? null : enderecoSelecionado();
    if (url === null) return;
    ev.preventDefault();
    copiarSelecionado(url);
  }
}

// Keys while a confirmation waits: it is the only thing that answers.
function teclaConfirmar(ev) {
  ev.preventDefault();
  if (ev.key === 'Escape') {
    responderConfirmacao(false);
  } else if (ev.key === 'Enter') {
    if (etapaForte === 1) {
      etapaForte = 2;
      dicaConfirmar(['Tem certeza? ', 'Enter', ' de novo exclui · ', 'Esc', ' Não']);
    } else if (!ocupado) {
      responderConfirmacao(true);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Start
// Listeners and events, installed once; the stored mode and the language; the first state query.
// The last line of the file runs it.

function semRoubarFoco(elemento) {
  elemento.addEventListener('mousedown', function (ev) { ev.preventDefault(); });
}

// The root carries the class "teclado" from a key press until the next pointer press, and the
// focus looks meant for the keyboard show under it too: the program's engine does not count a
// focus that a key handler moves with focus() as keyboard focus. A modifier alone is no key.
const SO_MODIFICADOR = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta']);

function marcarTeclado() {
  const raiz = document.documentElement;
  window.addEventListener('keydown', function (ev) {
    if (!SO_MODIFICADOR.has(ev.key)) raiz.classList.add('teclado');
  }, true);
  window.addEventListener('pointerdown', function () { raiz.classList.remove('teclado'); }, true);
}

function iniciar() {
  el('form-chave').addEventListener('submit', conectarChave);
  el('entrar-site').addEventListener('click', entrarSite);
  el('cancelar-site').addEventListener('click', function () {
    invocar('cancelar_entrada').catch(function () { /* the wait ends anyway */ });
  });
  el('abrir-chaves').addEventListener('click', function () {
    invocar('abrir_chaves').catch(function (falha) { mostrarLinhaChave(el('erro-chave'), textoDeErro(falha)); });
  });
  el('cancelar-chave').addEventListener('click', cancelarTroca);
  el('trocar-chave').addEventListener('click', trocarChave);
  el('sair').addEventListener('click', perguntarSair);
  el('sair-nao').addEventListener('click', fecharSair);
  el('sair-sim').addEventListener('click', sair);
  el('sair-caixa').addEventListener('mousedown', function (ev) {
    if (ev.target !== ev.currentTarget) return;
    ev.preventDefault();  // the press must not take the focus back from the request field
    fecharSair();
  });
  el('fechar').addEventListener('click', function () {
    invocar('esconder').catch(function () { /* nothing to show */ });
  });

  const botaoModo = el('modo');
  semRoubarFoco(botaoModo);
  botaoModo.addEventListener('click', alternarModo);
  document.querySelectorAll('.cab-aba').forEach(function (aba) {
    semRoubarFoco(aba);
    aba.addEventListener('click', clicarAba);
  });
  document.querySelectorAll('[data-idioma]').forEach(function (bandeira) {
    semRoubarFoco(bandeira);
    bandeira.addEventListener('click', function () { definirIdioma(bandeira.getAttribute('data-idioma')); });
  });
  document.addEventListener('idioma-mudou', mostrarModo);
  marcarTeclado();
  document.addEventListener('keydown', teclado);

  escutar('estado-mudou', function () { atualizarEstado(); });
  escutar('ia-status', function (dados) {
    const d = dados && typeof dados === 'object' ? dados : {};
    mostrarIa(d.status, d.erro);
  });
  escutar('trocar-chave', function () { trocarChave(); });
  iniciarFaixaAtualiza();
  escutar('janela-aberta', function () {
    if (!telaPrincipalVisivel()) return;
    // A box still open when the window was hidden (a note whose site was opened, a form half
    // typed) takes the keys again; typing must never go into the field behind it.
    if (sairVisivel()) {
      if (!el('sair-caixa').contains(document.activeElement)) el('sair-nao').focus();
      return;
    }
    if (manualChamar('focarCaixa')) return;
    const pedido = el('pedido');
    pedido.focus();
    pedido.select();
    if (manual) manualChamar('recarregar');
  });

  manual = lerLocal('korvane.modo') === 'manual';
  invocar('definir_modo', { manual: manual }).catch(function () { /* ignored */ });
  aplicarIdioma();
  mostrarModo();
  atualizarEstado();
}

iniciar();
