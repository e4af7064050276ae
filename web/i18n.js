// The page's own texts in Portuguese and English, looked up by key, and the language: the stored
// choice or else the system's, applied to the marked elements, switched with an "idioma-mudou"
// event. The other scripts use `t`, `tNos`, `isolado`, `contar`, `aplicarIdioma`, `definirIdioma`
// and `idioma`.
'use strict';

const TEXTOS = {
  pt: {
    // Header, modes and footer
    'aba.pastas': 'Pastas',
    'aba.pacotes': 'Pacotes',
    'modo.dica': 'Trocar entre IA e manual (Tab)',
    'campo.manual': 'buscar…',
    'campo.ia': 'buscar ou pedir…',
    'teclas.manual': '/ busca · ↑↓ navega · Enter abre · Tab IA',
    'teclas.ia': '↑↓ · Enter abre · Ctrl+C copia · Tab manual',
    'teclas.sem.ia': '/ busca · ↑↓ navega · Enter abre · Ctrl+C copia',
    'modo.ia': 'Modo IA: peça do seu jeito, ex.: "guarda esse site na pasta Dev".',
    'trocar.chave': 'trocar chave',
    'trocar.chave.dica': 'Conectar com outra chave (a atual vale até a nova ser aceita)',
    'idioma': 'Idioma',
    'sair': 'sair',
    'sair.dica': 'Sair desta conta (a chave sai deste computador)',
    'sair.titulo': 'Sair da conta',
    'sair.pergunta': 'Sair da conta {apelido}?\nA chave sai deste computador. Para entrar de novo, ou com outra conta, é só colar uma chave de API.',
    'sair.botao': 'Sair',
    'tema': 'Cores',
    'tema.matrix': 'Matrix',
    'tema.claro': 'Claro',
    'modo': 'Jeito das pastas',
    'modo.blocos': 'Blocos',
    'modo.arvore': 'Árvore',
    't.gerenciar': 'Gerenciar',
    't.gerenciar.dica': 'Mostrar ou esconder os botões de excluir',
    't.novo': '+ Novo',
    't.novo.dica': 'Criar pasta, link, nota ou pacote',
    't.pastas': 'Pastas',
    't.pastas.dica': 'Abrir ou fechar todas as pastas',
    // Update banner
    'atu.nova': 'Versão {v} do Korvane disponível.',
    'atu.atualizar': 'Atualizar',
    'atu.depois': 'depois',
    'atu.ok': 'ok',
    'atu.procurando': 'Procurando atualização…',
    'atu.emdia': 'Você já tem a versão mais nova ({v}).',
    'atu.naopode': 'Versão {v}. Esta cópia não se atualiza sozinha: baixe o app em korvaneapp.com/app.',
    'atu.baixando': 'Baixando a atualização… {p}%',
    'atu.reabrindo': 'Instalando… o Korvane vai reabrir.',
    // Counting nouns and small words
    'link': 'link',
    'links': 'links',
    'pasta': 'pasta',
    'pastas': 'pastas',
    'nota': 'nota',
    'notas': 'notas',
    'pacote': 'pacote',
    'pacotes': 'pacotes',
    'arquivo': 'arquivo',
    'arquivos': 'arquivos',
    'item': 'item',
    'itens': 'itens',
    'imagem': 'imagem',
    'imagens': 'imagens',
    'pdf.um': 'PDF',
    'pdf.varios': 'PDFs',
    'vazia.curta': 'vazia',
    'decimal': ',',
    'carregando': 'carregando…',
    // Shared buttons, boxes and notices
    'cancelar': 'Cancelar',
    'fechar': 'Fechar',
    'editar': 'Editar',
    'excluir': 'Excluir',
    'site': 'site',
    'abrir.site': 'Abrir no site',
    'p.excluir': 'Excluir',
    'p.atencao': 'Atenção',
    'p.salvar.assim': 'Salvar assim',
    'p.certeza': 'Tem certeza?',
    'p.confirmar': 'Confirmar',
    'copiado': 'Link copiado: {url}',
    // Forms
    'nova.pasta': 'Nova pasta',
    'editar.pasta': 'Renomear pasta',
    'nova.nota': 'Nova nota',
    'editar.nota': 'Editar nota',
    'sem.pasta': 'Sem pasta',
    'f.adicionar': 'Adicionar link',
    'f.url': 'Endereço',
    'f.url.dica': 'https://… (vazio = o link copiado)',
    'f.titulo': 'Título',
    'f.titulo.dica': 'vazio = título da página',
    'f.pasta': 'Pasta',
    'f.pasta.nova': 'Pasta nova',
    'f.pasta.nova.dica': 'nome da pasta nova',
    'f.salvar': 'Salvar',
    'f.buscando.titulo': 'buscando o título…',
    'f.editar': 'Editar link',
    'f.nome.pasta': 'Nome da pasta',
    'f.nome.pasta.dica': 'ex.: Trabalho',
    'f.criar.pasta': 'Criar pasta',
    'f.titulo.nota.dica': 'título da nota',
    'f.texto': 'Texto',
    'f.texto.dica': 'Markdown: - [ ] tarefa, **negrito**',
    'f.texto.salva': 'Salva em Markdown',
    'f.salvando': 'Salvando…',
    // Files
    'pdf.abrindo': 'Abrindo {nome}…',
    'pdf.enviando': 'Enviando {nome}…',
    'pdf.enviado': 'Enviado: {nome}',
    'pdf.grande': 'O arquivo pode ter até 10 MB.',
    'pdf.ilegivel': 'Não deu para abrir o arquivo.',
    // Folder screen
    'busca.nada': 'Nada encontrado para "{q}".',
    'b.pasta': '+ pasta',
    'b.link': '+ link',
    'b.nota': '+ nota',
    'b.arquivo': '+ arquivo',
    'm.abrir': 'Abrir',
    'm.abrir.site': 'Abrir no site',
    'm.subpasta': 'Nova subpasta',
    'm.pasta': 'Nova pasta',
    'm.link': 'Novo link',
    'm.nota': 'Nova nota',
    'm.arquivo': 'Enviar arquivo',
    'm.renomear': 'Renomear',
    'm.mover': 'Mover para…',
    'm.pacote': 'Criar pacote',
    'm.pacote.tudo': 'Pacote com tudo',
    'm.carregar': 'Carregar',
    'm.excluir': 'Excluir',
    'm.editar': 'Editar',
    'm.copiar': 'Copiar link',
    'm.apagar': 'Apagar',
    'm.atualizar': 'Atualizar',
    'px.o.link': 'o link',
    'px.a.nota': 'a nota',
    'px.o.pdf': 'o PDF',
    'px.a.imagem': 'a imagem',
    'px.apagado': 'Apagado',
    'px.apagar.conf': 'Apagar {tipo} "{nome}"? Não dá para desfazer.',
    'px.busca': 'Buscar',
    'px.busca.em': '"{q}" em todas as pastas',
    'px.carregado.em': 'Carregado em "{nome}"',
    'px.carregado.limite': 'Carregado em "{nome}": {a} de {b} links (parou no limite de 500 favoritos)',
    'px.carregar': 'Carregar',
    'px.carregar.pacote': 'Carregar pacote',
    'px.codigo': 'Código',
    'px.codigo.copiado': 'Código copiado',
    'px.codigo.dica': 'Passe o código só para quem você quiser. Ele também aparece na página de pacotes do site.',
    'px.codigo.rotulo': 'Código de acesso',
    'px.codigo.se.tiver': 'Código (se tiver)',
    'px.com.codigo': 'Só quem tiver o código',
    'px.copiar.codigo': 'Copiar código',
    'px.dica': 'Botão direito numa pasta ou item para ver todas as opções.',
    'px.excluir.mesmo': 'Excluir mesmo',
    'px.excluir.pasta': 'Excluir a pasta "{nome}"?',
    'px.inicio': 'Início (fora de outras pastas)',
    'px.link.salvo': 'Link salvo',
    'px.mais.opcoes': 'Mais opções',
    'px.mover.x': 'Mover "{nome}" para…',
    'px.movido': 'Movido para {nome}',
    'px.nada.mudou': 'Nada mudou',
    'px.nome.carregar': 'Identificador para carregar:',
    'px.nome.pacote': 'Nome do pacote',
    'px.opcoes': 'Opções',
    'px.opcoes.de': 'Opções de {nome}',
    'px.pacote.criado': 'Pacote criado',
    'px.pasta.criada': 'Pasta criada',
    'px.pasta.excluida': 'Pasta excluída',
    'px.pasta.renomeada': 'Pasta renomeada',
    'px.pasta.vazia': 'Pasta vazia. Use + link, + nota e + arquivo, ou o botão direito.',
    'px.pronto': 'Pronto',
    'px.publico.conf': 'Sem código, qualquer pessoa que souber o nome do pacote vai poder carregar estas notas e arquivos. Criar assim mesmo?',
    'px.resumo': '{p} pastas · {l} links · {n} notas · {a} arquivos',
    'px.sem.codigo': 'Qualquer pessoa que souber o nome',
    'px.sem.codigo.dica': 'Sem código: público para quem souber o nome.',
    'px.sem.destino': 'Não há outra pasta para onde mover.',
    'px.so.http': 'Só abro endereços http ou https.',
    'px.subpasta.em': 'Nova subpasta em {nome}',
    'px.uso': 'PDFs e imagens: {a} de {b}',
    'px.vazio': 'Nada ainda. Crie uma pasta ou guarde um link.',
    'px.voltar': 'Voltar',
    'px.pacote.completo': 'Pacote com pastas: {l} links, {n} notas, {a} arquivos. Carregue para ver tudo numa pasta nova.',
    // Bundles
    'busca.pacotes': '{n} para "{q}"',
    'pk.novo': 'Novo pacote',
    'pk.criar': 'Criar pacote',
    'pk.adicionar': 'Adicionar',
    'pk.excluir': 'Excluir pacote',
    'pk.nome': 'Nome',
    'pk.nome.dica': 'ex.: ferramentas',
    'pk.descricao': 'Descrição',
    'pk.opcional': 'opcional',
    'pk.sem.escrever': 'Seu acesso não pode criar nem carregar pacotes. Se entrou pelo site, saia e entre de novo para autorizar "Criar e carregar pacotes".',
    'pk.ver.outro': 'Ver um pacote pelo identificador',
    'pk.ver': 'Ver',
    'pk.sistema': 'do Korvane',
    'pk.sem': 'Nenhum pacote ainda',
    'pk.sem.permissao': 'Sua chave não vê pacotes. Para ver, crie uma chave com "Ver pacotes".',
    'pk.no.site': 'Ver no site',
    'pk.vazio': 'Pacote vazio'
  },
  en: {
    // Header, modes and footer
    'aba.pastas': 'Folders',
    'aba.pacotes': 'Packages',
    'modo.dica': 'Switch between AI and manual (Tab)',
    'campo.manual': 'search…',
    'campo.ia': 'search or ask…',
    'teclas.manual': '/ search · ↑↓ move · Enter opens · Tab AI',
    'teclas.ia': '↑↓ · Enter opens · Ctrl+C copies · Tab manual',
    'teclas.sem.ia': '/ search · ↑↓ move · Enter opens · Ctrl+C copies',
    'modo.ia': 'AI mode: ask your way, e.g. "save this site in the Dev folder".',
    'trocar.chave': 'change key',
    'trocar.chave.dica': 'Connect with another key (the current one stays until the new one is accepted)',
    'idioma': 'Language',
    'sair': 'log out',
    'sair.dica': 'Log out of this account (the key is removed from this computer)',
    'sair.titulo': 'Log out',
    'sair.pergunta': 'Log out of {apelido}?\nThe key is removed from this computer. To log in again, or with another account, just paste an API key.',
    'sair.botao': 'Log out',
    'tema': 'Colors',
    'tema.matrix': 'Matrix',
    'tema.claro': 'Light',
    'modo': 'Folder layout',
    'modo.blocos': 'Blocks',
    'modo.arvore': 'Tree',
    't.gerenciar': 'Manage',
    't.gerenciar.dica': 'Show or hide the delete buttons',
    't.novo': '+ New',
    't.novo.dica': 'Create a folder, link, note or package',
    't.pastas': 'Folders',
    't.pastas.dica': 'Open or close all folders',
    // Update banner
    'atu.nova': 'Korvane version {v} is available.',
    'atu.atualizar': 'Update',
    'atu.depois': 'later',
    'atu.ok': 'ok',
    'atu.procurando': 'Checking for updates…',
    'atu.emdia': 'You have the latest version ({v}).',
    'atu.naopode': 'Version {v}. This copy doesn\'t update itself: download the app at korvaneapp.com/app.',
    'atu.baixando': 'Downloading the update… {p}%',
    'atu.reabrindo': 'Installing… Korvane will restart.',
    // Counting nouns and small words
    'link': 'link',
    'links': 'links',
    'pasta': 'folder',
    'pastas': 'folders',
    'nota': 'note',
    'notas': 'notes',
    'pacote': 'package',
    'pacotes': 'packages',
    'arquivo': 'file',
    'arquivos': 'files',
    'item': 'item',
    'itens': 'items',
    'imagem': 'image',
    'imagens': 'images',
    'pdf.um': 'PDF',
    'pdf.varios': 'PDFs',
    'vazia.curta': 'empty',
    'decimal': '.',
    'carregando': 'loading…',
    // Shared buttons, boxes and notices
    'cancelar': 'Cancel',
    'fechar': 'Close',
    'editar': 'Edit',
    'excluir': 'Delete',
    'site': 'site',
    'abrir.site': 'Open on the site',
    'p.excluir': 'Delete',
    'p.atencao': 'Warning',
    'p.salvar.assim': 'Save anyway',
    'p.certeza': 'Are you sure?',
    'p.confirmar': 'Confirm',
    'copiado': 'Link copied: {url}',
    // Forms
    'nova.pasta': 'New folder',
    'editar.pasta': 'Rename folder',
    'nova.nota': 'New note',
    'editar.nota': 'Edit note',
    'sem.pasta': 'No folder',
    'f.adicionar': 'Add link',
    'f.url': 'Address',
    'f.url.dica': 'https://… (empty = copied link)',
    'f.titulo': 'Title',
    'f.titulo.dica': 'empty = page title',
    'f.pasta': 'Folder',
    'f.pasta.nova': 'New folder',
    'f.pasta.nova.dica': 'name of the new folder',
    'f.salvar': 'Save',
    'f.buscando.titulo': 'fetching the title…',
    'f.editar': 'Edit link',
    'f.nome.pasta': 'Folder name',
    'f.nome.pasta.dica': 'e.g. Work',
    'f.criar.pasta': 'Create folder',
    'f.titulo.nota.dica': 'note title',
    'f.texto': 'Text',
    'f.texto.dica': 'Markdown: - [ ] task, **bold**',
    'f.texto.salva': 'Saved as Markdown',
    'f.salvando': 'Saving…',
    // Files
    'pdf.abrindo': 'Opening {nome}…',
    'pdf.enviando': 'Uploading {nome}…',
    'pdf.enviado': 'Uploaded: {nome}',
    'pdf.grande': 'The file can be up to 10 MB.',
    'pdf.ilegivel': 'Could not open the file.',
    // Folder screen
    'busca.nada': 'Nothing found for "{q}".',
    'b.pasta': '+ folder',
    'b.link': '+ link',
    'b.nota': '+ note',
    'b.arquivo': '+ file',
    'm.abrir': 'Open',
    'm.abrir.site': 'Open on the site',
    'm.subpasta': 'New subfolder',
    'm.pasta': 'New folder',
    'm.link': 'New link',
    'm.nota': 'New note',
    'm.arquivo': 'Upload file',
    'm.renomear': 'Rename',
    'm.mover': 'Move to…',
    'm.pacote': 'Create package',
    'm.pacote.tudo': 'Package with everything',
    'm.carregar': 'Load',
    'm.excluir': 'Delete',
    'm.editar': 'Edit',
    'm.copiar': 'Copy link',
    'm.apagar': 'Delete',
    'm.atualizar': 'Refresh',
    'px.o.link': 'the link',
    'px.a.nota': 'the note',
    'px.o.pdf': 'the PDF',
    'px.a.imagem': 'the image',
    'px.apagado': 'Deleted',
    'px.apagar.conf': 'Delete {tipo} "{nome}"? This cannot be undone.',
    'px.busca': 'Search',
    'px.busca.em': '"{q}" in all folders',
    'px.carregado.em': 'Loaded into "{nome}"',
    'px.carregado.limite': 'Loaded into "{nome}": {a} of {b} links (stopped at the limit of 500 bookmarks)',
    'px.carregar': 'Load',
    'px.carregar.pacote': 'Load package',
    'px.codigo': 'Code',
    'px.codigo.copiado': 'Code copied',
    'px.codigo.dica': 'Share the code only with people you choose. It is also shown on the site\'s packages page.',
    'px.codigo.rotulo': 'Access code',
    'px.codigo.se.tiver': 'Code (if any)',
    'px.com.codigo': 'Only people with the code',
    'px.copiar.codigo': 'Copy code',
    'px.dica': 'Right-click a folder or item to see all options.',
    'px.excluir.mesmo': 'Delete anyway',
    'px.excluir.pasta': 'Delete the folder "{nome}"?',
    'px.inicio': 'Top level (outside other folders)',
    'px.link.salvo': 'Link saved',
    'px.mais.opcoes': 'More options',
    'px.mover.x': 'Move "{nome}" to…',
    'px.movido': 'Moved to {nome}',
    'px.nada.mudou': 'Nothing changed',
    'px.nome.carregar': 'Identifier to load it:',
    'px.nome.pacote': 'Package name',
    'px.opcoes': 'Options',
    'px.opcoes.de': 'Options for {nome}',
    'px.pacote.criado': 'Package created',
    'px.pasta.criada': 'Folder created',
    'px.pasta.excluida': 'Folder deleted',
    'px.pasta.renomeada': 'Folder renamed',
    'px.pasta.vazia': 'Empty folder. Use + link, + note and + file, or right-click.',
    'px.pronto': 'Done',
    'px.publico.conf': 'Without a code, anyone who knows the package name can load these notes and files. Create it anyway?',
    'px.resumo': '{p} folders · {l} links · {n} notes · {a} files',
    'px.sem.codigo': 'Anyone who knows the name',
    'px.sem.codigo.dica': 'No code: public to anyone who knows the name.',
    'px.sem.destino': 'There is no other folder to move to.',
    'px.so.http': 'I only open http or https addresses.',
    'px.subpasta.em': 'New subfolder in {nome}',
    'px.uso': 'PDFs and images: {a} of {b}',
    'px.vazio': 'Nothing yet. Create a folder or save a link.',
    'px.voltar': 'Back',
    'px.pacote.completo': 'Package with folders: {l} links, {n} notes, {a} files. Load it to see everything in a new folder.',
    // Bundles
    'busca.pacotes': '{n} for "{q}"',
    'pk.novo': 'New package',
    'pk.criar': 'Create package',
    'pk.adicionar': 'Add',
    'pk.excluir': 'Delete package',
    'pk.nome': 'Name',
    'pk.nome.dica': 'e.g. tools',
    'pk.descricao': 'Description',
    'pk.opcional': 'optional',
    'pk.sem.escrever': 'Your access can\'t create or load packages. If you logged in on the site, log out and in again to allow "Create and load packages".',
    'pk.ver.outro': 'View a package by its identifier',
    'pk.ver': 'View',
    'pk.sistema': 'by Korvane',
    'pk.sem': 'No packages yet',
    'pk.sem.permissao': 'Your key can\'t see packages. To see them, create a key with "View packages".',
    'pk.no.site': 'View on the site',
    'pk.vazio': 'Empty package'
  }
};

