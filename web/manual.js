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
  // Where the view stands (tab, open folder, search, the one box, the one menu), the folds of
  // the tree kept in local storage, and the way to the native side.

  let visivel = false;
  let carregado = false;
  let carregando = false;
  let vista = 'pastas';
  let arv = null;            // the last tree, with its derived indexes
  let dentro = [];
  const fechadas = lerFechadas();
  let pacotes = null;
  const pacotesAbertos = new Map();
  let gerenciar = false;
  let busca = '';
  let pesquisa = null;       // the search of `busca`: its results so far (see Search)
  let enterEsperando = false; // an Enter waits on the field's search (see enterNaBusca)
  let dialogo = null;
  let menuAberto = null;
  // Where the focus goes back when the open menu closes by Escape, Tab or one of its entries:
  // {el, chave} of the element that opened it.
  let origemMenu = null;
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

  function chamar(comando, args, opcoes) {
    const ponte = window.__KORVANE__;
    if (!ponte) return Promise.reject('A ponte com o programa não está disponível.');
    try {
      return Promise.resolve(opcoes ? ponte.invoke(comando, args, opcoes) : ponte.invoke(comando, args || {}));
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
  // Texts
  // Names compared and searched without accents or case; sizes, dates and addresses as the view
  // writes them.

  const collator = new Intl.Collator('pt', { sensitivity: 'base', numeric: true });

  // Sorting thousands of names with a collator call per comparison is slow, so most names get a
  // key whose plain comparison gives the collator's own order: names of ASCII characters, also
  // after their accents (the marks U+0300 to U+0362) are taken off, whose digit runs have no
  // leading zero. Each character's rank is read from the collator itself when the first list is
  // sorted; should the collator not behave as the keys assume, no name gets a key. Other names
  // are compared by the collator, which agrees with the keys wherever both apply.
  let postos = null;         // Int16Array of ranks by character code (-1: ignored), or false
  let postoNumero = 0;
  function prepararPostos() {
    const chars = [];
    for (let c = 0; c < 128; c++) chars.push(String.fromCharCode(c));
    const pesados = chars.filter(function (c) { return collator.compare(c, '') !== 0; });
    pesados.sort(collator.compare);
    const tabela = new Int16Array(128).fill(-1);
    let r = 0;
    for (let i = 0; i < pesados.length; i++) {
      if (i > 0 && collator.compare(pesados[i - 1], pesados[i]) !== 0) r++;
      tabela[pesados[i].charCodeAt(0)] = r;
    }
    let certo = tabela[48] >= 0;
    for (let c = 0; c < 128 && certo; c++) {
      const digito = c >= 48 && c <= 57;
      if (digito && c > 48 && tabela[c] <= tabela[c - 1]) certo = false;
      if (!digito && tabela[c] >= tabela[48] && tabela[c] <= tabela[57]) certo = false;
    }
    for (let m = 0x300; m <= 0x362 && certo; m++) {
      if (collator.compare('a' + String.fromCharCode(m), 'a') !== 0) certo = false;
    }
    if (certo && (collator.compare('a2', 'a10') >= 0 || collator.compare('a 2', 'a2') === 0)) certo = false;
    postos = certo ? tabela : false;
    postoNumero = 0x100 + tabela[48];
  }

  const NAO_ASCII = /[^\x00-\x7f]/;
  const MARCAS = /[\u0300-\u0362]/g;

  // The order key of a name, or null when only the collator can place it. The key's character
  // codes are gathered in a buffer and made into one text at the end: building it a character at
  // a time cost most of the sorting of a large folder.
  let codigosChave = new Uint16Array(256);
  function chaveOrdem(nome) {
    if (postos === null) prepararPostos();
    if (postos === false) return null;
    let s = nome;
    if (NAO_ASCII.test(s)) {
      s = s.normalize('NFD').replace(MARCAS, '');
      if (NAO_ASCII.test(s)) return null;
    }
    // A digit run of length L gives L + 2 codes, any other character one.
    if (codigosChave.length < 3 * s.length) codigosChave = new Uint16Array(3 * s.length);
    const k = codigosChave;
    let n = 0;
    for (let i = 0; i < s.length;) {
      const c = s.charCodeAt(i);
      if (c >= 48 && c <= 57) {
        let j = i + 1;
        while (j < s.length && s.charCodeAt(j) >= 48 && s.charCodeAt(j) <= 57) j++;
        if ((c === 48 && j - i > 1) || j - i > 40) return null;
        // A number: the digits' rank, its length, its digits.
        k[n++] = postoNumero;
        k[n++] = 0x200 + j - i;
        for (; i < j; i++) k[n++] = s.charCodeAt(i);
      } else {
        const r = postos[c];
        if (r < 0) return null;
        k[n++] = 0x100 + r;
        i++;
      }
    }
    let texto = '';
    for (let i = 0; i < n; i += 4096) texto += String.fromCharCode.apply(null, k.subarray(i, Math.min(n, i + 4096)));
    return texto;
  }

  // Entries of the tree in name order (their `nome`); each keeps its key for the next sort.
  function porNome(a, b) {
    if (a.ordem === undefined) a.ordem = chaveOrdem(a.nome);
    if (b.ordem === undefined) b.ordem = chaveOrdem(b.nome);
    if (a.ordem !== null && b.ordem !== null) return a.ordem < b.ordem ? -1 : a.ordem > b.ordem ? 1 : 0;
    return collator.compare(a.nome, b.nome);
  }
  // Sorts a list of entries by name (items by kind first, `porTipo`), as porNome orders them.
  // When every entry has a key, the keys are sorted as plain texts by the engine's own sort,
  // which calls no function per comparison: each text is the kind, the key, a code below every
  // key's codes (so a key sorts before those it begins) and the entry's place, which keeps
  // entries of equal keys in their order.
  function ordenar(lista, porTipo) {
    let todas = true;
    for (const e of lista) {
      if (e.ordem === undefined) e.ordem = chaveOrdem(e.nome);
      if (e.ordem === null) todas = false;
    }
    if (!todas || lista.length < 2) {
      lista.sort(porTipo ? ordemItens : porNome);
      return;
    }
    const textos = new Array(lista.length);
    for (let i = 0; i < lista.length; i++) {
      const e = lista[i];
      textos[i] = (porTipo ? ORDEM_T[e.t] : '') + e.ordem + '\u0000' + String(i).padStart(10, '0');
    }
    textos.sort();
    const antes = lista.slice();
    for (let i = 0; i < textos.length; i++) lista[i] = antes[Number(textos[i].slice(textos[i].lastIndexOf('\u0000') + 1))];
  }

  // Accents off and lower case; most texts are ASCII and need only the second. Every ASCII
  // character stands alone under decomposition, so the text's runs of other characters are
  // decomposed and stripped of their marks each on its own, and a run seen before is not
  // worked again: a name like "Café" costs a lookup instead of a whole decomposition.
  const RUNS_NAO_ASCII = /[^\x00-\x7f]+/g;
  const MARCAS_TODAS = /\p{M}/gu;
  const semMarcas = new Map();
  function tirarMarcas(run) {
    let s = semMarcas.get(run);
    if (s === undefined) {
      s = run.normalize('NFD').replace(MARCAS_TODAS, '');
      if (semMarcas.size >= 4096) semMarcas.clear();
      semMarcas.set(run, s);
    }
    return s;
  }
  function norm(texto) {
    const s = String(texto);
    if (!NAO_ASCII.test(s)) return s.toLowerCase();
    return s.replace(RUNS_NAO_ASCII, tirarMarcas).toLowerCase();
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
  // The `arvore` answer indexed once per read: folders and items by id, each folder's subfolders
  // and items (put in order the first time a drawing asks), every folder's counts, and the
  // paths, levels and subtrees that drawing, forms and menus ask for. No walk here recurses, so
  // a chain of folders thousands of levels deep is walked like any other.

  function chavePasta(p) { return p === null || p === undefined ? null : p; }

  // Keeps a tree answer with its indexes; the answer itself is not changed. Entries of the wrong
  // shape are left out.
  function indexar(r) {
    const dados = r !== null && typeof r === 'object' ? r : {};
    const porId = new Map();
    if (Array.isArray(dados.pastas)) {
      for (const p of dados.pastas) {
        if (!p || typeof p.id !== 'number') continue;
        porId.set(p.id, { id: p.id, pai: chavePasta(p.pai), nome: typeof p.nome === 'string' ? p.nome : '', n: 0, ordem: undefined });
      }
    }
    const pastas = Array.from(porId.values());
    const filhas = new Map();
    for (let n = 0; n < pastas.length; n++) {
      const p = pastas[n];
      p.n = n;
      const pai = p.pai !== null && porId.has(p.pai) ? p.pai : (p.pai === null ? null : undefined);
      if (pai === undefined) continue;  // its parent is not in the tree
      let lista = filhas.get(pai);
      if (!lista) { lista = []; filhas.set(pai, lista); }
      lista.push(p);
    }
    // Each folder's own items by kind (link, nota, pdf, img), four to a folder.
    const proprios = new Int32Array(4 * pastas.length);
    const itens = [];
    const itensDe = new Map();
    if (Array.isArray(dados.itens)) {
      for (const i of dados.itens) {
        if (!i || typeof i.id !== 'string' || i.id.length < 2) continue;
        const item = new Item(i);
        itens.push(item);
        let lista = itensDe.get(item.pasta);
        if (!lista) { lista = []; itensDe.set(item.pasta, lista); }
        lista.push(item);
        const p = item.pasta === null ? undefined : porId.get(item.pasta);
        if (p) proprios[4 * p.n + ORDEM_T[item.t]]++;
      }
    }
    return {
      pastas: pastas,
      porId: porId,
      filhas: filhas,
      itens: itens,
      porItem: null,
      itensDe: itensDe,
      uso: typeof dados.uso === 'number' ? dados.uso : 0,
      limite: typeof dados.limite === 'number' ? dados.limite : 0,
      maxNiveis: typeof dados.max_niveis === 'number' && dados.max_niveis > 0 ? dados.max_niveis : 3,
      contagens: contarTudo(pastas, filhas, proprios),
      caminhos: new Map(),
      escolhas: null,
      destinos: null,
      preparadas: 0,     // entries whose search text is made (see Search)
      preparo: null,
      anterior: null,    // the tree read before, while its search text may still serve
      textoBusca: null
    };
  }

  function Item(i) {
    this.id = i.id;
    this.t = Object.prototype.hasOwnProperty.call(ORDEM_T, i.t) ? i.t : 'link';
    this.nome = typeof i.nome === 'string' ? i.nome : '';
    this.url = typeof i.url === 'string' ? i.url : '';
    this.pasta = typeof i.pasta === 'number' ? i.pasta : null;
    this.tam = typeof i.tam === 'number' ? i.tam : null;
    this.d = typeof i.d === 'string' ? i.d : null;
    this.dominio = null;
    this.ordem = undefined;
  }

  // Every folder's counts in one walk: the items of its subtree by kind (four to a folder, in
  // the order of ORDEM_T) and the folders below it. A walk that comes back to a folder it is
  // still inside (parents that form a cycle) does not count that folder again.
  function contarTudo(pastas, filhas, proprios) {
    const n = pastas.length;
    const itens = proprios;
    const abaixo = new Int32Array(n);
    const estado = new Uint8Array(n);   // 0 not seen, 1 being walked, 2 counted
    const proximo = new Int32Array(n);
    const somar = function (de, em) {
      for (let k = 0; k < 4; k++) itens[4 * em + k] += itens[4 * de + k];
      abaixo[em] += abaixo[de] + 1;
    };
    for (const inicio of pastas) {
      if (estado[inicio.n]) continue;
      const pilha = [inicio];
      estado[inicio.n] = 1;
      while (pilha.length) {
        const p = pilha[pilha.length - 1];
        const subs = filhas.get(p.id);
        if (subs && proximo[p.n] < subs.length) {
          const f = subs[proximo[p.n]++];
          if (estado[f.n] === 0) { estado[f.n] = 1; pilha.push(f); }
          else if (estado[f.n] === 2) somar(f.n, p.n);
          continue;
        }
        estado[p.n] = 2;
        pilha.pop();
        if (pilha.length) somar(p.n, pilha[pilha.length - 1].n);
      }
    }
    return { itens: itens, pastas: abaixo };
  }

  function ordemItens(a, b) {
    return ORDEM_T[a.t] - ORDEM_T[b.t] || porNome(a, b);
  }

  function numero(item) { return Number(item.id.slice(1)); }
  function tipoServidor(item) { return item.t === 'link' ? 'link' : item.t === 'nota' ? 'nota' : 'arquivo'; }
  const NENHUMA = [];
  // The subfolders of a folder (or of the top level) in name order.
  function filhas(id) {
    const lista = arv && arv.filhas.get(chavePasta(id));
    if (!lista) return NENHUMA;
    if (!lista.ordenada) { ordenar(lista); lista.ordenada = true; }
    return lista;
  }
  // The items of a folder (or outside all folders): links, notes, PDFs, images, each in name order.
  function itensDe(id) {
    const lista = arv && arv.itensDe.get(chavePasta(id));
    if (!lista) return NENHUMA;
    if (!lista.ordenada) { ordenar(lista, true); lista.ordenada = true; }
    return lista;
  }
  // How many subfolders and items a folder holds, without putting them in order.
  function quantasFilhas(id) { const l = arv && arv.filhas.get(chavePasta(id)); return l ? l.length : 0; }
  function quantosItens(id) { const l = arv && arv.itensDe.get(chavePasta(id)); return l ? l.length : 0; }

  function itemPorId(id) {
    if (!arv) return null;
    if (!arv.porItem) arv.porItem = new Map(arv.itens.map(function (i) { return [i.id, i]; }));
    return arv.porItem.get(id) || null;
  }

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
  // The same path to draw: each name isolated from the separators and the names around it.
  function caminhoNos(id) {
    if (id === null || id === undefined || !arv || !arv.porId.has(id)) return [t('sem.pasta')];
    const nos = [];
    for (const p of caminhoDe(id)) {
      if (nos.length) nos.push(' / ');
      nos.push(isolado(arv.porId.get(p).nome));
    }
    return nos;
  }

  // The folder and every folder below it; each folder once, whatever its parents say.
  function descendentes(id) {
    const todas = [id];
    const vistas = new Set([id]);
    for (let k = 0; k < todas.length; k++) {
      const lista = arv.filhas.get(todas[k]);
      if (lista) for (const f of lista) if (!vistas.has(f.id)) { vistas.add(f.id); todas.push(f.id); }
    }
    return todas;
  }

  // Items by kind in a folder's subtree, and the folders below it:
  // {link, nota, pdf, img, total, pastas}.
  function contagemDe(id) {
    const c = arv.contagens;
    const n = arv.porId.get(id).n;
    const i = c.itens;
    const k = 4 * n;
    return { link: i[k], nota: i[k + 1], pdf: i[k + 2], img: i[k + 3], total: i[k] + i[k + 1] + i[k + 2] + i[k + 3], pastas: c.pastas[n] };
  }
  function totalDe(id) {
    const i = arv.contagens.itens;
    const k = 4 * arv.porId.get(id).n;
    return i[k] + i[k + 1] + i[k + 2] + i[k + 3];
  }

  // Folder choices of the forms: every folder under its path name, in name order of the path
  // names; made the first time a form asks after each tree read.
  function escolhas() {
    if (!arv) return [];
    if (!arv.escolhas) {
      const lista = arv.pastas.map(function (p) { return { id: p.id, nome: nomeCaminho(p.id) }; });
      ordenar(lista);
      arv.escolhas = lista.map(function (e) { return { id: e.id, nome: e.nome }; });
    }
    return arv.escolhas;
  }
  // The move chooser's folders, each shown indented under its parent: every folder under its
  // path name, in path order, compared name by name from the top level down. A folder's
  // subfolders so follow it directly: compared as whole texts, "A / x" came after "A (2)", as
  // " (" sorts before " / ". Folders of equal names under one parent keep the order of the tree
  // record, each with its own subfolders. Made the first time the chooser asks after each tree
  // read.
  function destinosEmOrdem() {
    if (!arv) return [];
    if (!arv.destinos) {
      const lista = arv.pastas.map(function (p) { return { id: p.id, ordem: chaveCaminho(p.id) }; });
      if (lista.every(function (e) { return e.ordem !== null; })) ordenar(lista);
      else lista.sort(porCaminho);
      arv.destinos = lista.map(function (e) { return { id: e.id, nome: nomeCaminho(e.id) }; });
    }
    return arv.destinos;
  }
  // The order key of a folder's path: for each folder from the top level down, its name's key, a
  // code below every key's codes (a name sorts before the longer names it begins) and its place
  // in the tree record as ten digits; null when a name has no key.
  function chaveCaminho(id) {
    let chave = '';
    for (const c of caminhoDe(id)) {
      const p = arv.porId.get(c);
      if (p.ordem === undefined) p.ordem = chaveOrdem(p.nome);
      if (p.ordem === null) return null;
      chave += p.ordem + '\u0001' + String(p.n).padStart(10, '0');
    }
    return chave;
  }
  // Two folder choices in the order of their path keys, for when some name has no key.
  function porCaminho(a, b) {
    const ca = caminhoDe(a.id);
    const cb = caminhoDe(b.id);
    for (let k = 0; k < ca.length && k < cb.length; k++) {
      if (ca[k] === cb[k]) continue;
      const x = arv.porId.get(ca[k]);
      const y = arv.porId.get(cb[k]);
      return porNome(x, y) || x.n - y.n;
    }
    return ca.length - cb.length;
  }

  function guardarArvore(resposta) {
    const antes = arv;
    arv = indexar(resposta);
    // The last tree whose search text was made (the one before, or the one it was to reuse).
    if (antes) arv.anterior = antes.textoBusca ? antes : antes.anterior;
    pesquisa = null;
    const restantes = dentro.filter(function (id) { return arv.porId.has(id); });
    dentro = restantes.length ? caminhoDe(restantes[restantes.length - 1]) : [];
    prepararBusca();
  }

  function aberta() { return dentro.length ? dentro[dentro.length - 1] : null; }

  // ---------------------------------------------------------------------------------------------
  // Reload
  // Asks the native side for what the tabs need (the tree once the folder tab was shown, else
  // `carregar_tudo`; the bundles once their tab was) and redraws. One reload runs at a time.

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
  // Element builder
  // Elements made one by one with their texts set as text, and the SVG icons.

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
  // Long lists
  // Blocks, item rows, tree lines and found folders are drawn only around what the body shows,
  // so a draw costs what is on screen whatever the size of the account. Each run of them is a
  // list whose container holds the entries near the visible part and keeps the room of the
  // others as its padding. A list of rows (tree lines, item rows) or of grid rows (blocks)
  // measures the rows it draws and estimates the others from them; the found folders, which wrap
  // like words, are drawn from their start as far down as the body shows. The focused entry
  // stays drawn wherever the body scrolls.

  const MARGEM_LISTA = 120;       // px drawn beyond the visible part, above and below
  const ESTIMATIVAS = { ar: 22, it: 38, bl: 80, bp: 24 };
  const alturaTipica = new Map(); // the row height last measured, by kind of list
  let listas = [];                // the lists of the current drawing, in document order

  function Lista(container, n, fazer, opcoes) {
    this.c = container;
    this.n = n;
    this.fazer = fazer;
    this.tipo = opcoes.tipo;
    this.grade = opcoes.grade === true;
    this.prefixo = opcoes.prefixo === true;
    this.indiceDe = opcoes.indiceDe;
    this.cols = 1;
    this.lacuna = 0;
    this.base = null;          // the container's own padding, read once
    this.linhas = 0;
    this.alturas = null;       // the measured height of each row (0 until measured)
    this.somaAlturas = null;   // sums over the measured rows (Fenwick trees): heights, and count
    this.somaMedidas = null;
    this.medidas = 0;
    this.totalMedido = 0;
    this.feitos = new Map();   // entry index → its element in the container
    this.fixo = -1;            // the entry kept drawn (the focused one), or -1
    this.quantos = 0;          // found folders: how many are drawn from the start
    container.__lista = this;
    listas.push(this);
  }

  // Sums over a prefix of rows, each updated and read in a time that grows with the logarithm
  // of the number of rows.
  function somar(arvoreSomas, k, v) {
    for (let i = k + 1; i < arvoreSomas.length; i += i & -i) arvoreSomas[i] += v;
  }
  function somaAte(arvoreSomas, k) {   // rows [0, k)
    let s = 0;
    for (let i = k; i > 0; i -= i & -i) s += arvoreSomas[i];
    return s;
  }

  Lista.prototype.linhaDe = function (i) { return this.grade ? Math.floor(i / this.cols) : i; };

  // Reads what the style sheets give the container; called once it is in the page.
  Lista.prototype.preparar = function () {
    const estilo = getComputedStyle(this.c);
    this.base = { topo: parseFloat(estilo.paddingTop) || 0, baixo: parseFloat(estilo.paddingBottom) || 0 };
    if (this.prefixo) return;
    this.lacuna = parseFloat(estilo.rowGap) || 0;
    if (this.grade) this.cols = Math.max(1, estilo.gridTemplateColumns.split(' ').filter(Boolean).length);
    this.linhas = Math.ceil(this.n / this.cols);
    this.alturas = new Float64Array(this.linhas);
    this.somaAlturas = new Float64Array(this.linhas + 1);
    this.somaMedidas = new Float64Array(this.linhas + 1);
    // Room for every row at its estimated height, so the body can scroll to where it was.
    this.c.style.paddingBottom = (this.base.baixo + Math.max(0, this.topo(this.linhas) - this.lacuna)) + 'px';
  };

  Lista.prototype.estimativa = function () {
    if (this.medidas) return this.totalMedido / this.medidas;
    return alturaTipica.get(this.tipo) || ESTIMATIVAS[this.tipo];
  };

  // The top of row k within the list (gaps included); topo(linhas) is the end plus one gap.
  Lista.prototype.topo = function (k) {
    const e = this.estimativa();
    return k * (e + this.lacuna) + somaAte(this.somaAlturas, k) - e * somaAte(this.somaMedidas, k);
  };

  // The first row whose bottom lies below y (list coordinates).
  Lista.prototype.linhaEm = function (y) {
    let ini = 0;
    let fim = this.linhas - 1;
    while (ini < fim) {
      const m = (ini + fim) >> 1;
      if (this.topo(m + 1) > y) fim = m; else ini = m + 1;
    }
    return ini;
  };

  // Where row 0 starts, in the body's content coordinates.
  Lista.prototype.origem = function (topoCorpo, rolagem) {
    return this.c.getBoundingClientRect().top - topoCorpo + rolagem + this.c.clientTop + this.base.topo;
  };

  // Draws the rows that meet [y0, y1) (body content coordinates) and the kept entry's row.
  Lista.prototype.atualizar = function (y0, y1, topoCorpo, rolagem) {
    if (this.prefixo) { this.crescer(y1, topoCorpo, rolagem); return; }
    if (!this.linhas) return;
    for (let passo = 0; passo < 4; passo++) {
      const o = this.origem(topoCorpo, rolagem);
      const ini = this.linhaEm(y0 - o);
      let fim = ini + 1;
      while (fim < this.linhas && this.topo(fim) < y1 - o) fim++;
      const fixa = this.fixo >= 0 && this.fixo < this.n ? this.linhaDe(this.fixo) : -1;
      this.desenharLinhas(ini, fim, fixa);
      if (!this.medir()) break;
    }
  };

  Lista.prototype.desenharLinhas = function (ini, fim, fixa) {
    const cols = this.cols;
    const n = this.n;
    const intervalos = [];
    if (fixa >= 0 && fixa < ini) intervalos.push([fixa, fixa + 1]);
    intervalos.push([ini, fim]);
    if (fixa >= fim) intervalos.push([fixa, fixa + 1]);
    const quer = function (i) {
      const k = Math.floor(i / cols);
      for (const [a, b] of intervalos) if (k >= a && k < b) return true;
      return false;
    };
    for (const [i, e] of this.feitos) if (!quer(i)) { e.remove(); this.feitos.delete(i); }
    for (const e of Array.from(this.c.children)) if (e.__indice === undefined) e.remove();
    let cursor = this.c.firstChild;
    for (let g = 0; g < intervalos.length; g++) {
      const [a, b] = intervalos[g];
      if (g > 0 && a > intervalos[g - 1][1]) {
        // The room of the rows between the kept entry and the visible ones.
        const vao = document.createElement('div');
        vao.setAttribute('aria-hidden', 'true');
        vao.style.height = Math.max(0, this.topo(a) - this.topo(intervalos[g - 1][1]) - this.lacuna) + 'px';
        if (this.grade) vao.style.gridColumn = '1 / -1';
        this.c.insertBefore(vao, cursor);
      }
      for (let i = a * cols; i < Math.min(n, b * cols); i++) {
        let e = this.feitos.get(i);
        if (e) { cursor = e.nextSibling; continue; }
        e = this.fazer(i);
        e.__indice = i;
        this.feitos.set(i, e);
        this.c.insertBefore(e, cursor);
      }
    }
    this.c.style.paddingTop = (this.base.topo + this.topo(intervalos[0][0])) + 'px';
    this.c.style.paddingBottom = (this.base.baixo + this.topo(this.linhas) - this.topo(intervalos[intervalos.length - 1][1])) + 'px';
  };

  // Measures the rows drawn for the first time; tells whether one differs from its estimate.
  Lista.prototype.medir = function () {
    let mudou = false;
    for (const [i, e] of this.feitos) {
      if (i % this.cols !== 0) continue;   // a grid row is as tall as each of its blocks
      const k = this.linhaDe(i);
      if (this.alturas[k] > 0) continue;
      const a = Math.max(e.getBoundingClientRect().height, 0.01);
      if (Math.abs(a - this.estimativa()) > 0.01) mudou = true;
      this.alturas[k] = a;
      somar(this.somaAlturas, k, a);
      somar(this.somaMedidas, k, 1);
      this.medidas++;
      this.totalMedido += a;
    }
    if (this.medidas) alturaTipica.set(this.tipo, this.totalMedido / this.medidas);
    return mudou;
  };

  // Found folders: more are drawn while the end of those drawn shows above `y1`.
  Lista.prototype.crescer = function (y1, topoCorpo, rolagem) {
    const ate = Math.min(this.n, Math.max(this.quantos, this.fixo + 1));
    if (ate > this.quantos) this.acrescentar(ate);
    while (this.quantos < this.n && this.c.getBoundingClientRect().bottom - topoCorpo + rolagem < y1) {
      this.acrescentar(Math.min(this.n, this.quantos + 40));
    }
  };

  Lista.prototype.acrescentar = function (ate) {
    const novos = document.createDocumentFragment();
    for (let i = this.quantos; i < ate; i++) {
      const e = this.fazer(i);
      e.__indice = i;
      this.feitos.set(i, e);
      novos.append(e);
    }
    this.c.append(novos);
    this.quantos = ate;
  };

  // Moves the focus to entry i: the body scrolls only as far as needed to show it.
  Lista.prototype.focar = function (i) {
    fixarFoco(this, i);
    if (!this.prefixo) {
      const c = corpo();
      const k = this.linhaDe(i);
      const o = this.origem(c.getBoundingClientRect().top, c.scrollTop);
      const topo = o + this.topo(k);
      const baixo = o + this.topo(k + 1) - this.lacuna;
      if (topo < c.scrollTop) c.scrollTop = topo;
      else if (baixo > c.scrollTop + c.clientHeight) c.scrollTop = baixo - c.clientHeight;
    }
    atualizarListas();
    const e = this.feitos.get(i);
    if (e) {
      e.focus({ preventScroll: true });
      e.scrollIntoView({ block: 'nearest' });
    }
  };

  // The entry that has the focus is the one each list keeps drawn.
  function fixarFoco(lista, i) {
    for (const l of listas) l.fixo = l === lista ? i : -1;
  }

  function aoFocar(ev) {
    const e = ev.target;
    const lista = e && e.parentNode ? e.parentNode.__lista : undefined;
    if (lista && e.__indice !== undefined && listas.includes(lista)) fixarFoco(lista, e.__indice);
    else fixarFoco(null, -1);
  }

  // Brings every list of the body up to its scroll offset. The first entry shown at the top
  // keeps its place on screen while heights measured above it replace their estimates.
  function atualizarListas() {
    if (!listas.length) return;
    const c = corpo();
    const topoCorpo = c.getBoundingClientRect().top;
    let ancora = null;
    let antes = 0;
    for (const l of listas) {
      for (const e of l.feitos.values()) {
        const r = e.getBoundingClientRect();
        if (r.bottom > topoCorpo && (ancora === null || r.top < antes)) { ancora = e; antes = r.top; }
      }
    }
    const rolagem = c.scrollTop;
    const altura = c.clientHeight;
    const margem = MARGEM_LISTA;
    for (const l of listas) l.atualizar(rolagem - margem, rolagem + altura + margem, topoCorpo, rolagem);
    if (ancora && ancora.isConnected) {
      const mudou = ancora.getBoundingClientRect().top - antes;
      if (Math.abs(mudou) > 0.5) c.scrollTop += mudou;
    }
  }

  // The navigable run of the body in document order: elements outside the lists, and lists.
  function sequencia() {
    const partes = [];
    for (const e of corpo().querySelectorAll('.nav')) {
      if (e.parentNode && e.parentNode.__lista) continue;
      if (e.getClientRects().length > 0) partes.push({ e: e });
    }
    for (const l of listas) if (l.n > 0 && l.c.isConnected) partes.push({ l: l });
    partes.sort(function (a, b) {
      const x = a.e || a.l.c;
      const y = b.e || b.l.c;
      return x === y ? 0 : (x.compareDocumentPosition(y) & Node.DOCUMENT_POSITION_FOLLOWING) ? -1 : 1;
    });
    return partes;
  }

  function irPara(parte, ultimo) {
    if (parte.e) {
      parte.e.focus({ preventScroll: true });
      parte.e.scrollIntoView({ block: 'nearest' });
    } else {
      parte.l.focar(ultimo ? parte.l.n - 1 : 0);
    }
  }

  function focarPrimeiroNavegavel() {
    const partes = sequencia();
    if (partes.length) irPara(partes[0], false);
  }

  // ---------------------------------------------------------------------------------------------
  // Drawing
  // The body of the view, drawn whole from the state: the folder tab (blocks or tree, a folder's
  // page, search results) or the bundles tab. Focus and scroll survive a redraw.

  function desenhar() {
    if (!visivel) return;
    const c = corpo();
    const focado = document.activeElement;
    const chave = focado && c.contains(focado) ? focado.getAttribute('data-chave') : null;
    const rolagem = c.scrollTop;

    listas = [];
    let conteudo;
    if (!carregado) conteudo = [h('p', { classe: 'mn-resumo', texto: t('carregando') })];
    else if (vista === 'pacotes') conteudo = vistaPacotes();
    else conteudo = vistaPastas();
    c.replaceChildren.apply(c, conteudo);
    for (const l of listas) {
      l.preparar();
      if (chave !== null && l.indiceDe) {
        const i = l.indiceDe(chave);
        if (i >= 0) fixarFoco(l, i);
      }
    }
    // (Setting the offset lays the page out; at the top there is nothing to restore.)
    if (rolagem !== 0) c.scrollTop = rolagem;
    atualizarListas();
    if (chave !== null) {
      const novo = porChave(chave);
      if (novo) novo.focus({ preventScroll: true });
    }
    // A search still looking through a large account marks the body busy until it has all.
    if (vista === 'pastas' && busca !== '' && pesquisa && !pesquisa.pronta) c.setAttribute('aria-busy', 'true');
    else c.removeAttribute('aria-busy');

    const acoes = document.querySelector('#manual .mn-acoes');
    const gerenciarBt = el('mn-gerenciar');
    gerenciarBt.classList.toggle('ativo', gerenciar);
    acoes.hidden = vista !== 'pacotes';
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

  // `texto`: a text, or nodes (see tNos).
  function resumo(texto) { return h('p', { classe: 'mn-resumo' }, [].concat(texto)); }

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
    } else {
      partes.push(cabecalhoPasta(id));
    }
    partes.push(botoesTopo());
    if (id === null) partes.push(h('p', { classe: 'px-dica', texto: t('px.dica') }));
    const vazia = !quantasFilhas(id) && !quantosItens(id);
    if (document.documentElement.getAttribute('data-modo') === 'arvore') {
      const arvore = arvoreDe(id);
      if (arvore) partes.push.apply(partes, arvore);
    } else {
      if (quantasFilhas(id)) partes.push(gradeDe(filhas(id)));
      if (quantosItens(id)) {
        if (id === null) partes.push(h('div', { classe: 'px-rot', texto: t('sem.pasta') }));
        partes.push(listaDeItens(itensDe(id), false));
      }
    }
    if (vazia) partes.push(resumo(t(id === null ? 'px.vazio' : 'px.pasta.vazia')));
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
      h('span', { classe: 'px-qt', texto: String(c.total) }),
      botaoMais(p.nome)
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

  // The nodes of an item's second line: its host (drawn left to right), date or size, and in
  // search results its folder's path before them.
  function metaItem(item, naBusca) {
    let meta;
    if (item.t === 'link') meta = isolado(dominioDe(item), true);
    else if (item.t === 'nota') meta = dataTexto(item.d);
    else {
      meta = tamanho(item.tam);
      const d = dataTexto(item.d);
      if (d) meta += ' · ' + d;
    }
    return naBusca ? caminhoNos(item.pasta).concat([' · ', meta]) : [meta];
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
        h('span', { classe: 'px-mt' }, metaItem(item, naBusca))
      ]),
      botaoMais(item.nome)
    ]);
  }

  // The grid of folder blocks and the list of item rows, drawn as long lists.
  function gradeDe(subs) {
    const grade = h('div', { classe: 'px-grade' });
    new Lista(grade, subs.length, function (i) { return bloco(subs[i]); }, {
      tipo: 'bl', grade: true,
      indiceDe: function (chave) {
        if (!chave.startsWith('px:')) return -1;
        const id = Number(chave.slice(3));
        return subs.findIndex(function (p) { return p.id === id; });
      }
    });
    return grade;
  }

  function listaDeItens(its, naBusca) {
    const lista = h('div', { classe: 'px-itens' });
    new Lista(lista, its.length, function (i) { return linhaItem(its[i], naBusca); }, {
      tipo: 'it',
      indiceDe: function (chave) {
        if (!chave.startsWith('it:')) return -1;
        const id = chave.slice(3);
        return its.findIndex(function (i) { return i.id === id; });
      }
    });
    return lista;
  }

  // -- tree layout
  // The lines below the open folder (or the top level) are never made all at once: the lines
  // under each unfolded folder are counted, a line is found by its number by walking down from
  // the top through those counts, and a drawing walks on from there line by line. Only the
  // folders on the way and beside it are put in name order.

  function Arvore(raiz) {
    this.raiz = raiz;
    this.sob = new Map();   // unfolded folder id (and the root) → the lines under it
    this.cursor = null;     // the last line made, with the walk that reached it
    this.total = this.contar();
  }

  // A folder with something in it that is not folded: its lines show.
  Arvore.prototype.desdobrada = function (id) {
    return !fechadas.has(id) && (quantasFilhas(id) > 0 || quantosItens(id) > 0);
  };

  Arvore.prototype.tamanho = function (f) {
    return 1 + (this.desdobrada(f.id) ? this.sob.get(f.id) : 0);
  };

  // Lines under every unfolded folder, children before parents. The open folder is never a line
  // below itself, even when its parents form a cycle.
  Arvore.prototype.contar = function () {
    const raiz = this.raiz;
    const pilha = [{ id: raiz, k: 0 }];
    while (pilha.length) {
      const topo = pilha[pilha.length - 1];
      const subs = (arv.filhas.get(topo.id) || NENHUMA);
      if (topo.k < subs.length) {
        const f = subs[topo.k++];
        if (f.id !== raiz && this.desdobrada(f.id)) pilha.push({ id: f.id, k: 0 });
        continue;
      }
      let n = quantosItens(topo.id);
      for (const f of subs) if (f.id !== raiz) n += this.tamanho(f);
      this.sob.set(topo.id, n);
      pilha.pop();
    }
    return this.sob.get(raiz);
  };

  // One step of a walk: a folder's subfolders and items in order, and where the walk stands.
  Arvore.prototype.quadro = function (id) {
    let subs = filhas(id);
    const raiz = this.raiz;
    if (raiz !== null && id !== null && arv.porId.get(raiz).pai === id) subs = subs.filter(function (f) { return f.id !== raiz; });
    return { id: id, subs: subs, itens: itensDe(id), pos: 0 };
  };

  // A walk standing at line i.
  Arvore.prototype.em = function (i) {
    const quadros = [this.quadro(this.raiz)];
    let base = 0;
    for (;;) {
      const q = quadros[quadros.length - 1];
      let desceu = false;
      for (let k = 0; k < q.subs.length; k++) {
        const tam = this.tamanho(q.subs[k]);
        if (i < base + tam) {
          q.pos = k;
          if (i === base) return { quadros: quadros, i: i };
          quadros.push(this.quadro(q.subs[k].id));
          base += 1;
          desceu = true;
          break;
        }
        base += tam;
      }
      if (!desceu) {
        q.pos = q.subs.length + (i - base);
        return { quadros: quadros, i: i };
      }
    }
  };

  Arvore.prototype.avancar = function (cursor) {
    const qs = cursor.quadros;
    const q = qs[qs.length - 1];
    cursor.i++;
    if (q.pos < q.subs.length) {
      const f = q.subs[q.pos];
      if (this.desdobrada(f.id) && this.sob.get(f.id) > 0) { qs.push(this.quadro(f.id)); return; }
    }
    q.pos++;
    while (qs.length > 1) {
      const topo = qs[qs.length - 1];
      if (topo.pos < topo.subs.length + topo.itens.length) return;
      qs.pop();
      qs[qs.length - 1].pos++;
    }
  };

  // The element of line i; lines asked in order are reached by walking on from the last one.
  Arvore.prototype.fazer = function (i) {
    if (this.cursor && this.cursor.i === i - 1) this.avancar(this.cursor);
    else if (!this.cursor || this.cursor.i !== i) this.cursor = this.em(i);
    const qs = this.cursor.quadros;
    const q = qs[qs.length - 1];
    const partes = [];
    for (let k = 0; k < qs.length - 1; k++) {
      partes.push(qs[k].pos === qs[k].subs.length + qs[k].itens.length - 1 ? '   ' : '│  ');
    }
    partes.push(q.pos === q.subs.length + q.itens.length - 1 ? '└─ ' : '├─ ');
    const guia = partes.join('');
    if (q.pos < q.subs.length) {
      const f = q.subs[q.pos];
      return linhaPasta(f, guia, quantasFilhas(f.id) > 0 || quantosItens(f.id) > 0, fechadas.has(f.id));
    }
    return linhaArvoreItem(q.itens[q.pos - q.subs.length], guia);
  };

  // The number of the line with this navigation key, or -1 when the tree does not show it.
  Arvore.prototype.indiceDe = function (chave) {
    let alvo;
    let item = null;
    if (chave.startsWith('pa:')) {
      alvo = Number(chave.slice(3));
      if (!arv.porId.has(alvo) || alvo === this.raiz) return -1;
    } else if (chave.startsWith('it:')) {
      item = itemPorId(chave.slice(3));
      if (!item) return -1;
      alvo = item.pasta;
    } else {
      return -1;
    }
    let i = 0;
    if (alvo !== this.raiz) {
      // The folders from below the root down to the target, every one above it unfolded.
      const caminho = [];
      const vistas = new Set();
      let atual = alvo;
      while (atual !== this.raiz) {
        const p = atual === null ? undefined : arv.porId.get(atual);
        if (!p || vistas.has(atual)) return -1;
        vistas.add(atual);
        caminho.push(atual);
        atual = p.pai;
      }
      caminho.reverse();
      let pai = this.raiz;
      for (let k = 0; k < caminho.length; k++) {
        const q = this.quadro(pai);
        let achou = false;
        for (const f of q.subs) {
          if (f.id === caminho[k]) { achou = true; break; }
          i += this.tamanho(f);
        }
        if (!achou) return -1;
        if (k < caminho.length - 1 || item) {
          if (!this.desdobrada(caminho[k])) return -1;
          i += 1;
        }
        pai = caminho[k];
      }
      if (!item) return i;
    }
    const q = this.quadro(alvo);
    for (const f of q.subs) i += this.tamanho(f);
    const pos = q.itens.indexOf(item);
    return pos < 0 ? -1 : i + pos;
  };

  // The compact tree below a folder (or the top level), or null when it has no line.
  function arvoreDe(id) {
    const arvore = new Arvore(id);
    if (!arvore.total) return null;
    const c = id === null ? { pastas: arv.pastas.length, total: arv.itens.length } : contagemDe(id);
    const lista = h('div', { classe: 'px-arvore', attrs: { role: 'tree' } });
    new Lista(lista, arvore.total, function (i) { return arvore.fazer(i); }, {
      tipo: 'ar', indiceDe: function (chave) { return arvore.indiceDe(chave); }
    });
    return [
      lista,
      h('p', { classe: 'px-ar-fim', texto: contar(c.pastas, 'pasta', 'pastas') + ', ' + contar(c.total, 'item', 'itens') })
    ];
  }

  function guia(texto) { return h('span', { classe: 'px-ar-g', texto: texto, attrs: { 'aria-hidden': 'true' } }); }

  function linhaPasta(p, prefixo, temConteudo, fechada) {
    const total = totalDe(p.id);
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
      h('span', { classe: 'px-qt', texto: total ? String(total) : '' }),
      botaoMais(p.nome)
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
      h('span', { classe: 'px-mt' }, metaItem(item, false)),
      botaoMais(item.nome)
    ]);
  }

  // Blocks, item rows, tree lines and found folders act through one listener on the body, since
  // a large account draws thousands of them.
  function aoClicar(ev) {
    const mais = ev.target instanceof Element ? ev.target.closest('.px-mais') : null;
    if (mais && arv) { cliqueMais(mais); return; }
    const alvo = ev.target instanceof Element ? ev.target.closest('[data-chave]') : null;
    if (!alvo || !corpo().contains(alvo) || !arv) return;
    const chave = alvo.getAttribute('data-chave');
    if (chave.startsWith('it:')) {
      const item = itemPorId(chave.slice(3));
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

  // Search results: folders by name, items by name and address, in the tree's own order. Each
  // entry's accent- and case-blind text is made once per tree read, and the texts are joined one
  // entry to a line into the tree's search text, where a search looks for its longest word with
  // the engine's own string search and tests its other words only on the entries that hold it.
  // The texts are made in slices after the tree is drawn, or by the first search that needs
  // them; on a large account the looking is split into slices of a few milliseconds between
  // which the page draws and takes keys, and the body shows the results found so far, marked
  // busy until the last slice.
  const FATIA_BUSCA_MS = 6;
  const RESULTADOS_NA_TELA = 120;  // more than the tallest window shows at once
  const LOTE_PREPARO = 512;
  let fatiaBusca = false;   // a slice of the search is waiting

  // Runs `f` once the next frame is drawn: slices of work leave every frame its turn, where the
  // engine could run one zero-delay timer after another before it draws.
  function depoisDoQuadro(f) {
    requestAnimationFrame(function () { setTimeout(f, 0); });
  }

  function prepararBusca() {
    const minha = arv;
    const fatia = function () {
      if (arv === minha && !prepararAte(minha, performance.now() + 4)) depoisDoQuadro(fatia);
    };
    depoisDoQuadro(fatia);
  }

  // Makes the entries' texts until the deadline passes, then the search text; tells whether the
  // search text is ready. The texts are folders then items, one to a line; `inicios` holds the
  // offset where each line starts, and one more for the end. A word of a search holds no white
  // space, so no match runs from one entry into the next.
  // The window reads the tree again each time it shows, mostly unchanged. A tree whose every
  // entry has the name and address of the same place in the tree read before takes that tree's
  // search text as it is; once one differs, the entries before it take their lines from that
  // text, and so does each later batch whose entries are all the same.
  function prepararAte(a, prazo) {
    if (a.textoBusca) return true;
    const np = a.pastas.length;
    const total = np + a.itens.length;
    const v = a.anterior;
    let p = a.preparo;
    if (!p) {
      p = a.preparo = {
        linhas: null, inicios: null, fim: 0,
        igual: !!v && v.pastas.length === np && v.itens.length === a.itens.length
      };
    }
    // A few hundred entries at a time are joined and made accent- and case-blind in one go,
    // which costs the engine far less than one name at a time (the rules treat every entry
    // alike whatever stands around it).
    while (a.preparadas < total) {
      const ini = a.preparadas;
      const fim = Math.min(total, ini + LOTE_PREPARO);
      let feitos = null;
      if (p.igual) {
        let k = ini;
        while (k < fim && linhaAnterior(v, a, k) === k) k++;
        if (k === fim) {
          a.preparadas = fim;
          if (performance.now() > prazo) return false;
          continue;
        }
        // This batch differs: it is made anew.
        p.igual = false;
        if (ini > 0) guardarLinhas(p, total, 0, linhasDaAnterior(v, a, 0, ini));
      } else if (v) {
        feitos = linhasDaAnterior(v, a, ini, fim);
      }
      if (!feitos) {
        const brutos = new Array(fim - ini);
        for (let k = ini; k < fim; k++) brutos[k - ini] = k < np ? a.pastas[k].nome : a.itens[k - np].nome + ' ' + a.itens[k - np].url;
        feitos = norm(brutos.join('\n')).split('\n');
        // A name with a line break of its own comes back as more lines: that batch goes one by one.
        if (feitos.length !== brutos.length) feitos = brutos.map(norm);
      }
      guardarLinhas(p, total, ini, feitos);
      a.preparadas = fim;
      if (performance.now() > prazo) return false;
    }
    if (p.igual) {
      a.textoBusca = v.textoBusca;
    } else {
      if (!p.linhas) guardarLinhas(p, total, 0, []);
      p.inicios[total] = p.fim;
      a.textoBusca = { texto: p.linhas.join('\n'), inicios: p.inicios };
    }
    a.preparo = null;
    a.anterior = null;
    return true;
  }

  // Puts the lines of the entries from `ini` on, in order, into the text being made.
  function guardarLinhas(p, total, ini, linhas) {
    if (!p.linhas) {
      p.linhas = new Array(total);
      p.inicios = new Float64Array(total + 1);
    }
    for (let i = 0; i < linhas.length; i++) {
      const texto = linhas[i];
      p.linhas[ini + i] = texto;
      p.inicios[ini + i] = p.fim;
      p.fim += texto.length + 1;
    }
  }

  // The line of entry `k` in the search text of the tree read before, when that tree has the
  // same name (and address) at the same place; else -1.
  function linhaAnterior(v, a, k) {
    const np = a.pastas.length;
    if (k < np) {
      const x = v.pastas[k];
      return x && x.nome === a.pastas[k].nome ? k : -1;
    }
    const j = k - np;
    const x = v.itens[j];
    const y = a.itens[j];
    return x && x.nome === y.nome && x.url === y.url ? v.pastas.length + j : -1;
  }

  // The lines of the entries from `ini` to `fim` taken from the tree read before; null when one
  // of them differs.
  function linhasDaAnterior(v, a, ini, fim) {
    const { texto, inicios } = v.textoBusca;
    const linhas = new Array(fim - ini);
    for (let k = ini; k < fim; k++) {
      const o = linhaAnterior(v, a, k);
      if (o < 0) return null;
      linhas[k - ini] = texto.slice(inicios[o], inicios[o + 1] - 1);
    }
    return linhas;
  }

  // Looks on until everything is seen or the deadline passes; tells whether it is done. `q.pos`
  // is where the looking goes on in the search text, `q.k` the line it is in.
  function avancarBusca(q, prazo) {
    if (!prepararAte(q.arv, prazo)) return false;
    const { texto, inicios } = q.arv.textoBusca;
    const np = q.arv.pastas.length;
    const n = inicios.length - 1;
    let vezes = 0;
    while (q.k < n) {
      const pos = texto.indexOf(q.maior, q.pos);
      if (pos < 0) break;
      let k = q.k;
      if (inicios[k + 1] <= pos) {
        // The line that holds `pos`: the last whose start is not beyond it.
        let ini = k + 1;
        let fim = n;
        while (ini < fim) {
          const m = (ini + fim) >> 1;
          if (inicios[m + 1] <= pos) ini = m + 1; else fim = m;
        }
        k = ini;
      }
      if (q.outras.length === 0 || bate(texto.slice(inicios[k], inicios[k + 1] - 1), q.outras)) {
        if (k < np) q.pastas.push(q.arv.pastas[k]); else q.itens.push(q.arv.itens[k - np]);
      }
      q.k = k + 1;
      q.pos = inicios[k + 1];
      if ((++vezes & 127) === 0 && performance.now() > prazo) return false;
    }
    q.pronta = true;
    return true;
  }

  // The search of the field's text over the tree on screen, once it has been started; else null.
  function pesquisaAtual() {
    return arv && pesquisa && pesquisa.texto === busca && pesquisa.arv === arv ? pesquisa : null;
  }

  function resultadosBusca() {
    if (pesquisaAtual()) return pesquisa;
    const ps = palavras(busca);
    let maior = '';
    for (const p of ps) if (p.length > maior.length) maior = p;
    pesquisa = {
      texto: busca, arv: arv, maior: maior, outras: ps.filter(function (p) { return p !== maior; }),
      pos: 0, k: 0, pastas: [], itens: [], pronta: false
    };
    if (!avancarBusca(pesquisa, performance.now() + FATIA_BUSCA_MS)) continuarBusca();
    cumprirEnter();
    return pesquisa;
  }

  function continuarBusca() {
    if (fatiaBusca) return;
    fatiaBusca = true;
    depoisDoQuadro(function () {
      fatiaBusca = false;
      const q = pesquisa;
      if (!q || q.pronta || q.arv !== arv) return;
      const antes = q.pastas.length + q.itens.length;
      const pronta = avancarBusca(q, performance.now() + FATIA_BUSCA_MS);
      // Between slices the body is drawn again only while the results so far may not fill it;
      // the last slice draws them all.
      const mudou = q.pastas.length + q.itens.length > antes && antes < RESULTADOS_NA_TELA;
      if (q === pesquisa && q.texto === busca && (pronta || mudou)) desenhar();
      cumprirEnter();
      if (!pronta) continuarBusca();
    });
  }

  function vistaBusca() {
    const r = resultadosBusca();
    const partes = [h('div', { classe: 'px-cab' }, [
      h('h1', { classe: 'px-h1', texto: t('px.busca') }),
      h('span', { classe: 'px-meta' }, tNos('px.busca.em', { q: busca }))
    ])];
    const achadas = r.pastas;
    const itens = r.itens;
    if (achadas.length) {
      const linha = h('div', { classe: 'px-achou' });
      new Lista(linha, achadas.length, function (i) {
        const p = achadas[i];
        return h('button', {
          classe: 'px-btn nav',
          attrs: { type: 'button', 'data-chave': 'bp:' + p.id, 'data-px-pasta': p.id }
        }, caminhoNos(p.id));
      }, {
        tipo: 'bp', prefixo: true,
        indiceDe: function (chave) {
          if (!chave.startsWith('bp:')) return -1;
          const id = Number(chave.slice(3));
          return achadas.findIndex(function (p) { return p.id === id; });
        }
      });
      partes.push(linha);
    }
    if (itens.length) partes.push(listaDeItens(itens, true));
    if (r.pronta && !achadas.length && !itens.length) partes.push(resumo(tNos('busca.nada', { q: busca })));
    return partes;
  }

  function entrarEm(id) {
    fecharMenu();
    dentro = id === null || id === undefined || !arv || !arv.porId.has(id) ? [] : caminhoDe(id);
    largarEnter();
    campoBusca().value = '';
    busca = '';
    corpo().scrollTop = 0;
    desenhar();
    focarPrimeiroNavegavel();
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
      partes.push(resumo(tNos('busca.pacotes', { n: contar(lista.length, 'pacote', 'pacotes'), q: busca })));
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
    const metaNos = [meta.join(' · ')];
    if (p.descricao) metaNos.push(' · ', isolado(p.descricao));
    const partes = [h('div', { classe: 'mn-capa' }, [
      h('button', {
        classe: 'mn-capa-bt nav',
        attrs: { type: 'button', 'data-chave': 'pk:' + p.identificador, 'aria-expanded': String(aberto), title: p.descricao || p.identificador },
        on: { click: function () { alternarPacote(p.identificador); } }
      }, [
        icone.pastaCartao(),
        h('span', { classe: 'mn-capa-txt' }, [
          h('span', { classe: 'mn-nome mn-sem-barra', texto: p.identificador }),
          h('span', { classe: 'mn-meta' }, metaNos)
        ]),
        icone.chevron()
      ])
    ])];
    if (gerenciar && permite('pode_pacotes_escrever') && proprio(p.identificador) && !p.sistema) {
      partes[0].append(h('button', {
        classe: 'mn-ic perigo', attrs: { type: 'button', title: t('pk.excluir'), 'aria-label': t('pk.excluir') },
        on: { click: function () { excluirPacote(p.identificador); } }
      }, [svg('0 0 24 24', 'ic', [['path', { d: 'M19 7l-.867 12.142A2 2 0 0116.138 21H7.862a2 2 0 01-1.995-1.858L5 7m5 4v6m4-6v6m1-10V4a1 1 0 00-1-1h-4a1 1 0 00-1 1v3M4 7h16' }]])]));
    }
    if (aberto) partes.push(gaveta(estado, p.identificador));
    return h('section', { classe: aberto ? 'mn-pasta aberta' : 'mn-pasta' }, partes);
  }

  function proprio(identificador) {
    return !!pacotes && pacotes.some(function (x) { return x.identificador === identificador; });
  }

  function botaoCarregar(identificador) {
    if (!permite('pode_pacotes_escrever')) return null;
    return h('button', {
      classe: 'mn-add nav', attrs: { type: 'button', 'data-chave': 'pka:' + identificador },
      on: { click: function () { formCarregarPacote(identificador); } }
    }, [svg('0 0 24 24', 'ic', [['path', { d: 'M12 5v14M5 12h14' }]]), h('span', { texto: t('px.carregar.pacote') })]);
  }

  function gaveta(estado, identificador) {
    if (estado === 'carregando') return h('div', { classe: 'mn-gaveta' }, [resumo(t('carregando'))]);
    if (estado.com_pastas) {
      return h('div', { classe: 'mn-gaveta' }, [resumo(t('px.pacote.completo', { l: estado.links || 0, n: estado.notas || 0, a: estado.arquivos || 0 })), botaoCarregar(identificador)]);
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
    })), botaoCarregar(identificador)]);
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
      permite('pode_pacotes_escrever') ? h('button', {
        classe: 'px-btn', texto: t('px.carregar.pacote'), attrs: { type: 'button' },
        on: { click: function () { formCarregarPacote(campo.value.trim()); } }
      }) : null,
      h('button', {
        classe: 'mn-link-site', texto: t('pk.no.site'), attrs: { type: 'button' },
        on: { click: function () { abrirLink(SERVICO + '/pacotes'); } }
      })
    ]);
    return form;
  }

  // ---------------------------------------------------------------------------------------------
  // Notices and boxes
  // The passing notice, and the one box over the view (form, question, viewer or chooser).

  function avisar(texto, erro) {
    mostrarAviso(texto, erro, erro ? 6000 : 3000);
  }

  // Each notice replaces the one before; `numeroAviso` tells a waiting notice whether it still
  // shows. With `ms` 0 the notice stays until it is replaced or ended. `texto`: a text, or nodes
  // (see tNos).
  let numeroAviso = 0;
  function mostrarAviso(texto, erro, ms) {
    const toast = el('mn-toast');
    const meu = ++numeroAviso;
    toast.replaceChildren.apply(toast, [].concat(texto));
    toast.className = erro ? 'mn-toast visivel erro' : 'mn-toast visivel';
    clearTimeout(temporizadorAviso);
    if (ms > 0) temporizadorAviso = setTimeout(function () { toast.className = 'mn-toast'; }, ms);
    return meu;
  }

  // A notice shown while something is read; the returned function takes it away once the
  // answer is on screen, unless another notice took its place meanwhile.
  function avisoEspera(texto) {
    const meu = mostrarAviso(texto, false, 0);
    return function () {
      if (numeroAviso === meu) el('mn-toast').className = 'mn-toast';
    };
  }

  function mostrarErro(texto) { avisar(texto, true); }

  // Opens the one box: closes the one before it; `aoCancelar` runs on Escape, "×" and a press
  // outside the box. `titulo`: a text, or nodes (see tNos).
  function abrirCaixa(titulo, conteudo, opcoes) {
    largarEnter();
    fecharCaixa();
    const anterior = document.activeElement;
    const rotulo = h('span', { classe: 'mn-caixa-t' }, [].concat(titulo));
    const caixa = h('div', {
      classe: 'mn-caixa' + (opcoes.larga ? ' larga' : '') + (opcoes.perigo ? ' perigo' : ''),
      attrs: { role: 'dialog', 'aria-modal': 'true', 'aria-label': rotulo.textContent }
    }, [
      h('div', { classe: 'mn-caixa-topo' }, [
        rotulo,
        h('button', { classe: 'mn-x', texto: '×', attrs: { type: 'button', 'aria-label': t('fechar'), title: t('fechar') }, on: { click: cancelarCaixa } })
      ])
    ].concat(conteudo));
    dialogo = { cancelar: opcoes.aoCancelar || fecharCaixa, anterior: anterior, caixa: caixa };
    exibirCaixa(caixa);
    return caixa;
  }

  // Puts the box in the modal layer, shows the layer and focuses the box's first field, else its
  // first button: a stray Enter then does what that button says (Cancelar, in a chooser), never
  // the first choice of a list.
  function exibirCaixa(caixa) {
    const modal = el('mn-modal');
    modal.replaceChildren(caixa);
    modal.hidden = false;
    focarPrimeiro(caixa);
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

  // ---------------------------------------------------------------------------------------------
  // Opening things
  // A link in the browser (the window then hides), a note in the viewer, a file through the
  // native side.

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
      avisar(tNos('pdf.abrindo', { nome: item.nome }), false);
      try {
        await chamar('abrir_pdf_nota', { id: numero(item), nome: item.nome });
      } catch (e) {
        mostrarErro(textoErro(e));
      }
    }
  }

  // A note is read before its box opens, which may take a while: a notice says so at once, and
  // only the last note asked for opens.
  let pedidoNota = 0;
  async function lerNota(id, nome) {
    const minha = geracao;
    const meu = ++pedidoNota;
    const fim = avisoEspera(tNos('pdf.abrindo', { nome: nome }));
    let r;
    try {
      r = await chamar('abrir_nota', { id: id });
    } catch (e) {
      if (minha === geracao && meu === pedidoNota) mostrarErro(textoErro(e));
      else fim();
      return null;
    }
    fim();
    if (minha !== geracao || meu !== pedidoNota || !visivel) return null;
    return { resposta: r };
  }

  async function verNotaPx(item) {
    const lida = await lerNota(numero(item), item.nome);
    if (lida === null) return;
    const r = lida.resposta;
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
    if (permite('pode_notas')) {
      botoes.push(h('button', {
        classe: 'mn-bt mn-bt-perigo', texto: t('excluir'), attrs: { type: 'button' },
        on: { click: function () { fecharCaixa(); excluirItem(item); } }
      }));
      botoes.push(h('button', {
        classe: 'mn-bt mn-bt-cheio', texto: t('editar'), attrs: { type: 'button' },
        on: { click: function () { formEditarNota(numero(item), s); } }
      }));
    }
    const conteudoCaixa = [corpoNota];
    if (botoes.length) conteudoCaixa.push(h('div', { classe: 'mn-botoes' }, botoes));
    const caixa = abrirCaixa(titulo, conteudoCaixa, { larga: true });
    // A note's rendering holds no field or button of a form: the first button of the row has the
    // focus already; without one, the close button takes it.
    if (!botoes.length) caixa.querySelector('.mn-x').focus();
  }

  // ---------------------------------------------------------------------------------------------
  // Forms, questions and writes
  // Forms in the box and the writes they make: the confirm road (`manual`, then `confirmar` at
  // once or after a question), the folder-tree commands that write at once, uploads and bundles.

  // One write of the confirm road or one upload at a time.
  let trabalhando = false;
  // Answer of a form action that opened a box of its own, which must stay.
  const MANTER = {};
  const ROTULOS_SIM = { 'Criar pacote': 'pk.criar', 'Adicionar': 'pk.adicionar' };

  function linhaErro(erro, texto) {
    erro.className = 'mn-erro';
    erro.textContent = texto;
  }

  function focarPrimeiro(caixa) {
    const campo = caixa.querySelector('input, textarea, select') || caixa.querySelector('button.mn-bt');
    if (campo) campo.focus();
    return campo;
  }

  function campoDe(c) {
    let campo;
    if (c.tipo === 'select') {
      campo = h('select', { attrs: { name: c.nome } }, c.opcoes.map(function (o) {
        return h('option', { texto: o[1], attrs: { value: o[0] } });
      }));
      campo.value = c.valor === undefined || c.valor === null ? '' : String(c.valor);
      if (campo.value !== (c.valor === undefined || c.valor === null ? '' : String(c.valor))) campo.value = '';
    } else if (c.tipo === 'textarea') {
      campo = h('textarea', { attrs: { name: c.nome, rows: '6', placeholder: c.dica, spellcheck: 'false' } });
      campo.value = c.valor || '';
    } else {
      campo = h('input', { attrs: { type: 'text', name: c.nome, placeholder: c.dica, spellcheck: 'false' } });
      campo.value = c.valor || '';
    }
    return campo;
  }

  // A form in a box; `enviarCom(valores, erro)` answers whether the submission succeeded.
  function formularioCom(titulo, campos, textoEnviar, enviarCom, esperando, larga) {
    const espera = esperando || t('f.salvando');
    const elementos = campos.map(function (c) { return [c.nome, campoDe(c)]; });
    const erro = h('p', { classe: 'mn-erro', attrs: { role: 'alert' } });
    const botao = h('button', { classe: 'mn-bt mn-bt-cheio', texto: textoEnviar, attrs: { type: 'submit' } });
    async function enviar() {
      if (trabalhando || botao.disabled) return;
      const valores = {};
      for (const [nome, campo] of elementos) valores[nome] = campo.value;
      erro.className = 'mn-erro esperando';
      erro.textContent = espera;
      botao.disabled = true;
      let ok = false;
      try {
        ok = await enviarCom(valores, erro);
      } finally {
        botao.disabled = false;
        if (!ok && erro.classList.contains('esperando')) linhaErro(erro, '');
      }
    }
    const form = h('form', {
      classe: 'mn-form', attrs: { autocomplete: 'off' },
      on: { submit: function (ev) { ev.preventDefault(); enviar(); } }
    }, elementos.map(function (par, i) {
      return h('label', { classe: 'mn-rotulo' }, [h('span', { texto: campos[i].rotulo }), par[1]]);
    }).concat([
      erro,
      h('div', { classe: 'mn-botoes' }, [
        h('button', { classe: 'mn-bt', texto: t('cancelar'), attrs: { type: 'button' }, on: { click: cancelarCaixa } }),
        botao
      ])
    ]));
    form.enviar = enviar;
    const caixa = abrirCaixa(titulo, [form], { larga: !!larga });
    const area = form.querySelector('textarea');
    if (larga && area) {
      area.focus();
      area.setSelectionRange(area.value.length, area.value.length);
      area.scrollTop = area.scrollHeight;
    } else {
      const primeiro = caixa.querySelector('input, textarea, select');
      if (primeiro && typeof primeiro.select === 'function') primeiro.select();
    }
    return { form: form, erro: erro, caixa: caixa };
  }

  // A form whose submission is one write of the confirm road.
  function formulario(titulo, campos, textoEnviar, montar, esperando, larga) {
    const f = formularioCom(titulo, campos, textoEnviar, function (valores, erro) {
      return escrever(montar(valores), erro, f);
    }, esperando, larga);
    return f;
  }

  // A form whose action calls its commands directly; `fazer` answers a success text (or its
  // nodes, see tNos), false (a refusal already shown) or MANTER. `esperando`: the waiting text,
  // when not "Salvando…".
  function formAcao(titulo, campos, textoEnviar, fazer, esperando) {
    const f = formularioCom(titulo, campos, textoEnviar, async function (valores, erro) {
      let r;
      try {
        r = await fazer(valores, erro);
      } catch (e) {
        if (dialogo && dialogo.caixa === f.caixa) linhaErro(erro, textoErro(e));
        else mostrarErro(textoErro(e));
        return false;
      }
      if (r === false) return false;
      if (r !== MANTER) {
        fecharCaixa();
        avisar(r, false);
      }
      recarregar();
      return true;
    }, esperando);
    return f;
  }

  function naTela(f) { return !!(f && dialogo && dialogo.caixa === f.caixa); }

  function falhaEscrita(texto, erro, f) {
    if (erro && (!f || naTela(f))) linhaErro(erro, texto);
    else mostrarErro(texto);
  }

  async function escrever(op, erro, f) {
    if (trabalhando) return false;
    trabalhando = true;
    try {
      let r;
      try {
        r = await chamar('manual', { op: op });
      } catch (e) {
        falhaEscrita(textoErro(e), erro, f);
        return false;
      }
      const s = r && r.saida && typeof r.saida === 'object' ? r.saida : {};
      if (s.tipo !== 'confirmar') {
        falhaEscrita(typeof s.texto === 'string' ? s.texto : '', erro, f);
        return false;
      }
      if (s.perigo || s.aviso || s.forte) {
        perguntar(s, f);
        return true;
      }
      await gravar(f);
      return true;
    } finally {
      trabalhando = false;
    }
  }

  // Performs the pending write. A failure keeps the form it came from, with what was typed.
  async function gravar(f) {
    let r;
    try {
      r = await chamar('confirmar');
    } catch (e) {
      const texto = textoErro(e);
      if (f && !naTela(f)) {
        dialogo = null;
        el('mn-modal').replaceChildren();
        reabrir(f);
      }
      if (f) { linhaErro(f.erro, texto); return; }
      fecharCaixa();
      mostrarErro(texto);
      return;
    }
    fecharCaixa();
    avisar(typeof r === 'string' ? r : (r && typeof r.saida === 'string' ? r.saida : String(r)), false);
    recarregar();
  }

  function reabrir(f) {
    dialogo = { cancelar: fecharCaixa, anterior: f.anterior || null, caixa: f.caixa };
    exibirCaixa(f.caixa);
  }

  function botaoSim(texto, perigo) {
    return h('button', { classe: 'mn-bt ' + (perigo ? 'mn-bt-perigo' : 'mn-bt-cheio'), texto: texto, attrs: { type: 'button' } });
  }

  // The question of a pending write of the native side.
  function perguntar(s, f) {
    if (f && naTela(f)) f.anterior = dialogo.anterior;
    const rotulo = typeof s.sim === 'string' && s.sim !== '' ? s.sim : null;
    const titulo = t(s.perigo ? 'p.excluir' : rotulo ? 'p.confirmar' : 'p.atencao');
    const sim = botaoSim(s.perigo ? t('p.excluir') : rotulo ? (ROTULOS_SIM[rotulo] ? t(ROTULOS_SIM[rotulo]) : rotulo) : t('p.salvar.assim'), !!s.perigo);
    const nao = h('button', { classe: 'mn-bt', texto: t('cancelar'), attrs: { type: 'button' } });
    let armado = false;
    sim.addEventListener('click', function () {
      if (s.forte && !armado) { armado = true; sim.textContent = t('p.certeza'); return; }
      sim.disabled = true;
      gravar(f);
    });
    function cancelar() {
      chamar('cancelar').catch(function () { /* the pending write expires on its own */ });
      fecharCaixa();
    }
    nao.addEventListener('click', cancelar);
    abrirCaixa(titulo, [
      h('p', { classe: 'mn-pergunta', texto: typeof s.pergunta === 'string' ? s.pergunta : '' }),
      h('div', { classe: 'mn-botoes' }, [nao, sim])
    ], { perigo: !!s.perigo, aoCancelar: cancelar });
    if (f && f.anterior === undefined) f.anterior = null;
    if (dialogo && f) dialogo.anterior = f.anterior;
    (s.perigo ? nao : sim).focus();
  }

  // A yes/no question of the page itself; `texto`: a text, or nodes (see tNos).
  function perguntarTela(titulo, texto, textoSim, perigo) {
    const p = perigo !== false;
    return new Promise(function (resolver) {
      const sim = botaoSim(textoSim, p);
      const nao = h('button', { classe: 'mn-bt', texto: t('cancelar'), attrs: { type: 'button' } });
      function nao_() { fecharCaixa(); resolver(false); }
      sim.addEventListener('click', function () { fecharCaixa(); resolver(true); });
      nao.addEventListener('click', nao_);
      abrirCaixa(titulo, [
        h('p', { classe: 'mn-pergunta' }, [].concat(texto)),
        h('div', { classe: 'mn-botoes' }, [nao, sim])
      ], { perigo: p, aoCancelar: nao_ });
      (p ? nao : sim).focus();
    });
  }

  function opcoesPastas(lista) {
    return [['', t('sem.pasta')]].concat(lista.map(function (p) { return [String(p.id), p.nome]; }));
  }
  function numeroOuNulo(v) { return v === '' ? null : Number(v); }

  function formNovo(pasta) {
    const lista = escolhas().slice().sort(function (a, b) {
      return a.nome.localeCompare(b.nome, 'pt', { sensitivity: 'base' });
    });
    formulario(t('f.adicionar'), [
      { nome: 'url', rotulo: t('f.url'), dica: t('f.url.dica') },
      { nome: 'titulo', rotulo: t('f.titulo'), dica: t('f.titulo.dica') },
      { nome: 'pasta', rotulo: t('f.pasta'), tipo: 'select', opcoes: opcoesPastas(lista), valor: pasta === null || pasta === undefined ? '' : String(pasta) },
      { nome: 'pasta_nova', rotulo: t('f.pasta.nova'), dica: t('f.pasta.nova.dica') }
    ], t('f.salvar'), function (v) {
      const nova = v.pasta_nova.trim();
      return { op: 'adicionar_link', url: v.url, titulo: v.titulo, pasta: nova !== '' ? null : numeroOuNulo(v.pasta), pasta_nova: nova };
    }, t('f.buscando.titulo'));
  }

  function formNovaNota(pasta) {
    formulario(t('nova.nota'), [
      { nome: 'titulo', rotulo: t('f.titulo'), dica: t('f.titulo.nota.dica') },
      { nome: 'pasta', rotulo: t('f.pasta'), tipo: 'select', opcoes: opcoesPastas(escolhas()), valor: pasta === null || pasta === undefined ? '' : String(pasta) },
      { nome: 'pasta_nova', rotulo: t('f.pasta.nova'), dica: t('f.pasta.nova.dica') },
      { nome: 'texto', rotulo: t('f.texto'), dica: t('f.texto.dica'), tipo: 'textarea' }
    ], t('f.salvar'), function (v) {
      return { op: 'criar_nota', titulo: v.titulo, texto: v.texto, pasta: numeroOuNulo(v.pasta), pasta_nova: v.pasta_nova };
    });
  }

  function formEditarNota(id, s) {
    const original = typeof s.conteudo === 'string' ? s.conteudo : '';
    const daNota = s.pasta && typeof s.pasta === 'object' && typeof s.pasta.id === 'number' ? s.pasta.id : null;
    let opcoes = opcoesPastas(escolhas());
    // The note's own folder stays the choice even when the last tree read does not hold it, so
    // saving never moves the note without being asked.
    if (daNota !== null && !opcoes.some(function (o) { return o[0] === String(daNota); })) {
      opcoes = opcoes.concat([[String(daNota), typeof s.pasta.nome === 'string' ? s.pasta.nome : String(daNota)]]);
    }
    formulario(t('editar.nota'), [
      { nome: 'titulo', rotulo: t('f.titulo'), valor: typeof s.titulo === 'string' ? s.titulo : '' },
      { nome: 'pasta', rotulo: t('f.pasta'), tipo: 'select', opcoes: opcoes, valor: daNota === null ? '' : String(daNota) },
      { nome: 'pasta_nova', rotulo: t('f.pasta.nova'), dica: t('f.pasta.nova.dica') },
      { nome: 'texto', rotulo: t('f.texto.salva'), tipo: 'textarea', valor: original }
    ], t('f.salvar'), function (v) {
      return { op: 'editar_nota', id: id, titulo: v.titulo, original: original, conteudo: v.texto, pasta: numeroOuNulo(v.pasta), pasta_nova: v.pasta_nova };
    }, null, true);
  }

  async function editarNota(id, nome) {
    const lida = await lerNota(id, nome);
    if (lida === null) return;
    const r = lida.resposta;
    formEditarNota(id, r && r.saida && typeof r.saida === 'object' ? r.saida : {});
  }

  // -- folder-tree actions

  function nivel(id) { return caminhoDe(id).length; }
  function maxNiveis() { return arv && typeof arv.maxNiveis === 'number' ? arv.maxNiveis : 3; }
  function podeSubpasta(id) { return permite('pode_escrever') && (id === null || nivel(id) < maxNiveis()); }

  function formPastaNova(pai) {
    formAcao(pai === null ? t('nova.pasta') : tNos('px.subpasta.em', { nome: arv.porId.get(pai).nome }), [
      { nome: 'nome', rotulo: t('f.nome.pasta'), dica: t('f.nome.pasta.dica') }
    ], t('f.criar.pasta'), async function (v) {
      await chamar('pasta_criar', { nome: v.nome, pai: pai });
      return t('px.pasta.criada');
    });
  }

  function formRenomear(p) {
    formAcao(t('editar.pasta'), [
      { nome: 'nome', rotulo: t('f.nome.pasta'), valor: p.nome }
    ], t('f.salvar'), async function (v) {
      if (v.nome.trim() === p.nome) return t('px.nada.mudou');
      await chamar('pasta_renomear', { id: p.id, nome: v.nome });
      return t('px.pasta.renomeada');
    });
  }

  function formEditarLink(item) {
    formAcao(t('f.editar'), [
      { nome: 'titulo', rotulo: t('f.titulo'), valor: item.nome },
      { nome: 'url', rotulo: t('f.url'), valor: item.url }
    ], t('f.salvar'), async function (v) {
      await chamar('link_editar', { id: numero(item), titulo: v.titulo, url: v.url });
      return t('px.link.salvo');
    });
  }

  function escolherDestino(alvo) {
    const ehPasta = alvo.pasta === undefined;
    let proibidas = new Set();
    let atual;
    let altura = 1;
    if (ehPasta) {
      const sub = descendentes(alvo.id);
      proibidas = new Set(sub.concat([alvo.id]));
      const base = nivel(alvo.id);
      for (const d of sub) altura = Math.max(altura, nivel(d) - base + 1);
      const p = arv.porId.get(alvo.id);
      atual = p.pai === null || p.pai === undefined || !arv.porId.has(p.pai) ? null : p.pai;
    } else {
      atual = alvo.pasta === null || !arv.porId.has(alvo.pasta) ? null : alvo.pasta;
    }
    const limite = maxNiveis();
    // A folder left out takes its subfolders with it (they are below it, or deeper). The present
    // place stays in the list, as a disabled row: its subfolders, which are choices, hang under it.
    const linhas = destinosEmOrdem().filter(function (p) {
      return !proibidas.has(p.id) && (!ehPasta || nivel(p.id) + altura <= limite);
    });
    const botoes = [];
    let escolhiveis = 0;
    function linha(id, texto, titulo, recuo, inerte) {
      const b = h('button', {
        classe: 'px-dest', texto: texto, attrs: { type: 'button', title: titulo, disabled: inerte },
        on: inerte ? {} : { click: function () { fecharCaixa(); mover_(alvo, ehPasta, id); } }
      });
      if (recuo !== undefined) b.style.paddingLeft = recuo + 'px';
      botoes.push(b);
      if (!inerte) escolhiveis++;
    }
    if (atual !== null) linha(null, t(ehPasta ? 'px.inicio' : 'sem.pasta'));
    for (const p of linhas) linha(p.id, arv.porId.get(p.id).nome, p.nome, 8 + 12 * (nivel(p.id) - 1), p.id === atual);
    // Without a choice the list is not drawn, not even the present place alone.
    const conteudo = escolhiveis
      ? [h('div', { classe: 'px-dests' }, botoes)]
      : [resumo(t('px.sem.destino'))];
    conteudo.push(h('div', { classe: 'mn-botoes' }, [
      h('button', { classe: 'mn-bt', texto: t('cancelar'), attrs: { type: 'button' }, on: { click: cancelarCaixa } })
    ]));
    abrirCaixa(tNos('px.mover.x', { nome: alvo.nome }), conteudo, {});
  }

  async function mover_(alvo, ehPasta, destino) {
    try {
      if (ehPasta) await chamar('pasta_mover', { id: alvo.id, pai: destino });
      else await chamar('item_mover', { tipo: tipoServidor(alvo), id: numero(alvo), pasta: destino });
    } catch (e) {
      mostrarErro(textoErro(e));
      return;
    }
    avisar(tNos('px.movido', { nome: destino === null ? t(ehPasta ? 'px.inicio' : 'sem.pasta') : caminhoNos(destino) }), false);
    recarregar();
  }

  const TIPO_TEXTO = { link: 'px.o.link', nota: 'px.a.nota', pdf: 'px.o.pdf', img: 'px.a.imagem' };

  async function excluirItem(item) {
    const sim = await perguntarTela(t('p.excluir'), tNos('px.apagar.conf', { tipo: t(TIPO_TEXTO[item.t]), nome: item.nome }), t('p.excluir'));
    if (!sim) return;
    try {
      await chamar('item_excluir', { tipo: tipoServidor(item), id: numero(item) });
    } catch (e) {
      mostrarErro(textoErro(e));
      return;
    }
    avisar(t('px.apagado'), false);
    recarregar();
  }

  // The service's text without its closing sentence about the confirmation flag.
  function semFraseConfirmar(texto) {
    const corpoTexto = texto.replace(/[.\s]+$/, '');
    const i = corpoTexto.lastIndexOf('.');
    if (i < 0) return texto;
    const ultima = texto.slice(i + 1);
    if (!/confirm/i.test(ultima)) return texto;
    return texto.slice(0, i + 1).replace(/\s+$/, '');
  }

  async function excluirPasta(p) {
    if (!await perguntarTela(t('p.excluir'), tNos('px.excluir.pasta', { nome: p.nome }), t('p.excluir'))) return;
    try {
      await chamar('pasta_excluir', { id: p.id, confirmar: false });
    } catch (e) {
      const texto = textoErro(e);
      if (!texto.startsWith('CONFIRMAR:')) { mostrarErro(texto); return; }
      const pergunta = semFraseConfirmar(texto.slice(10)) + '\n\n' + t('px.excluir.mesmo');
      if (!await perguntarTela(t('p.excluir'), pergunta, t('p.certeza'))) return;
      try {
        await chamar('pasta_excluir', { id: p.id, confirmar: true });
      } catch (e2) {
        mostrarErro(textoErro(e2));
        return;
      }
    }
    const i = dentro.indexOf(p.id);
    if (i >= 0) dentro = dentro.slice(0, i);
    avisar(t('px.pasta.excluida'), false);
    recarregar();
  }

  const TAMANHO_MAXIMO = 10 * 1024 * 1024;

  function enviarPdf(pasta) {
    const escolha = h('input', {
      classe: 'mn-escondido',
      attrs: { type: 'file', accept: 'application/pdf,.pdf,image/jpeg,image/png,image/webp,image/gif', tabindex: '-1', 'aria-hidden': 'true' }
    });
    escolha.addEventListener('change', function () {
      const arquivo = escolha.files && escolha.files[0];
      escolha.remove();
      if (arquivo) enviarArquivo(arquivo, pasta);
    });
    escolha.addEventListener('cancel', function () { escolha.remove(); });
    document.body.append(escolha);
    escolha.click();
  }

  async function enviarArquivo(arquivo, pasta) {
    if (arquivo.size > TAMANHO_MAXIMO) { mostrarErro(t('pdf.grande')); return; }
    if (trabalhando) return;
    trabalhando = true;
    try {
      avisar(tNos('pdf.enviando', { nome: arquivo.name }), false);
      let bytes;
      try {
        bytes = new Uint8Array(await arquivo.arrayBuffer());
      } catch (e) {
        // A file gone or unreadable since it was chosen: the engine's own message says nothing
        // to the user.
        mostrarErro(t('pdf.ilegivel'));
        return;
      }
      await chamar('enviar_pdf_nota', bytes, {
        headers: { 'x-nome': encodeURIComponent(arquivo.name), 'x-pasta': pasta === null || pasta === undefined ? '' : String(pasta) }
      });
      avisar(tNos('pdf.enviado', { nome: arquivo.name }), false);
      trabalhando = false;
      recarregar();
    } catch (e) {
      mostrarErro(textoErro(e));
    } finally {
      trabalhando = false;
    }
  }

  // -- bundle forms

  function formPacoteCompleto(pasta) {
    if (!permite('pode_pacotes_escrever')) { mostrarErro(t('pk.sem.escrever')); return; }
    let conteudo = [];
    if (arv) {
      if (pasta === null) conteudo = arv.itens;
      else for (const id of descendentes(pasta)) for (const i of arv.itensDe.get(id) || []) conteudo.push(i);
    }
    const privado = conteudo.some(function (i) { return i.t !== 'link'; });
    const f = formAcao(t('pk.novo'), [
      { nome: 'nome', rotulo: t('pk.nome'), dica: t('pk.nome.dica') },
      { nome: 'descricao', rotulo: t('pk.descricao'), dica: t('pk.opcional') },
      { nome: 'codigo', rotulo: t('px.codigo.rotulo'), tipo: 'select', opcoes: [['sim', t('px.com.codigo')], ['nao', t('px.sem.codigo')]], valor: privado ? 'sim' : 'nao' }
    ], t('pk.criar'), async function (v) {
      const codigo = v.codigo === 'sim';
      let publico = false;
      if (!codigo && privado) {
        if (!await perguntarTela(t('p.atencao'), t('px.publico.conf'), t('pk.criar'), false)) return false;
        publico = true;
      }
      const r = await chamar('pacote_criar', { nome: v.nome, descricao: v.descricao, pasta: pasta, codigo: codigo, publico: publico });
      if (naTela(f)) fecharCaixa();
      pacotes = null;
      resultadoPacote(r && typeof r === 'object' ? r : {});
      return MANTER;
    });
  }

  function resultadoPacote(r) {
    const resumoR = r.resumo && typeof r.resumo === 'object' ? r.resumo : {};
    const codigo = typeof r.codigo === 'string' && r.codigo !== '' ? r.codigo : null;
    const partes = [
      h('p', { texto: t('px.resumo', { p: resumoR.pastas || 0, l: resumoR.links || 0, n: resumoR.notas || 0, a: resumoR.arquivos || 0 }) }),
      h('p', {}, [document.createTextNode(t('px.nome.carregar') + ' '), h('code', { texto: typeof r.identificador === 'string' ? r.identificador : '', attrs: { dir: 'ltr' } })])
    ];
    const botoes = [];
    if (codigo) {
      partes.push(h('p', {}, [document.createTextNode(t('px.codigo') + ' '), h('code', { texto: codigo, attrs: { dir: 'ltr' } })]));
      partes.push(h('p', { classe: 'mn-resumo', texto: t('px.codigo.dica') }));
      botoes.push(h('button', {
        classe: 'mn-bt', texto: t('px.copiar.codigo'), attrs: { type: 'button' },
        on: { click: function () { chamar('copiar', { texto: codigo }).then(function () { avisar(t('px.codigo.copiado'), false); }).catch(function (e) { mostrarErro(textoErro(e)); }); } }
      }));
    } else {
      partes.push(h('p', { classe: 'mn-resumo', texto: t('px.sem.codigo.dica') }));
    }
    botoes.push(h('button', { classe: 'mn-bt mn-bt-cheio', texto: t('px.pronto'), attrs: { type: 'button' }, on: { click: fecharCaixa } }));
    partes.push(h('div', { classe: 'mn-botoes' }, botoes));
    abrirCaixa(t('px.pacote.criado'), partes, {});
  }

  function formCarregarPacote(identificador) {
    if (!permite('pode_pacotes_escrever')) { mostrarErro(t('pk.sem.escrever')); return; }
    formAcao(t('px.carregar.pacote'), [
      { nome: 'identificador', rotulo: t('px.nome.pacote'), dica: 'apelido.nome', valor: identificador || '' },
      { nome: 'codigo', rotulo: t('px.codigo.se.tiver'), dica: 'xxxx-xxxx' }
    ], t('px.carregar'), async function (v) {
      const r = await chamar('pacote_carregar', { identificador: v.identificador, codigo: v.codigo });
      const dados = r && typeof r === 'object' ? r : {};
      vista = 'pastas';
      dentro = [];
      if (typeof dados.pasta_id === 'number') abrirDepois = { pastaNova: dados.pasta_id };
      const nome = typeof dados.pasta === 'string' ? dados.pasta : '';
      // The service stops copying links at the account's limit of bookmarks: say how many came.
      if (dados.limite_atingido === true) {
        const qtd = function (n) { return typeof n === 'number' ? n : ''; };
        return tNos('px.carregado.limite', { nome: nome, a: qtd(dados.adicionados), b: qtd(dados.no_pacote) });
      }
      return tNos('px.carregado.em', { nome: nome });
    }, t('carregando'));
  }

  function excluirPacote(identificador) {
    escrever({ op: 'excluir_pacote', identificador: identificador }, null, null);
  }

  // ---------------------------------------------------------------------------------------------
  // Menus
  // The menus of a folder, an item and the background, opened by a right click, a "⋯" button or
  // the menu key; and the top buttons of the folder tab.

  // With `voltar` true the focus goes back where the menu came from (also after a redraw that
  // replaced that element), else it stays where the closing press or move put it.
  function fecharMenu(voltar) {
    if (!menuAberto) return;
    menuAberto.remove();
    menuAberto = null;
    // Let go of the opening element: it may belong to a body drawn over since.
    const origem = origemMenu;
    origemMenu = null;
    if (voltar !== true || !origem) return;
    const antes = origem.el.isConnected ? origem.el : (origem.chave ? porChave(origem.chave) : null);
    (antes || campoBusca()).focus({ preventScroll: true });
  }

  // The element a menu opened from: the block, row or line under the pointer or the key, the top
  // "⋯" button, else the search field.
  function origemDe(alvo) {
    const nav = alvo.closest('.nav');
    const dono = nav && corpo().contains(nav) ? nav : alvo.closest('button.px-btn');
    const el_ = dono || campoBusca();
    return { el: el_, chave: el_.getAttribute('data-chave') };
  }

  function menu(x, y, titulo, entradas) {
    largarEnter();
    fecharMenu();
    const area = el('manual');
    const botoes = [];
    const m = h('div', { classe: 'px-ctx', attrs: { role: 'menu', 'aria-label': titulo || t('px.opcoes') } },
      [titulo ? h('div', { classe: 'px-ctx-t', texto: titulo }) : null].concat(entradas.map(function (e) {
        if (e === null) return h('hr');
        const b = h('button', {
          classe: e.perigo ? 'perigo' : '', texto: t(e.k), attrs: { type: 'button', role: 'menuitem' },
          on: { click: function () { fecharMenu(true); e.fazer(); } }
        });
        botoes.push(b);
        return b;
      })));
    area.append(m);
    menuAberto = m;
    const r = area.getBoundingClientRect();
    m.style.left = Math.max(4, Math.min(x - r.left, r.width - m.offsetWidth - 4)) + 'px';
    m.style.top = Math.max(4, Math.min(y - r.top, r.height - m.offsetHeight - 4)) + 'px';
    if (botoes.length) botoes[0].focus();
  }

  function se(condicao, entrada) { return condicao ? entrada : undefined; }
  function entradas(lista) { return lista.filter(function (e) { return e !== undefined; }); }

  function menuPasta(x, y, p) {
    menu(x, y, p.nome, entradas([
      { k: 'm.abrir', fazer: function () { entrarEm(p.id); } },
      null,
      se(podeSubpasta(p.id), { k: 'm.subpasta', fazer: function () { formPastaNova(p.id); } }),
      se(permite('pode_escrever'), { k: 'm.link', fazer: function () { formNovo(p.id); } }),
      se(permite('pode_notas'), { k: 'm.nota', fazer: function () { formNovaNota(p.id); } }),
      se(permite('pode_notas'), { k: 'm.arquivo', fazer: function () { enviarPdf(p.id); } }),
      null,
      se(permite('pode_escrever'), { k: 'm.renomear', fazer: function () { formRenomear(p); } }),
      se(permite('pode_escrever'), { k: 'm.mover', fazer: function () { escolherDestino(p); } }),
      se(permite('pode_pacotes_escrever'), { k: 'm.pacote', fazer: function () { formPacoteCompleto(p.id); } }),
      se(permite('pode_excluir'), null),
      se(permite('pode_excluir'), { k: 'm.excluir', perigo: true, fazer: function () { excluirPasta(p); } })
    ]));
  }

  function menuItem(x, y, item) {
    const link = item.t === 'link';
    const podeItem = link ? permite('pode_escrever') : permite('pode_notas');
    const podeApagar = link ? permite('pode_excluir') : permite('pode_notas');
    menu(x, y, item.nome, entradas([
      { k: link ? 'm.abrir.site' : 'm.abrir', fazer: function () { abrirItem(item); } },
      se(link && permite('pode_escrever'), { k: 'm.editar', fazer: function () { formEditarLink(item); } }),
      se(item.t === 'nota' && permite('pode_notas'), { k: 'm.editar', fazer: function () { editarNota(numero(item), item.nome); } }),
      se(link, { k: 'm.copiar', fazer: function () { copiarLink(item.url); } }),
      se(podeItem, { k: 'm.mover', fazer: function () { escolherDestino(item); } }),
      se(podeApagar, null),
      se(podeApagar, { k: 'm.apagar', perigo: true, fazer: function () { excluirItem(item); } })
    ]));
  }

  function menuFundo(x, y) {
    const id = aberta();
    menu(x, y, id === null ? t('aba.pastas') : arv.porId.get(id).nome, entradas([
      se(podeSubpasta(id), { k: 'm.pasta', fazer: function () { formPastaNova(id); } }),
      se(permite('pode_escrever'), { k: 'm.link', fazer: function () { formNovo(id); } }),
      se(permite('pode_notas'), { k: 'm.nota', fazer: function () { formNovaNota(id); } }),
      se(permite('pode_notas'), { k: 'm.arquivo', fazer: function () { enviarPdf(id); } }),
      se(permite('pode_pacotes_escrever'), null),
      se(permite('pode_pacotes_escrever'), { k: id === null ? 'm.pacote.tudo' : 'm.pacote', fazer: function () { formPacoteCompleto(id); } }),
      se(permite('pode_pacotes_escrever'), { k: 'm.carregar', fazer: function () { formCarregarPacote(''); } }),
      null,
      { k: 'm.atualizar', fazer: recarregar }
    ]));
  }

  function copiarLink(url) {
    chamar('copiar', { texto: url })
      .then(function () { avisar(tNos('copiado', { url: isolado(url, true) }), false); })
      .catch(function () { /* nothing to show */ });
  }

  // The top buttons of the folder tab.
  function botoesTopo() {
    const id = aberta();
    const bt = function (k, fazer) {
      // A key of their own lets a redraw give the focus back to them, though the arrows skip them.
      return h('button', { classe: 'px-btn', texto: t(k), attrs: { type: 'button', 'data-chave': k }, on: { click: fazer } });
    };
    const lista = [];
    if (podeSubpasta(id)) lista.push(bt('b.pasta', function () { formPastaNova(id); }));
    if (permite('pode_escrever')) lista.push(bt('b.link', function () { formNovo(id); }));
    if (permite('pode_notas')) lista.push(bt('b.nota', function () { formNovaNota(id); }));
    if (permite('pode_notas')) lista.push(bt('b.arquivo', function () { enviarPdf(id); }));
    const mais = h('button', {
      classe: 'px-btn px-mais-fundo', texto: '⋯',
      attrs: { type: 'button', 'data-chave': 'b.mais', title: t('px.mais.opcoes'), 'aria-label': t('px.mais.opcoes') }
    });
    mais.addEventListener('click', function (ev) {
      ev.stopPropagation();
      const r = mais.getBoundingClientRect();
      origemMenu = origemDe(mais);
      menuFundo(r.left, r.bottom + 2);
    });
    lista.push(mais);
    return h('div', { classe: 'px-acs' }, lista);
  }

  function botaoMais(nome) {
    return h('button', {
      classe: 'px-mais', texto: '⋯',
      attrs: { type: 'button', tabindex: '-1', title: t('px.opcoes'), 'aria-label': t('px.opcoes.de', { nome: nome }) }
    });
  }

  // Which menu an element of the body asks for: an item's, a folder's or the background's.
  function abrirMenuDe(alvo, x, y) {
    origemMenu = origemDe(alvo);
    const comItem = alvo.closest('[data-px-item]');
    if (comItem) {
      const item = itemPorId(comItem.getAttribute('data-px-item'));
      if (item) menuItem(x, y, item);
      return;
    }
    const comPasta = alvo.closest('[data-px-pasta]');
    if (comPasta) {
      const p = arv.porId.get(Number(comPasta.getAttribute('data-px-pasta')));
      if (p) menuPasta(x, y, p);
      return;
    }
    menuFundo(x, y);
  }

  function aoMenuContexto(ev) {
    if (vista !== 'pastas' || !arv || dialogo || !(ev.target instanceof Element)) return;
    ev.preventDefault();
    let x = ev.clientX, y = ev.clientY;
    if (x === 0 && y === 0) {
      const r = ev.target.getBoundingClientRect();
      x = r.left + 10;
      y = r.top + 10;
    }
    abrirMenuDe(ev.target, x, y);
  }

  function cliqueMais(botao) {
    const r = botao.getBoundingClientRect();
    abrirMenuDe(botao, r.left, r.bottom + 2);
  }

  // ---------------------------------------------------------------------------------------------
  // Keyboard
  // Keys that app.js hands over while the view shows: an open menu takes them first, then the
  // box; else the arrows move, Enter opens, Escape steps back and typing goes to the search.

  function mover(passo) {
    const partes = sequencia();
    if (!partes.length) return;
    const focado = document.activeElement;
    const lista = focado && focado.parentNode ? focado.parentNode.__lista : undefined;
    const pos = lista && focado.__indice !== undefined
      ? partes.findIndex(function (p) { return p.l === lista; })
      : partes.findIndex(function (p) { return p.e === focado; });
    if (pos < 0) { irPara(passo > 0 ? partes[0] : partes[partes.length - 1], passo < 0); return; }
    const parte = partes[pos];
    if (parte.l) {
      const alvo = focado.__indice + passo;
      if (alvo >= 0 && alvo < parte.l.n) { parte.l.focar(alvo); return; }
    }
    if (passo < 0 && pos === 0) campoBusca().focus();
    else if (passo < 0) irPara(partes[pos - 1], true);
    else if (pos < partes.length - 1) irPara(partes[pos + 1], false);
    else irPara(parte, true);
  }

  // An Enter pressed in the search field opens the first item found. Before the search has found
  // one (a large account's first search is still being prepared, or the tree is still being
  // read) the Enter waits: the first item opens as soon as it is found, and nothing happens when
  // the search ends without one. It is dropped the moment the field's text changes, the field
  // loses the focus, a box or menu opens, the tab changes or the window hides (`largarEnter`):
  // the same text typed again before the search is ready is a search no Enter was pressed for.

  function enterNaBusca() {
    if (vista === 'pastas') {
      enterEsperando = true;
      cumprirEnter();
    } else {
      const link = corpo().querySelector('.mn-pasta.aberta .mn-link-a[data-url]');
      if (link) abrirLink(link.getAttribute('data-url'));
    }
  }

  function largarEnter() { enterEsperando = false; }

  function cumprirEnter() {
    if (!enterEsperando) return;
    const q = pesquisaAtual();
    if (!q) return;
    if (q.itens.length) {
      enterEsperando = false;
      const item = q.itens[0];
      // Not inside the drawing that found it: the box or the window the item opens comes after.
      setTimeout(function () { abrirItem(item); }, 0);
    } else if (q.pronta) {
      enterEsperando = false;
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
      if (ev.key === 'Escape') { ev.preventDefault(); fecharMenu(true); }
      else if (ev.key === 'Tab') fecharMenu(true);
      else if (ev.key === 'ArrowDown' || ev.key === 'ArrowUp') {
        ev.preventDefault();
        const lista = Array.from(menuAberto.querySelectorAll('button'));
        const i = lista.indexOf(document.activeElement);
        const n = lista.length;
        if (n) lista[ev.key === 'ArrowDown' ? (i + 1) % n : (i <= 0 ? n - 1 : i - 1)].focus();
      }
      return;
    }
    if (dialogo) {
      if (ev.key === 'Escape') { ev.preventDefault(); cancelarCaixa(); }
      else if (ev.key === 'Enter' && ev.ctrlKey && focado && focado.tagName === 'TEXTAREA' && focado.form && focado.form.enviar) {
        ev.preventDefault();
        focado.form.enviar();
      }
      return;
    }
    if (!noCampo && focado && focado.matches && focado.matches('input, textarea, select')) {
      if (ev.key === 'Escape') { ev.preventDefault(); campoBusca().focus(); }
      return;
    }
    const semModificador = !ev.ctrlKey && !ev.altKey && !ev.metaKey;
    const teclaMenu = ev.key === 'ContextMenu' || (ev.key === 'F10' && ev.shiftKey && semModificador);
    if (teclaMenu && vista === 'pastas' && arv && focado && corpo().contains(focado)) {
      ev.preventDefault();
      const r = focado.getBoundingClientRect();
      abrirMenuDe(focado, r.left + 10, r.top + 10);
      return;
    }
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
          else focarPrimeiroNavegavel();
          return;
        }
        if (focado && corpo().contains(focado) && /^(button|treeitem)$/.test(focado.getAttribute('role') || '')) {
          ev.preventDefault();
          focado.click();
        }
        return;
      case 'Tab': {
        // Tab walks the entries of a long list one by one, also past those drawn.
        const lista = focado && focado.parentNode ? focado.parentNode.__lista : undefined;
        if (!lista || focado.__indice === undefined || ev.ctrlKey || ev.altKey || ev.metaKey) return;
        const alvo = focado.__indice + (ev.shiftKey ? -1 : 1);
        if (alvo >= 0 && alvo < lista.n && !lista.feitos.has(alvo)) {
          ev.preventDefault();
          lista.focar(alvo);
        }
        return;
      }
      case 'Escape':
        ev.preventDefault();
        if (busca !== '' || campoBusca().value !== '') {
          largarEnter();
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
          .then(function () { avisar(tNos('copiado', { url: isolado(url, true) }), false); })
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
  // What app.js calls through `Manual`, and the view's own listeners, installed once the page
  // is parsed.

  // app.js also calls this after a language switch, without a change of mode: the search then
  // stays, as the field still shows it.
  function mostrar(sim) {
    const mudou = visivel !== !!sim;
    visivel = !!sim;
    el('manual').hidden = !visivel;
    if (!visivel && dialogo) cancelarCaixa();
    if (mudou) { busca = ''; largarEnter(); }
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

  // When the window shows again with a box open: the focus goes back into the box, where it was
  // when the window hid, else to its first field or button. True when a box took it.
  function focarCaixa() {
    if (!visivel || !dialogo) return false;
    const focado = document.activeElement;
    if (focado && focado !== document.body && dialogo.caixa.contains(focado)) focado.focus();
    else focarPrimeiro(dialogo.caixa) || dialogo.caixa.querySelector('.mn-x').focus();
    return true;
  }

  function aba(nome) {
    if (dialogo || (nome !== 'pastas' && nome !== 'pacotes')) return;
    if (nome !== vista) largarEnter();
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
    pacotes = null;
    pacotesAbertos.clear();
    gerenciar = false;
    busca = '';
    vista = 'pastas';
    dentro = [];
    abrirDepois = null;
    pesquisa = null;
    enterEsperando = false;
    semMarcas.clear();
    listas = [];
    fecharMenu();
    corpo().replaceChildren();
    corpo().removeAttribute('aria-busy');
  }

  function aoDigitar() {
    largarEnter();
    if (!visivel) return;
    busca = campoBusca().value.trim();
    corpo().scrollTop = 0;
    desenhar();
  }

  function instalar() {
    campoBusca().addEventListener('input', aoDigitar);
    campoBusca().addEventListener('blur', largarEnter);
    document.addEventListener('visibilitychange', function () { if (document.hidden) largarEnter(); });
    corpo().addEventListener('click', aoClicar);
    corpo().addEventListener('contextmenu', aoMenuContexto);
    corpo().addEventListener('scroll', fecharMenu);
    corpo().addEventListener('scroll', atualizarListas);
    corpo().addEventListener('focusin', aoFocar);
    window.addEventListener('resize', desenhar);
    document.addEventListener('mousedown', function (ev) {
      if (menuAberto && !(ev.target instanceof Node && menuAberto.contains(ev.target))) fecharMenu();
    }, true);
    el('mn-gerenciar').addEventListener('click', function () { gerenciar = !gerenciar; desenhar(); });
    el('mn-novo').addEventListener('click', function () { formPacoteCompleto(null); });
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
    focarCaixa: focarCaixa,
    avisarErro: function (texto) { if (visivel) mostrarErro(String(texto)); },
    aba: aba,
    zerar: zerar,
    tecla: tecla,
    ocupado: function () { return dialogo !== null; }
  };
})();
