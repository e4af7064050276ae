// Manual view: the account's folders, links, notes and files (as blocks or as a tree) and its
// bundles, drawn into the main screen between the search field and the footer.
//
// Everything that people or the service wrote goes into the page as text: elements are made one
// by one and never from markup. The native side is reached only through the program's global
// interface; app.js calls the operations of `Manual` at the end of this file.
'use strict';

const Manual = (function () {
  const SERVICO = 'https://korvaneapp.com';
  const CHAVE_FECHADAS = 'korvane.arvore_fechadas';
  const NIVEIS_CAMINHO = 20;
  const ORDEM_T = { link: 0, nota: 1, pdf: 2, img: 3 };
  const NS_SVG = 'http://www.w3.org/2000/svg';

  // ---------------------------------------------------------------------------------------------
  // State

  let visivel = false;
  let carregado = false;
  let carregando = false;
  let vista = 'pastas';
  let arv = null;            // the last tree, with its derived indexes
  let dentro = [];
  const fechadas = lerFechadas();
  let pastas = [];
  let pastasNotas = [];
  let pacotes = null;
  const pacotesAbertos = new Map();
  let gerenciar = false;
  let busca = '';
  let dialogo = null;
  let menuAberto = null;
  let abrirDepois = null;
  // Answers of an earlier account are dropped: `zerar` moves the generation on.
  let geracao = 0;
  // A reload asked while one runs is run once more when that one ends, so its answer is current.
  let recarregarDepois = false;
  let temporizadorAviso = null;

  function el(id) { return document.getElementById(id); }
  function corpo() { return el('mn-corpo'); }
  function campoBusca() { return el('pedido'); }

  function lerFechadas() {
    try {
      const v = JSON.parse(localStorage.getItem(CHAVE_FECHADAS));
      if (Array.isArray(v)) return new Set(v.filter(function (n) { return typeof n === 'number'; }));
    } catch (e) { /* unreadable: nothing collapsed */ }
    return new Set();
  }
  function gravarFechadas() {
    try { localStorage.setItem(CHAVE_FECHADAS, JSON.stringify(Array.from(fechadas))); } catch (e) { /* kept for this run */ }
  }

  function permite(nome) {
    try { return typeof pode === 'object' && pode !== null && pode[nome] === true; } catch (e) { return false; }
  }

  function chamar(comando, args) {
    const ponte = window.__KORVANE__;
    if (!ponte) return Promise.reject('A ponte com o programa não está disponível.');
    try {
      return Promise.resolve(ponte.invoke(comando, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }
  function textoErro(e) {
    if (typeof e === 'string') return e;
    if (e instanceof Error) return e.message;
    return String(e);
  }

  // ---------------------------------------------------------------------------------------------
  // Element builder

  function h(tag, props, filhos) {
    const e = document.createElement(tag);
    if (props) {
      if (props.classe) e.className = props.classe;
      if (props.texto !== undefined) e.textContent = props.texto;
      if (props.attrs) {
        for (const nome of Object.keys(props.attrs)) {
          const v = props.attrs[nome];
          if (v !== null && v !== undefined && v !== false) e.setAttribute(nome, String(v));
        }
      }
      if (props.on) {
        for (const nome of Object.keys(props.on)) e.addEventListener(nome, props.on[nome]);
      }
    }
    if (filhos) for (const f of filhos) if (f) e.append(f);
    return e;
  }

  function svg(viewBox, classe, partes) {
    const s = document.createElementNS(NS_SVG, 'svg');
    s.setAttribute('viewBox', viewBox);
    s.setAttribute('aria-hidden', 'true');
    if (classe) s.setAttribute('class', classe);
    for (const p of partes) {
      const e = document.createElementNS(NS_SVG, p[0]);
      for (const nome of Object.keys(p[1])) e.setAttribute(nome, p[1][nome]);
      s.append(e);
    }
    return s;
  }
  // Icons are built once and copied.
  const modelos = new Map();
  function copia(nome, fazer) {
    if (!modelos.has(nome)) modelos.set(nome, fazer());
    return modelos.get(nome).cloneNode(true);
  }
  const icone = {
    pasta: function (classe) {
      return copia('pasta:' + classe, function () { return desenhos.pasta(classe); });
    },
    nota: function () { return copia('nota', desenhos.nota); },
    imagem: function () { return copia('imagem', desenhos.imagem); },
    pastaCartao: function () { return copia('pastaCartao', desenhos.pastaCartao); },
    chevron: function () { return copia('chevron', function () { return svg('0 0 24 24', 'ic ic-chevron', [['path', { d: 'M19 9l-7 7-7-7' }]]); }); },
    folha: function () { return copia('folha', function () { return svg('0 0 24 24', 'ic', [['path', { d: 'M7 3h7l5 5v13H7z M14 3v5h5' }]]); }); }
  };
  const desenhos = {
    pasta: function (classe) {
      return svg('0 0 24 24', classe, [['path', { d: 'M3 7a2 2 0 012-2h4l2 2h8a2 2 0 012 2v8a2 2 0 01-2 2H5a2 2 0 01-2-2V7z' }]]);
    },
    nota: function (classe) {
      return svg('0 0 24 24', classe, [['path', { d: 'M9 5H7a2 2 0 00-2 2v12a2 2 0 002 2h10a2 2 0 002-2V7a2 2 0 00-2-2h-2M9 5a2 2 0 002 2h2a2 2 0 002-2M9 5a2 2 0 012-2h2a2 2 0 012 2m-6 9h6m-6 4h4' }]]);
    },
    imagem: function (classe) {
      return svg('0 0 24 24', classe, [
        ['rect', { x: '3', y: '4', width: '18', height: '16', rx: '2' }],
        ['circle', { cx: '8.5', cy: '9.5', r: '1.6' }],
        ['path', { d: 'M21 16l-5-5-8 8' }]]);
    },
    pastaCartao: function () {
      return svg('0 0 32 26', 'ic-pasta', [
        ['path', { class: 'ic-tras', d: 'M2 4.5A2.5 2.5 0 0 1 4.5 2h7.2c.7 0 1.3.3 1.8.8l2 2.1c.5.5 1.1.8 1.8.8h10.2A2.5 2.5 0 0 1 30 8.2v14.3a2.5 2.5 0 0 1-2.5 2.5h-23A2.5 2.5 0 0 1 2 22.5z' }],
        ['rect', { class: 'ic-papel', x: '6', y: '6.5', width: '20', height: '14', rx: '1.2' }],
        ['path', { class: 'ic-frente', d: 'M2 10.5A2.5 2.5 0 0 1 4.5 8h23a2.5 2.5 0 0 1 2.5 2.5v12a2.5 2.5 0 0 1-2.5 2.5h-23A2.5 2.5 0 0 1 2 22.5z' }]]);
    }
  };

  // ---------------------------------------------------------------------------------------------
  // Texts

  const collator = new Intl.Collator('pt', { sensitivity: 'base', numeric: true });
  function compararNomes(a, b) { return collator.compare(a, b); }

  function norm(texto) {
    return String(texto).normalize('NFD').replace(/\p{M}/gu, '').toLowerCase();
  }
  function palavras(texto) {
    return norm(texto).split(/\s+/).filter(function (p) { return p !== ''; });
  }
  function bate(normalizado, ps) {
    for (const p of ps) if (!normalizado.includes(p)) return false;
    return true;
  }

  function tamanho(bytes) {
    const n = typeof bytes === 'number' && bytes > 0 ? bytes : 0;
    if (n < 1048576) return Math.max(1, Math.round(n / 1024)) + ' KB';
    const mb = Math.round(n / 1048576 * 10) / 10;
    let texto = String(mb);
    if (texto.endsWith('.0')) texto = texto.slice(0, -2);
    return texto.replace('.', t('decimal')) + ' MB';
  }

  function dataTexto(d) {
    if (typeof d !== 'string' || !/^\d{4}-\d{2}-\d{2}/.test(d)) return '';
    const ano = d.slice(0, 4), mes = d.slice(5, 7), dia = d.slice(8, 10);
    return document.documentElement.lang === 'en' ? mes + '/' + dia + '/' + ano : dia + '/' + mes + '/' + ano;
  }

  function dominio(url) {
    if (typeof url !== 'string' || url === '') return '';
    try {
      return new URL(url).hostname.replace(/^www\./, '');
    } catch (e) {
      return url;
    }
  }

  function ehWeb(url) {
    return typeof url === 'string' && /^https?:\/\//i.test(url);
  }

  // ---------------------------------------------------------------------------------------------
  // The tree and its relations

  function chavePasta(p) { return p === null || p === undefined ? null : p; }

  // Keeps a tree answer with the indexes that every drawing needs; the answer itself is not
  // changed. Entries of the wrong shape are left out.
  function indexar(r) {
    const dados = r !== null && typeof r === 'object' ? r : {};
    const listaPastas = Array.isArray(dados.pastas)
      ? dados.pastas.filter(function (p) { return p && typeof p.id === 'number'; }) : [];
    const listaItens = Array.isArray(dados.itens)
      ? dados.itens.filter(function (i) { return i && typeof i.id === 'string' && i.id.length > 1; }) : [];
    const porId = new Map();
    for (const p of listaPastas) {
      porId.set(p.id, { id: p.id, pai: chavePasta(p.pai), nome: typeof p.nome === 'string' ? p.nome : '' });
    }
    const filhas = new Map();
    for (const p of porId.values()) {
      const pai = p.pai !== null && porId.has(p.pai) ? p.pai : (p.pai === null ? null : undefined);
      if (pai === undefined) continue;  // its parent is not in the tree
      if (!filhas.has(pai)) filhas.set(pai, []);
      filhas.get(pai).push(p);
    }
    for (const lista of filhas.values()) lista.sort(function (a, b) { return compararNomes(a.nome, b.nome); });
    const itens = [];
    const porItem = new Map();
    const itensDe = new Map();
    for (const i of listaItens) {
      const item = {
        id: i.id,
        t: Object.prototype.hasOwnProperty.call(ORDEM_T, i.t) ? i.t : 'link',
        nome: typeof i.nome === 'string' ? i.nome : '',
        url: typeof i.url === 'string' ? i.url : '',
        pasta: typeof i.pasta === 'number' ? i.pasta : null,
        tam: typeof i.tam === 'number' ? i.tam : null,
        d: typeof i.d === 'string' ? i.d : null,
        normal: null,
        dominio: null
      };
      itens.push(item);
      porItem.set(item.id, item);
      if (!itensDe.has(item.pasta)) itensDe.set(item.pasta, []);
      itensDe.get(item.pasta).push(item);
    }
    for (const lista of itensDe.values()) lista.sort(ordemItens);
    return {
      bruto: dados,
      pastas: Array.from(porId.values()),
      porId: porId,
      filhas: filhas,
      itens: itens,
      porItem: porItem,
      itensDe: itensDe,
      uso: typeof dados.uso === 'number' ? dados.uso : 0,
      limite: typeof dados.limite === 'number' ? dados.limite : 0,
      totais: new Map(),
      kinds: new Map(),
      caminhos: new Map()
    };
  }

  function ordemItens(a, b) {
    return ORDEM_T[a.t] - ORDEM_T[b.t] || compararNomes(a.nome, b.nome);
  }

  function numero(item) { return Number(item.id.slice(1)); }
  function tipoServidor(item) { return item.t === 'link' ? 'link' : item.t === 'nota' ? 'nota' : 'arquivo'; }
  function filhas(id) { return (arv && arv.filhas.get(chavePasta(id))) || []; }
  function itensDe(id) { return (arv && arv.itensDe.get(chavePasta(id))) || []; }

  // The folder and its ancestors, top-level first. A cycle of parents ends the walk.
  function caminhoDe(id) {
    if (!arv) return [];
    if (arv.caminhos.has(id)) return arv.caminhos.get(id);
    const caminho = [];
    const vistas = new Set();
    let atual = arv.porId.get(id);
    while (atual && caminho.length < NIVEIS_CAMINHO && !vistas.has(atual.id)) {
      vistas.add(atual.id);
      caminho.push(atual.id);
      atual = atual.pai === null ? null : arv.porId.get(atual.pai);
    }
    caminho.reverse();
    arv.caminhos.set(id, caminho);
    return caminho;
  }

  function nomeCaminho(id) {
    if (id === null || id === undefined || !arv || !arv.porId.has(id)) return t('sem.pasta');
    return caminhoDe(id).map(function (p) { return arv.porId.get(p).nome; }).join(' / ');
  }

  // The folder and every folder below it; each folder once, whatever its parents say.
  function descendentes(id) {
    const todas = [];
    const vistas = new Set([id]);
    const fila = [id];
    while (fila.length) {
      const atual = fila.shift();
      todas.push(atual);
      for (const f of filhas(atual)) {
        if (!vistas.has(f.id)) { vistas.add(f.id); fila.push(f.id); }
      }
    }
    return todas;
  }

  // Items by kind in a folder's subtree: {link, nota, pdf, img, total}.
  function contagemDe(id) {
    if (arv.kinds.has(id)) return arv.kinds.get(id);
    const c = { link: 0, nota: 0, pdf: 0, img: 0, total: 0, pastas: 0 };
    for (const p of descendentes(id)) {
      if (p !== id) c.pastas++;
      for (const i of itensDe(p)) { c[i.t]++; c.total++; }
    }
    arv.kinds.set(id, c);
    return c;
  }

  // Folder choices of the forms: every folder under its path name.
  function escolhasDePasta() {
    const lista = arv.pastas.map(function (p) { return { id: p.id, nome: nomeCaminho(p.id) }; });
    lista.sort(function (a, b) { return compararNomes(a.nome, b.nome); });
    return lista;
  }

  function guardarArvore(resposta) {
    arv = indexar(resposta);
    pastas = escolhasDePasta();
    pastasNotas = pastas;
    const restantes = dentro.filter(function (id) { return arv.porId.has(id); });
    dentro = restantes.length ? caminhoDe(restantes[restantes.length - 1]) : [];
  }

  function aberta() { return dentro.length ? dentro[dentro.length - 1] : null; }

  // ---------------------------------------------------------------------------------------------
  // Notices and boxes

  function avisar(texto, erro) {
    const toast = el('mn-toast');
    toast.textContent = texto;
    toast.className = erro ? 'mn-toast visivel erro' : 'mn-toast visivel';
    clearTimeout(temporizadorAviso);
    temporizadorAviso = setTimeout(function () { toast.className = 'mn-toast'; }, erro ? 6000 : 3000);
  }

  function mostrarErro(texto) { avisar(texto, true); }

  // Opens the one box: closes the one before it; `aoCancelar` runs on Escape, "×" and a press
  // outside the box.
  function abrirCaixa(titulo, conteudo, opcoes) {
    fecharCaixa();
    const modal = el('mn-modal');
    const anterior = document.activeElement;
    const caixa = h('div', {
      classe: 'mn-caixa' + (opcoes.larga ? ' larga' : '') + (opcoes.perigo ? ' perigo' : ''),
      attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': titulo }
    }, [
      h('div', { classe: 'mn-caixa-topo' }, [
        h('span', { classe: 'mn-caixa-t', texto: titulo }),
        h('button', { classe: 'mn-x', texto: '×', attrs: { type: 'button', 'aria-label': t('fechar'), title: t('fechar') }, on: { click: cancelarCaixa } })
      ])
    ].concat(conteudo));
    dialogo = { cancelar: opcoes.aoCancelar || fecharCaixa, anterior: anterior, caixa: caixa };
    modal.replaceChildren(caixa);
    modal.hidden = false;
    return caixa;
  }

  function fecharCaixa() {
    if (!dialogo) return;
    const anterior = dialogo.anterior;
    dialogo = null;
    const modal = el('mn-modal');
    modal.hidden = true;
    modal.replaceChildren();
    if (anterior && anterior.isConnected && typeof anterior.focus === 'function') anterior.focus({ preventScroll: true });
    else campoBusca().focus();
  }

  function cancelarCaixa() {
    if (dialogo) dialogo.cancelar();
  }

  function fecharMenu() {
    if (menuAberto) { menuAberto.remove(); menuAberto = null; }
  }

  // ---------------------------------------------------------------------------------------------
  // Opening things

  async function abrirLink(url) {
    try {
      await chamar('abrir', { url: url });
      await chamar('esconder');
    } catch (e) {
      mostrarErro(textoErro(e));
    }
  }

  async function abrirItem(item) {
    if (item.t === 'link') {
      if (!ehWeb(item.url)) { mostrarErro(t('px.so.http')); return; }
      await abrirLink(item.url);
    } else if (item.t === 'nota') {
      await verNotaPx(item);
    } else {
      avisar(t('pdf.abrindo', { nome: item.nome }), false);
      try {
        await chamar('abrir_pdf_nota', { id: numero(item), nome: item.nome });
      } catch (e) {
        mostrarErro(textoErro(e));
      }
    }
  }

  async function verNotaPx(item) {
    const minha = geracao;
    let r;
    try {
      r = await chamar('abrir_nota', { id: numero(item) });
    } catch (e) {
      if (minha === geracao) mostrarErro(textoErro(e));
      return;
    }
    if (minha !== geracao || !visivel) return;
    const s = r && r.saida && typeof r.saida === 'object' ? r.saida : {};
    const titulo = typeof s.titulo === 'string' ? s.titulo : item.nome;
    const conteudo = typeof s.conteudo === 'string' ? s.conteudo : '';
    const corpoNota = h('div', { classe: 'nota mn-nota-corpo' }, markdown(conteudo));
    const botoes = [];
    if (typeof s.link === 'string' && s.link !== '') {
      const link = s.link;
      botoes.push(h('button', {
        classe: 'mn-bt', texto: t('site'), attrs: { type: 'button', title: t('abrir.site') },
        on: { click: function () { abrirLink(link); } }
      }));
    }
    const conteudoCaixa = [corpoNota];
    if (botoes.length) conteudoCaixa.push(h('div', { classe: 'mn-botoes' }, botoes));
    const caixa = abrirCaixa(titulo, conteudoCaixa, { larga: true });
    if (botoes.length) botoes[0].focus();
    else caixa.querySelector('.mn-x').focus();
  }

  // ---------------------------------------------------------------------------------------------
  // Reload

  async function recarregar() {
    if (!visivel) return;
    if (carregando) { recarregarDepois = true; return; }
    carregando = true;
    const minha = geracao;
    try {
      if (vista === 'pastas' || arv) {
        const r = await chamar('arvore');
        if (minha !== geracao) return;
        guardarArvore(r);
      } else {
        await chamar('carregar_tudo');
        if (minha !== geracao) return;
      }
      carregado = true;
      if (vista === 'pacotes' || pacotes !== null) {
        const antigos = pacotes ? pacotes.map(function (p) { return p.identificador; }) : [];
        const lista = permite('pode_pacotes') ? await chamar('pacotes') : [];
        if (minha !== geracao) return;
        pacotes = Array.isArray(lista) ? lista.filter(function (p) { return p && typeof p.identificador === 'string'; }) : [];
        const novos = new Set(pacotes.map(function (p) { return p.identificador; }));
        for (const id of antigos) if (!novos.has(id)) pacotesAbertos.delete(id);
      }
      if (abrirDepois && arv && arv.porId.has(abrirDepois.pastaNova)) dentro = caminhoDe(abrirDepois.pastaNova);
      abrirDepois = null;
    } catch (e) {
      if (minha === geracao) mostrarErro(textoErro(e));
    } finally {
      if (minha === geracao) {
        carregando = false;
        desenhar();
        if (recarregarDepois) {
          recarregarDepois = false;
          recarregar();
        }
      }
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Drawing

  function desenhar() {
    if (!visivel) return;
    const c = corpo();
    const focado = document.activeElement;
    const chave = focado && c.contains(focado) ? focado.getAttribute('data-chave') : null;
    const rolagem = c.scrollTop;

    let conteudo;
    if (!carregado) conteudo = [h('p', { classe: 'mn-resumo', texto: t('carregando') })];
    else if (vista === 'pacotes') conteudo = vistaPacotes();
    else conteudo = vistaPastas();
    c.replaceChildren.apply(c, conteudo);
    c.scrollTop = rolagem;
    if (chave !== null) {
      const novo = porChave(chave);
      if (novo) novo.focus({ preventScroll: true });
    }

    const acoes = document.querySelector('#manual .mn-acoes');
    const gerenciarBt = el('mn-gerenciar');
    gerenciarBt.classList.toggle('ativo', gerenciar);
    // The bar's buttons lead to the bundle forms, which come with the writes.
    acoes.hidden = true;
    el('mn-pastas').hidden = true;
    el('mn-novo').title = t('pk.novo');
    document.querySelectorAll('.cab-aba').forEach(function (aba) {
      aba.classList.toggle('ativa', aba.getAttribute('data-aba') === vista);
    });
  }

  function porChave(chave) {
    for (const e of corpo().querySelectorAll('[data-chave]')) {
      if (e.getAttribute('data-chave') === chave) return e;
    }
    return null;
  }

  function resumo(texto) { return h('p', { classe: 'mn-resumo', texto: texto }); }

  // -- folder tab

  function vistaPastas() {
    if (!arv) return [resumo(t('carregando'))];
    if (busca !== '') return vistaBusca();
    const id = aberta();
    const partes = [];
    if (id === null) {
      partes.push(h('div', { classe: 'px-cab' }, [
        h('h1', { classe: 'px-h1', texto: t('aba.pastas') }),
        h('span', { classe: 'px-meta', texto: contar(arv.pastas.length, 'pasta', 'pastas') + ' · ' + contar(arv.itens.length, 'item', 'itens') })
      ]));
      partes.push(h('p', { classe: 'px-dica', texto: t('px.dica') }));
    } else {
      partes.push(cabecalhoPasta(id));
    }
    const subs = filhas(id);
    const its = itensDe(id);
    if (document.documentElement.getAttribute('data-modo') === 'arvore') {
      const arvore = arvoreDe(id);
      if (arvore) partes.push.apply(partes, arvore);
    } else {
      if (subs.length) partes.push(h('div', { classe: 'px-grade' }, subs.map(bloco)));
      if (its.length) {
        if (id === null) partes.push(h('div', { classe: 'px-rot', texto: t('sem.pasta') }));
        partes.push(h('div', { classe: 'px-itens' }, its.map(function (i) { return linhaItem(i, false); })));
      }
    }
    if (!subs.length && !its.length) partes.push(resumo(t(id === null ? 'px.vazio' : 'px.pasta.vazia')));
    if (id === null && arv.limite > 0) {
      partes.push(h('p', { classe: 'px-uso', texto: t('px.uso', { a: tamanho(arv.uso), b: tamanho(arv.limite) }) }));
    }
    return partes;
  }

  function cabecalhoPasta(id) {
    const caminho = caminhoDe(id);
    const trilha = [h('button', {
      classe: 'px-tr', texto: t('aba.pastas'), attrs: { type: 'button' },
      on: { click: function () { entrarEm(null); } }
    })];
    for (const anc of caminho.slice(0, -1)) {
      trilha.push(h('span', { classe: 'px-sep', texto: '/' }));
      trilha.push(h('button', {
        classe: 'px-tr', texto: arv.porId.get(anc).nome, attrs: { type: 'button' },
        on: { click: function () { entrarEm(anc); } }
      }));
    }
    trilha.push(h('span', { classe: 'px-sep', texto: '/' }));
    trilha.push(h('span', { classe: 'px-aqui', texto: arv.porId.get(id).nome, attrs: { 'data-px-pasta': id } }));
    return h('div', { classe: 'px-cab' }, [
      h('button', {
        classe: 'px-voltar nav', texto: '‹',
        attrs: { type: 'button', 'data-chave': 'voltar', title: t('px.voltar'), 'aria-label': t('px.voltar') },
        on: { click: subir }
      }),
      h('div', { classe: 'px-trilha' }, trilha),
      h('span', { classe: 'px-meta', texto: contar(contagemDe(id).total, 'item', 'itens') })
    ]);
  }

  const CHIPS = [['link', 'link', 'links'], ['nota', 'nota', 'notas'], ['pdf', 'pdf.um', 'pdf.varios'], ['img', 'imagem', 'imagens']];

  function bloco(p) {
    const c = contagemDe(p.id);
    const subs = filhas(p.id);
    const partes = [h('div', { classe: 'px-bl-t' }, [
      icone.pasta('px-ic'),
      h('span', { classe: 'px-nm', texto: p.nome }),
      h('span', { classe: 'px-qt', texto: String(c.total) })
    ])];
    if (subs.length) {
      const tags = subs.slice(0, 2).map(function (s) { return h('span', { texto: s.nome }); });
      if (subs.length > 2) tags.push(h('span', { texto: '+' + (subs.length - 2) }));
      partes.push(h('div', { classe: 'px-subs' }, tags));
    }
    const chips = [];
    for (const [k, um, varios] of CHIPS) {
      if (c[k]) chips.push(h('span', { classe: 'px-ch px-' + k, texto: contar(c[k], um, varios) }));
    }
    if (!chips.length) chips.push(h('span', { classe: 'px-ch', texto: t('vazia.curta') }));
    partes.push(h('div', { classe: 'px-chs' }, chips));
    return h('div', {
      classe: 'px-bl nav',
      attrs: { role: 'button', tabindex: '0', 'data-chave': 'px:' + p.id, 'data-px-pasta': p.id, title: nomeCaminho(p.id) }
    }, partes);
  }

  function dominioDe(item) {
    if (item.dominio === null) item.dominio = dominio(item.url);
    return item.dominio;
  }

  function metaItem(item, naBusca) {
    let meta;
    if (item.t === 'link') meta = dominioDe(item);
    else if (item.t === 'nota') meta = dataTexto(item.d);
    else {
      meta = tamanho(item.tam);
      const d = dataTexto(item.d);
      if (d) meta += ' · ' + d;
    }
    if (naBusca) meta = nomeCaminho(item.pasta) + ' · ' + meta;
    return meta;
  }

  function marcaItem(item, classe) {
    if (item.t === 'link') {
      if (classe === 'px-ar-ic') return h('span', { classe: classe, texto: '↗', attrs: { 'aria-hidden': 'true' } });
      const d = dominioDe(item);
      return h('span', { classe: classe + ' px-th-link', texto: d ? Array.from(d)[0].toUpperCase() : '?', attrs: { 'aria-hidden': 'true' } });
    }
    if (item.t === 'pdf') return h('span', { classe: classe + (classe === 'px-th' ? ' px-th-pdf' : ''), texto: 'PDF', attrs: { 'aria-hidden': 'true' } });
    const extra = classe === 'px-th' ? ' px-th-' + item.t : '';
    return h('span', { classe: classe + extra, attrs: { 'aria-hidden': 'true' } }, [item.t === 'nota' ? icone.nota() : icone.imagem()]);
  }

  function atributosItem(item, extra) {
    const attrs = Object.assign({
      tabindex: '0', 'data-chave': 'it:' + item.id, 'data-px-item': item.id,
      title: item.t === 'link' ? item.url : item.nome
    }, extra);
    if (item.t === 'link') attrs['data-url'] = item.url;
    return attrs;
  }

  function linhaItem(item, naBusca) {
    return h('div', {
      classe: 'px-it nav',
      attrs: atributosItem(item, { role: 'button' })
    }, [
      marcaItem(item, 'px-th'),
      h('span', { classe: 'px-tx' }, [
        h('span', { classe: 'px-nm', texto: item.nome }),
        h('span', { classe: 'px-mt', texto: metaItem(item, naBusca) })
      ])
    ]);
  }

  // The compact tree below a folder (or the top level), or null when it has no line.
  function arvoreDe(id) {
    const linhas = [];
    const vistas = new Set(id === null ? [] : [id]);
    (function andar(pasta, prefixo) {
      const subs = filhas(pasta).filter(function (f) { return !vistas.has(f.id); });
      const its = itensDe(pasta);
      const total = subs.length + its.length;
      let n = 0;
      for (const f of subs) {
        vistas.add(f.id);
        const ultima = ++n === total;
        const temConteudo = filhas(f.id).length > 0 || itensDe(f.id).length > 0;
        const fechada = fechadas.has(f.id);
        linhas.push(linhaPasta(f, prefixo + (ultima ? '└─ ' : '├─ '), temConteudo, fechada));
        if (temConteudo && !fechada) andar(f.id, prefixo + (ultima ? '   ' : '│  '));
      }
      for (const i of its) {
        const ultima = ++n === total;
        linhas.push(linhaArvoreItem(i, prefixo + (ultima ? '└─ ' : '├─ ')));
      }
    })(id, '');
    if (!linhas.length) return null;
    const c = id === null ? { pastas: arv.pastas.length, total: arv.itens.length } : contagemDe(id);
    return [
      h('div', { classe: 'px-arvore', attrs: { role: 'tree' } }, linhas),
      h('p', { classe: 'px-ar-fim', texto: contar(c.pastas, 'pasta', 'pastas') + ', ' + contar(c.total, 'item', 'itens') })
    ];
  }

  function guia(texto) { return h('span', { classe: 'px-ar-g', texto: texto, attrs: { 'aria-hidden': 'true' } }); }

  function linhaPasta(p, prefixo, temConteudo, fechada) {
    const total = contagemDe(p.id).total;
    return h('div', {
      classe: 'px-ar px-ar-p nav',
      attrs: {
        role: 'treeitem', tabindex: '0', 'data-chave': 'pa:' + p.id, 'data-px-pasta': p.id,
        title: nomeCaminho(p.id), 'aria-expanded': temConteudo ? String(!fechada) : null
      }
    }, [
      guia(prefixo),
      h('span', { classe: 'px-ar-c', texto: temConteudo ? (fechada ? '▸' : '▾') : '', attrs: { 'aria-hidden': 'true' } }),
      icone.pasta('px-ic'),
      h('span', { classe: 'px-nm', texto: p.nome }),
      h('span', { classe: 'px-qt', texto: total ? String(total) : '' })
    ]);
  }

  function linhaArvoreItem(item, prefixo) {
    return h('div', {
      classe: 'px-ar px-ar-i px-' + item.t + ' nav',
      attrs: atributosItem(item, { role: 'treeitem' })
    }, [
      guia(prefixo),
      marcaItem(item, 'px-ar-ic'),
      h('span', { classe: 'px-nm', texto: item.nome }),
      h('span', { classe: 'px-mt', texto: metaItem(item, false) })
    ]);
  }

  // Blocks, item rows, tree lines and found folders act through one listener on the body, since
  // a large account draws thousands of them.
  function aoClicar(ev) {
    const alvo = ev.target instanceof Element ? ev.target.closest('[data-chave]') : null;
    if (!alvo || !corpo().contains(alvo) || !arv) return;
    const chave = alvo.getAttribute('data-chave');
    if (chave.startsWith('it:')) {
      const item = arv.porItem.get(chave.slice(3));
      if (item) abrirItem(item);
    } else if (chave.startsWith('px:') || chave.startsWith('bp:')) {
      entrarEm(Number(chave.slice(3)));
    } else if (chave.startsWith('pa:')) {
      const id = Number(chave.slice(3));
      if (!alvo.hasAttribute('aria-expanded')) {
        entrarEm(id);
      } else if (ev.detail === 2) {
        // The second click of a double click: undo the first one's fold and enter the folder.
        alternarFechada(id);
        entrarEm(id);
      } else {
        dobrar(id);
      }
    }
  }

  function alternarFechada(id) {
    if (fechadas.has(id)) fechadas.delete(id);
    else fechadas.add(id);
    gravarFechadas();
  }

  function dobrar(id) {
    alternarFechada(id);
    desenhar();
  }

  // Search results: folders by name, items by name and address, in the tree's own order.
  function resultadosBusca() {
    const ps = palavras(busca);
    const achadas = arv.pastas.filter(function (p) {
      if (p.normal === undefined) p.normal = norm(p.nome);
      return bate(p.normal, ps);
    });
    const itens = arv.itens.filter(function (i) {
      if (i.normal === null) i.normal = norm(i.nome + ' ' + i.url);
      return bate(i.normal, ps);
    });
    return { pastas: achadas, itens: itens };
  }

  function vistaBusca() {
    const r = resultadosBusca();
    const partes = [h('div', { classe: 'px-cab' }, [
      h('h1', { classe: 'px-h1', texto: t('px.busca') }),
      h('span', { classe: 'px-meta', texto: t('px.busca.em', { q: busca }) })
    ])];
    if (r.pastas.length) {
      partes.push(h('div', { classe: 'px-achou' }, r.pastas.map(function (p) {
        return h('button', {
          classe: 'px-btn nav', texto: nomeCaminho(p.id),
          attrs: { type: 'button', 'data-chave': 'bp:' + p.id, 'data-px-pasta': p.id }
        });
      })));
    }
    if (r.itens.length) {
      partes.push(h('div', { classe: 'px-itens' }, r.itens.map(function (i) { return linhaItem(i, true); })));
    }
    if (!r.pastas.length && !r.itens.length) partes.push(resumo(t('busca.nada', { q: busca })));
    return partes;
  }

  function entrarEm(id) {
    fecharMenu();
    dentro = id === null || id === undefined || !arv || !arv.porId.has(id) ? [] : caminhoDe(id);
    campoBusca().value = '';
    busca = '';
    corpo().scrollTop = 0;
    desenhar();
    const primeiro = navegaveis()[0];
    if (primeiro) primeiro.focus({ preventScroll: true });
  }

  function subir() {
    if (!dentro.length) return;
    entrarEm(dentro.length > 1 ? dentro[dentro.length - 2] : null);
  }

  // -- bundles tab

  function resumoPacote(identificador, p) {
    return {
      identificador: identificador,
      descricao: typeof p.descricao === 'string' ? p.descricao : null,
      links: p.com_pastas ? (p.links || 0) : (Array.isArray(p.favoritos) ? p.favoritos.length : (p.links || 0)),
      sistema: p.sistema === true,
      notas: p.notas || 0,
      arquivos: p.arquivos || 0
    };
  }

  function vistaPacotes() {
    const topo = h('div', { classe: 'mn-topo' }, [
      h('span', { classe: 'mn-topo-t' }, [
        h('span', { classe: 'mn-topo-dim', texto: '~/' }),
        document.createTextNode(t('aba.pacotes')),
        h('span', { classe: 'mn-topo-cursor', texto: '_' })
      ])
    ]);
    if (!permite('pode_pacotes')) return [topo, resumo(t('pk.sem.permissao'))];
    if (pacotes === null) return [topo, resumo(t('carregando'))];
    topo.append(h('span', { classe: 'mn-topo-meta', texto: contar(pacotes.length, 'pacote', 'pacotes') }));
    const proprios = new Set(pacotes.map(function (p) { return p.identificador; }));
    let lista = pacotes.map(function (p) { return resumoPacote(p.identificador, p); });
    for (const [id, p] of pacotesAbertos) {
      if (!proprios.has(id) && p !== 'carregando') lista.push(resumoPacote(id, p));
    }
    const partes = [topo];
    if (busca !== '') {
      const ps = palavras(busca);
      lista = lista.filter(function (p) { return bate(norm(p.identificador + ' ' + (p.descricao || '')), ps); });
      partes.push(resumo(t('busca.pacotes', { n: contar(lista.length, 'pacote', 'pacotes'), q: busca })));
    } else if (!lista.length) {
      partes.push(resumo(t('pk.sem')));
    }
    for (const p of lista) partes.push(cartaoPacote(p));
    if (busca === '') partes.push(formVerPacote());
    return partes;
  }

  function cartaoPacote(p) {
    const estado = pacotesAbertos.get(p.identificador);
    const aberto = estado !== undefined;
    const meta = [contar(p.links, 'link', 'links')];
    if (p.notas) meta.push(contar(p.notas, 'nota', 'notas'));
    if (p.arquivos) meta.push(contar(p.arquivos, 'arquivo', 'arquivos'));
    if (p.sistema) meta.push(t('pk.sistema'));
    let metaTexto = meta.join(' · ');
    if (p.descricao) metaTexto += ' · ' + p.descricao;
    const partes = [h('div', { classe: 'mn-capa' }, [
      h('button', {
        classe: 'mn-capa-bt nav',
        attrs: { type: 'button', 'data-chave': 'pk:' + p.identificador, 'aria-expanded': String(aberto), title: p.descricao || p.identificador },
        on: { click: function () { alternarPacote(p.identificador); } }
      }, [
        icone.pastaCartao(),
        h('span', { classe: 'mn-capa-txt' }, [
          h('span', { classe: 'mn-nome mn-sem-barra', texto: p.identificador }),
          h('span', { classe: 'mn-meta', texto: metaTexto })
        ]),
        icone.chevron()
      ])
    ])];
    if (aberto) partes.push(gaveta(estado));
    return h('section', { classe: aberto ? 'mn-pasta aberta' : 'mn-pasta' }, partes);
  }

  function gaveta(estado) {
    if (estado === 'carregando') return h('div', { classe: 'mn-gaveta' }, [resumo(t('carregando'))]);
    if (estado.com_pastas) {
      return h('div', { classe: 'mn-gaveta' }, [resumo(t('px.pacote.completo', { l: estado.links || 0, n: estado.notas || 0, a: estado.arquivos || 0 }))]);
    }
    const favoritos = Array.isArray(estado.favoritos) ? estado.favoritos : [];
    if (!favoritos.length) {
      return h('div', { classe: 'mn-gaveta' }, [h('div', { classe: 'mn-vazia' }, [icone.folha(), h('span', { texto: t('pk.vazio') })])]);
    }
    return h('div', { classe: 'mn-gaveta' }, [h('div', { classe: 'mn-links' }, favoritos.map(function (f, i) {
      const url = typeof f.url === 'string' ? f.url : '';
      const titulo = typeof f.titulo === 'string' ? f.titulo : url;
      const rotulo = h('span', { classe: 'mn-link-t', texto: titulo });
      const texto = typeof f.pasta === 'string' && f.pasta !== ''
        ? h('span', { classe: 'mn-nota-txt' }, [rotulo, h('span', { classe: 'mn-trecho', texto: f.pasta })])
        : rotulo;
      return h('div', { classe: 'mn-link' }, [h('a', {
        classe: 'mn-link-a nav',
        attrs: { href: '#', 'data-chave': 'pkl:' + i + ':' + url, 'data-url': url, title: titulo + '\n' + url },
        on: { click: function (ev) { ev.preventDefault(); abrirLink(url); } }
      }, [h('span', { classe: 'mn-prompt', texto: '>', attrs: { 'aria-hidden': 'true' } }), texto])]);
    }))]);
  }

  async function alternarPacote(identificador) {
    if (pacotesAbertos.has(identificador)) {
      pacotesAbertos.delete(identificador);
      desenhar();
      return;
    }
    const minha = geracao;
    pacotesAbertos.set(identificador, 'carregando');
    desenhar();
    try {
      const p = await chamar('pacote', { identificador: identificador });
      if (minha !== geracao) return;
      if (pacotesAbertos.get(identificador) === 'carregando') pacotesAbertos.set(identificador, p && typeof p === 'object' ? p : {});
    } catch (e) {
      if (minha !== geracao) return;
      pacotesAbertos.delete(identificador);
      mostrarErro(textoErro(e));
    }
    desenhar();
  }

  function formVerPacote() {
    const campo = h('input', {
      attrs: { type: 'text', placeholder: 'apelido.nome', spellcheck: 'false', 'aria-label': t('pk.ver.outro') }
    });
    const erro = h('p', { classe: 'mn-erro', attrs: { role: 'alert' } });
    const form = h('form', {
      classe: 'mn-ver-pacote', attrs: { autocomplete: 'off' },
      on: {
        submit: async function (ev) {
          ev.preventDefault();
          const identificador = campo.value.trim();
          if (identificador === '') return;
          erro.textContent = '';
          const minha = geracao;
          let p;
          try {
            p = await chamar('pacote', { identificador: identificador });
          } catch (e) {
            if (minha === geracao) erro.textContent = textoErro(e);
            return;
          }
          if (minha !== geracao || !p || typeof p !== 'object') return;
          const id = typeof p.identificador === 'string' ? p.identificador : identificador;
          pacotesAbertos.delete(id);
          pacotesAbertos.set(id, p);
          desenhar();
          const cartao = porChave('pk:' + id);
          if (cartao) cartao.focus();
        }
      }
    }, [
      h('span', { classe: 'mn-rotulo-solto', texto: t('pk.ver.outro') }),
      h('div', { classe: 'mn-linha' }, [
        campo,
        h('button', { classe: 'mn-bt mn-bt-cheio', texto: t('pk.ver'), attrs: { type: 'submit' } })
      ]),
      erro,
      h('button', {
        classe: 'mn-link-site', texto: t('pk.no.site'), attrs: { type: 'button' },
        on: { click: function () { abrirLink(SERVICO + '/pacotes'); } }
      })
    ]);
    return form;
  }

  // ---------------------------------------------------------------------------------------------
  // Keyboard

  function navegaveis() {
    return Array.from(corpo().querySelectorAll('.nav')).filter(function (e) { return e.getClientRects().length > 0; });
  }

  function mover(passo) {
    const lista = navegaveis();
    if (!lista.length) return;
    const i = lista.indexOf(document.activeElement);
    let alvo;
    if (i < 0) alvo = passo > 0 ? lista[0] : lista[lista.length - 1];
    else if (passo < 0 && i === 0) { campoBusca().focus(); return; }
    else alvo = lista[Math.min(lista.length - 1, i + passo)];
    alvo.focus({ preventScroll: true });
    alvo.scrollIntoView({ block: 'nearest' });
  }

  function itemPorId(id) {
    return arv ? arv.porItem.get(id) || null : null;
  }

  function enterNaBusca() {
    if (vista === 'pastas') {
      const linha = corpo().querySelector('.px-it[data-px-item]');
      const item = linha ? itemPorId(linha.getAttribute('data-px-item')) : null;
      if (item) abrirItem(item);
    } else {
      const link = corpo().querySelector('.mn-pasta.aberta .mn-link-a[data-url]');
      if (link) abrirLink(link.getAttribute('data-url'));
    }
  }

  function setaLateral(ev, focado) {
    const direita = ev.key === 'ArrowRight';
    const chave = focado && focado.getAttribute ? focado.getAttribute('data-chave') || '' : '';
    if (vista === 'pacotes') {
      if (!direita && focado) {
        const cartao = focado.closest('.mn-pasta');
        const capa = cartao ? cartao.querySelector('.mn-capa-bt') : null;
        if (capa && capa !== focado) capa.focus();
      }
      return;
    }
    if (chave.startsWith('pa:')) {
      const id = Number(chave.slice(3));
      const temConteudo = focado.hasAttribute('aria-expanded');
      const fechada = fechadas.has(id);
      if (temConteudo && direita && fechada) { dobrar(id); return; }
      if (temConteudo && !direita && !fechada) { dobrar(id); return; }
      if (direita) mover(1);
      else subir();
      return;
    }
    if (direita && chave.startsWith('px:')) { entrarEm(Number(chave.slice(3))); return; }
    if (!direita) subir();
  }

  function tecla(ev) {
    if (!visivel) return;
    const focado = document.activeElement;
    const noCampo = focado === campoBusca();
    if (menuAberto) {
      if (ev.key === 'Escape') { ev.preventDefault(); fecharMenu(); }
      return;
    }
    if (dialogo) {
      if (ev.key === 'Escape') { ev.preventDefault(); cancelarCaixa(); }
      return;
    }
    if (!noCampo && focado && focado.matches && focado.matches('input, textarea, select')) {
      if (ev.key === 'Escape') { ev.preventDefault(); campoBusca().focus(); }
      return;
    }
    const semModificador = !ev.ctrlKey && !ev.altKey && !ev.metaKey;
    switch (ev.key) {
      case 'ArrowDown':
        ev.preventDefault();
        mover(1);
        return;
      case 'ArrowUp':
        ev.preventDefault();
        mover(-1);
        return;
      case 'ArrowRight':
      case 'ArrowLeft':
        if (noCampo) return;
        ev.preventDefault();
        setaLateral(ev, focado);
        return;
      case 'Enter':
        if (noCampo) {
          ev.preventDefault();
          if (busca !== '') enterNaBusca();
          else { const primeiro = navegaveis()[0]; if (primeiro) primeiro.focus(); }
          return;
        }
        if (focado && corpo().contains(focado) && /^(button|treeitem)$/.test(focado.getAttribute('role') || '')) {
          ev.preventDefault();
          focado.click();
        }
        return;
      case 'Escape':
        ev.preventDefault();
        if (busca !== '' || campoBusca().value !== '') {
          campoBusca().value = '';
          busca = '';
          desenhar();
          campoBusca().focus();
        } else if (vista === 'pastas' && dentro.length && !noCampo) {
          subir();
        } else if (!noCampo) {
          campoBusca().focus();
        } else {
          chamar('esconder').catch(function () { /* nothing to show */ });
        }
        return;
      default:
        break;
    }
    if (ev.key === '/' && !noCampo && semModificador) {
      ev.preventDefault();
      campoBusca().focus();
      campoBusca().select();
      return;
    }
    if ((ev.key === 'c' || ev.key === 'C') && ev.ctrlKey && !ev.altKey && !ev.metaKey) {
      const url = focado && focado.getAttribute ? focado.getAttribute('data-url') : null;
      if (url !== null && url !== undefined && !noCampo) {
        ev.preventDefault();
        chamar('copiar', { texto: url })
          .then(function () { avisar(t('copiado', { url: url }), false); })
          .catch(function (e) { mostrarErro(textoErro(e)); });
      }
      return;
    }
    if (ev.key.length > 0 && Array.from(ev.key).length === 1 && semModificador && !noCampo) {
      campoBusca().focus();
    }
  }

  // ---------------------------------------------------------------------------------------------
  // Operations for app.js

  // app.js also calls this after a language switch, without a change of mode: the search then
  // stays, as the field still shows it.
  function mostrar(sim) {
    const mudou = visivel !== !!sim;
    visivel = !!sim;
    el('manual').hidden = !visivel;
    if (!visivel && dialogo) cancelarCaixa();
    if (mudou) busca = '';
    if (visivel) desenhar();
  }

  function entrar() {
    if (!visivel) return;
    desenhar();
    recarregar();
  }

  function recarregarPublico() {
    if (visivel && !dialogo) recarregar();
  }

  function aba(nome) {
    if (dialogo || (nome !== 'pastas' && nome !== 'pacotes')) return;
    fecharMenu();
    if (nome === 'pastas') dentro = [];
    vista = nome;
    corpo().scrollTop = 0;
    desenhar();
    if ((nome === 'pastas' && !arv) || (nome === 'pacotes' && pacotes === null)) recarregar();
  }

  function zerar() {
    if (dialogo) cancelarCaixa();
    geracao++;
    carregando = false;
    recarregarDepois = false;
    carregado = false;
    arv = null;
    pastas = [];
    pastasNotas = [];
    pacotes = null;
    pacotesAbertos.clear();
    gerenciar = false;
    busca = '';
    vista = 'pastas';
    dentro = [];
    abrirDepois = null;
    fecharMenu();
    corpo().replaceChildren();
  }

  function aoDigitar() {
    if (!visivel) return;
    busca = campoBusca().value.trim();
    corpo().scrollTop = 0;
    desenhar();
  }

  function instalar() {
    campoBusca().addEventListener('input', aoDigitar);
    corpo().addEventListener('click', aoClicar);
    el('mn-gerenciar').addEventListener('click', function () { gerenciar = !gerenciar; desenhar(); });
    document.addEventListener('idioma-mudou', desenhar);
    document.addEventListener('modo-mudou', desenhar);
    el('mn-modal').addEventListener('mousedown', function (ev) {
      if (ev.target !== ev.currentTarget) return;
      ev.preventDefault();
      cancelarCaixa();
    });
  }

  if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', instalar);
  else instalar();

  return {
    mostrar: mostrar,
    entrar: entrar,
    recarregar: recarregarPublico,
    aba: aba,
    zerar: zerar,
    tecla: tecla,
    ocupado: function () { return dialogo !== null; }
  };
})();