function idiomaInicial() {
  let guardado = null;
  try { guardado = localStorage.getItem('korvane.idioma'); } catch (e) { guardado = null; }
  if (guardado === 'pt' || guardado === 'en') return guardado;
  const etiqueta = String(navigator.language || 'pt').toLowerCase();
  return etiqueta.startsWith('pt') ? 'pt' : 'en';
}

let idioma = idiomaInicial();

function modeloDe(chave) {
  const tabela = TEXTOS[idioma] || TEXTOS.pt;
  return Object.prototype.hasOwnProperty.call(tabela, chave) ? tabela[chave]
    : Object.prototype.hasOwnProperty.call(TEXTOS.pt, chave) ? TEXTOS.pt[chave]
    : String(chave);
}

function t(chave, vars) {
  const valores = vars || {};
  return modeloDe(chave).replace(/\{([A-Za-z0-9_]+)\}/g, function (_, nome) {
    const v = Object.prototype.hasOwnProperty.call(valores, nome) ? valores[nome] : undefined;
    return v === undefined || v === null ? '' : String(v);
  });
}

// A text from outside the page (a name, a title, an address) shown beside the page's own text
// goes into an element of its own that is isolated for direction: direction controls or a
// right-to-left script in it cannot reorder what is drawn around it. `ltr` draws it left to
// right whatever it holds (hosts and addresses). The text itself is kept as it is.
function isolado(texto, ltr) {
  const e = document.createElement('bdi');
  if (ltr) e.dir = 'ltr';
  e.textContent = texto;
  return e;
}

// t() as nodes to append: each value in an element of its own (see `isolado`); a value that is a
// node, or a list of nodes and texts, goes in as it is.
function tNos(chave, vars) {
  const valores = vars || {};
  const partes = modeloDe(chave).split(/\{([A-Za-z0-9_]+)\}/);
  const nos = [];
  for (let i = 0; i < partes.length; i++) {
    if (i % 2 === 0) {
      if (partes[i] !== '') nos.push(partes[i]);
      continue;
    }
    const v = Object.prototype.hasOwnProperty.call(valores, partes[i]) ? valores[partes[i]] : undefined;
    if (v instanceof Node || Array.isArray(v)) nos.push.apply(nos, [].concat(v));
    else if (v !== undefined && v !== null) nos.push(isolado(String(v)));
  }
  return nos;
}

function contar(n, um, varios) {
  return String(n) + ' ' + (n === 1 ? t(um) : t(varios));
}

function aplicarIdioma() {
  document.documentElement.lang = idioma === 'pt' ? 'pt-BR' : 'en';
  document.querySelectorAll('[data-i18n]').forEach(function (el) {
    el.textContent = t(el.getAttribute('data-i18n'));
  });
  document.querySelectorAll('[data-i18n-title]').forEach(function (el) {
    const texto = t(el.getAttribute('data-i18n-title'));
    el.title = texto;
    el.setAttribute('aria-label', texto);
  });
  document.querySelectorAll('[data-idioma]').forEach(function (el) {
    el.setAttribute('aria-pressed', el.getAttribute('data-idioma') === idioma ? 'true' : 'false');
  });
}

function definirIdioma(novo) {
  if ((novo !== 'pt' && novo !== 'en') || novo === idioma) return;
  idioma = novo;
  try { localStorage.setItem('korvane.idioma', novo); } catch (e) { /* holds for this run */ }
  aplicarIdioma();
  document.dispatchEvent(new Event('idioma-mudou'));
}
