// The page as people use it: a table of what a person sees of the keys, list fields, folder
// blocks, fixed texts and key screen as they are meant to be; where the focus goes after a menu
// and when the window shows again over an open box; the look of a focused danger button; the
// folder tab's order; waiting texts; a sign-out that fails; a wrong key while changing keys.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import {
  comArvore as comArvoreDe, conectado, conectarPelaTela, entrada, esperarTela, esperarVista, focoChave, idFocado,
  prepararAmbiente, T, TEXTO_CHAVE_INVALIDA
} from './comum.mjs';
import { CHAVE } from '../hospedeiro.mjs';

const comPagina = prepararAmbiente();

// Two folders whose names begin alike, a note, a link and a subfolder.
const ARVORE = {
  pastas: [
    { id: 1, pai: null, nome: 'Desenvolvimento de software' },
    { id: 2, pai: null, nome: 'Desenvolvimento de jogos' },
    { id: 3, pai: 1, nome: 'Compiladores' }
  ],
  itens: [
    { id: 'n5', t: 'nota', nome: 'Receita', pasta: null, d: '2026-01-02' },
    { id: 'l6', t: 'link', nome: 'Site', url: 'https://site.example/', pasta: 1 }
  ],
  max_niveis: 3
};
const comArvore = (opcoes) => comArvoreDe(ARVORE, opcoes);

// The computed colours of the focused element.
function estiloFocado(pagina) {
  return pagina.evaluate(() => {
    const e = getComputedStyle(document.activeElement);
    return { fundo: e.backgroundColor, texto: e.color, anel: e.outlineStyle, corAnel: e.outlineColor };
  });
}

describe('aba de pastas', () => {
  test('no topo: o cabeçalho, os botões (com "+ arquivo") e a dica, nessa ordem', () =>
    comPagina(comArvore(), async ({ pagina }) => {
      await esperarVista(pagina);
      assert.deepEqual(await pagina.$$eval('#mn-corpo > *', (es) => es.slice(0, 3).map((e) => e.className)),
        ['px-cab', 'px-acs', 'px-dica']);
      assert.deepEqual(await pagina.$$eval('.px-acs button', (es) => es.map((e) => e.textContent)),
        [await T(pagina, 'b.pasta'), await T(pagina, 'b.link'), await T(pagina, 'b.nota'), await T(pagina, 'b.arquivo'), '⋯']);
    }));
});

// What a person sees of the keys, list fields, folder blocks, fixed texts and key screen, one row
// per thing: the page each row needs, and what it does and checks there.
const COMO_E = [
  {
    nome: 'Tab no campo de busca não sai dele; Shift+Tab sai, e Tab fora do campo segue adiante',
    opcoes: comArvore(),
    async fazer({ pagina }) {
      await esperarVista(pagina);
      await pagina.focus('#pedido');
      await pagina.keyboard.press('Tab');
      assert.equal(await idFocado(pagina), 'pedido');
      await pagina.keyboard.press('Shift+Tab');
      assert.notEqual(await idFocado(pagina), 'pedido');
      await pagina.focus('.px-bl[data-px-pasta="2"]');
      await pagina.keyboard.press('Tab');
      assert.equal(await focoChave(pagina), 'px:1');
    }
  },
  {
    nome: 'numa lista do formulário Enter e as letras ficam com o navegador: Enter não envia, uma letra escolhe',
    opcoes: comArvore({ respostas: { manual: () => ({ ok: { saida: { tipo: 'mensagem', texto: 'Informe o endereço.' } } }) } }),
    async fazer(p) {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.link') + '"');
      await pagina.evaluate(() => {
        window.impedidas = [];
        window.addEventListener('keydown', (e) => window.impedidas.push(e.key + (e.defaultPrevented ? ' impedida' : '')));
      });
      await pagina.focus('#mn-modal select[name="pasta"]');
      await pagina.keyboard.press('d');
      assert.equal(await pagina.inputValue('#mn-modal select[name="pasta"]'), '2');
      await pagina.keyboard.press('Enter');
      assert.deepEqual(await pagina.evaluate(() => window.impedidas), ['d', 'Enter']);
      assert.equal(p.chamadas.filter((c) => c.comando === 'manual').length, 0);
      assert.equal(await pagina.textContent('#mn-modal .mn-erro'), '');
    }
  },
  {
    nome: 'bloco de pasta: "⋯" sempre à vista, o nome numa linha com reticências também com o foco, a dica com o caminho',
    opcoes: comArvore(),
    async fazer({ pagina }) {
      await esperarVista(pagina);
      const bloco = (id) => '.px-bl[data-px-pasta="' + id + '"]';
      const visto = (id) => pagina.$eval(bloco(id), (b) => {
        const nome = b.querySelector('.px-nm');
        const mais = getComputedStyle(b.querySelector('.px-mais'));
        return {
          cortado: nome.scrollWidth > nome.clientWidth, linha: getComputedStyle(nome).whiteSpace,
          altura: b.getBoundingClientRect().height, mais: mais.opacity + ' ' + mais.visibility
        };
      });
      const antes = await visto(1);
      assert.deepEqual({ ...antes, altura: 0 }, { cortado: true, linha: 'nowrap', altura: 0, mais: '1 visible' });
      await pagina.focus(bloco(1));
      assert.deepEqual(await visto(1), antes);
      assert.deepEqual((await visto(2)).mais, '1 visible');
      assert.equal(await pagina.getAttribute(bloco(1), 'title'), 'Desenvolvimento de software');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector(bloco(3));
      assert.equal(await pagina.getAttribute(bloco(3), 'title'), 'Desenvolvimento de software / Compiladores');
    }
  },
  {
    nome: 'na árvore o "⋯" fica no fim da linha e só aparece com o ponteiro ou o foco',
    opcoes: comArvore({ guardado: { 'korvane.modo_pastas': 'arvore' } }),
    async fazer({ pagina }) {
      await esperarVista(pagina);
      const linha = '.px-ar[data-chave="it:n5"]';
      const estado = () => pagina.$eval(linha, (l) => {
        const m = l.querySelector('.px-mais');
        return { opacidade: getComputedStyle(m).opacity, folga: l.getBoundingClientRect().right - m.getBoundingClientRect().right };
      });
      const e = await estado();
      assert.equal(e.opacidade, '0');
      assert.ok(e.folga >= 0 && e.folga < 6, 'no fim da linha: ' + e.folga);
      await pagina.hover(linha);
      assert.equal((await estado()).opacidade, '1');
      await pagina.mouse.move(0, 0);
      await pagina.focus(linha);
      assert.equal((await estado()).opacidade, '1');
    }
  },
  {
    nome: 'textos fixos com os números como vêm: o pacote com pastas, o resumo do pacote criado e o identificador que o carrega, em inglês',
    opcoes: conectado({
      guardado: { 'korvane.idioma': 'en' },
      respostas: { pacote_criar: () => ({ ok: { identificador: 'demo.tudo', codigo: 'abcd-1234', resumo: { pastas: 1, links: 1, notas: 1, arquivos: 0 } } }) }
    }),
    async fazer({ pagina }) {
      await esperarVista(pagina);
      await pagina.click('[data-aba="pacotes"]');
      await pagina.click('[data-chave="pk:demo.estudos"]');
      await pagina.waitForSelector('.mn-pasta.aberta .mn-gaveta >> text=Package with folders');
      assert.equal(await pagina.textContent('.mn-pasta.aberta .mn-gaveta .mn-resumo'),
        'Package with folders: 1 links, 1 notes, 0 files. Load it to see everything in a new folder.');
      await pagina.click('#mn-novo');
      await pagina.fill('#mn-modal input[name="nome"]', 'tudo');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-caixa > p');
      const paragrafos = await pagina.$$eval('#mn-modal .mn-caixa > p', (es) => es.map((e) => e.textContent));
      assert.deepEqual(paragrafos.slice(0, 2), ['1 folders · 1 links · 1 notes · 0 files', 'Identifier to load it: demo.tudo']);
    }
  },
  {
    nome: 'a pergunta de excluir um pacote com pastas diz "(n links)" e depois as notas e os arquivos',
    opcoes: conectado(),
    async fazer({ pagina }) {
      await esperarVista(pagina);
      await pagina.click('[data-aba="pacotes"]');
      await pagina.waitForSelector('[data-chave="pk:demo.estudos"]');
      await pagina.click('#mn-gerenciar');
      await pagina.click('.mn-capa:has([data-chave="pk:demo.estudos"]) .mn-ic.perigo');
      await pagina.waitForSelector('#mn-modal .mn-pergunta');
      assert.match(await pagina.textContent('#mn-modal .mn-pergunta'), /^Excluir o pacote demo\.estudos \(1 links, 1 nota\)\?\n/);
    }
  },
  {
    nome: 'o campo de busca tem a dica da página também no modo manual',
    opcoes: comArvore(),
    async fazer({ pagina }) {
      await esperarVista(pagina);
      assert.equal(await pagina.getAttribute('#pedido', 'title'),
        'Ex.: google · acha meu site de loteria · guarda esse site · anota comprar pão · minhas notas');
    }
  },
  {
    nome: '"Testando a chave…" sai na linha de erro da chave, com o jeito dela; entrar pelo site só apaga o erro do site',
    opcoes: {},
    async fazer(p) {
      const { pagina } = p;
      await esperarTela(pagina, 'chave');
      const linha = () => pagina.$eval('#erro-chave', (e) => ({ texto: e.textContent, classe: e.className, cor: getComputedStyle(e).color }));
      await pagina.fill('#chave', 'kvn_errada');
      await pagina.press('#chave', 'Enter');
      await pagina.waitForFunction((m) => document.getElementById('erro-chave').textContent === m, TEXTO_CHAVE_INVALIDA);
      const falha = await linha();
      const soltar = p.segurar('conectar');
      await pagina.press('#chave', 'Enter');
      await pagina.waitForFunction(() => document.getElementById('erro-chave').textContent === 'Testando a chave…');
      assert.deepEqual(await linha(), { ...falha, texto: 'Testando a chave…' });
      soltar();
      await pagina.waitForFunction((m) => document.getElementById('erro-chave').textContent === m, TEXTO_CHAVE_INVALIDA);
      let terminar;
      p.responder('entrar_site', () => new Promise((r) => { terminar = r; }));
      await pagina.click('#entrar-site');
      await pagina.waitForSelector('#entrando:not([hidden])');
      assert.equal(await pagina.textContent('#erro-site'), '');
      assert.equal((await linha()).texto, falha.texto);
      terminar({ erro: 'Cancelado.' });
      await pagina.waitForSelector('#entrando[hidden]', { state: 'attached' });
    }
  }
];

describe('como a página deve ser', () => {
  for (const caso of COMO_E) test(caso.nome, () => comPagina(caso.opcoes, caso.fazer));
});

describe('foco', () => {
  test('fechar um menu devolve o foco a quem o abriu: Esc, Tab, uma entrada e o "⋯" do topo', () =>
    comPagina(comArvore(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      // The menu key on a block; Escape; the next arrow goes on from that block.
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), 'px:2');
      await pagina.keyboard.press('ContextMenu');
      assert.ok(await pagina.$('.px-ctx'));
      await pagina.keyboard.press('Escape');
      assert.equal(await focoChave(pagina), 'px:2');
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await focoChave(pagina), 'px:1');
      // Shift+F10 does what the menu key does: the menu of the focused block, not the background's.
      await pagina.keyboard.press('Shift+F10');
      assert.ok(await pagina.$('.px-ctx'));
      assert.ok(await pagina.$eval('.px-ctx', (m) => m.textContent.includes(t('m.abrir'))));
      await pagina.keyboard.press('Escape');
      assert.equal(await focoChave(pagina), 'px:1');
      // A right click on a row, then Tab: the focus moves on from the row.
      await pagina.click('.px-it[data-px-item="n5"]', { button: 'right' });
      await pagina.keyboard.press('Tab');
      assert.equal(await pagina.$('.px-ctx'), null);
      assert.notEqual(await focoChave(pagina), 'BODY');
      // "⋯" of a block, then an entry that reloads: the focus is on the block after the redraw.
      await pagina.click('.px-bl[data-px-pasta="1"] .px-mais');
      await pagina.keyboard.press('Escape');
      assert.equal(await focoChave(pagina), 'px:1');
      // The top "⋯" and "Atualizar": the reload redraws the body, the focus stays on "⋯".
      const velho = await pagina.$('[data-chave="b.mais"]');
      await velho.click();
      await entrada(pagina, 'm.atualizar');
      await pagina.waitForFunction((v) => !v.isConnected, velho);
      assert.equal(await focoChave(pagina), 'b.mais');
    }));

  test('a janela que volta com uma caixa aberta dá o foco à caixa, nunca ao campo de trás', () =>
    comPagina(comArvore(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('.px-acs button >> text="' + await T(pagina, 'b.link') + '"');
      await pagina.focus('#mn-modal input[name="titulo"]');
      await p.emitir('janela-aberta');
      await pagina.keyboard.type('abc');
      assert.equal(await pagina.inputValue('#mn-modal input[name="titulo"]'), 'abc');
      assert.equal(await pagina.inputValue('#pedido'), '');
      // With the focus nowhere, the box's first field takes it.
      await pagina.evaluate(() => document.activeElement.blur());
      await p.emitir('janela-aberta');
      assert.equal(await pagina.evaluate(() => document.activeElement.name), 'url');
      await pagina.keyboard.press('Escape');
      // The sign-out question takes it too.
      await pagina.click('#sair');
      await pagina.evaluate(() => document.activeElement.blur());
      await p.emitir('janela-aberta');
      assert.equal(await idFocado(pagina), 'sair-nao');
    }));
});

describe('botões de perigo', () => {
  for (const visual of ['matrix', 'claro']) {
    test('focado, um botão de perigo continua de perigo; a pergunta começa em Cancelar, com o anel (' + visual + ')', () =>
      comPagina(comArvore({ guardado: { 'korvane.visual': visual } }), async ({ pagina }) => {
        await esperarVista(pagina);
        const cor = (nome) => pagina.evaluate((n) => {
          const prova = document.createElement('span');
          prova.style.color = 'var(' + n + ')';
          document.body.append(prova);
          const c = getComputedStyle(prova).color;
          prova.remove();
          return c;
        }, nome);
        const [pdf, bg, verde] = [await cor('--pdf'), await cor('--bg'), await cor('--verde')];
        await pagina.click('.px-bl[data-px-pasta="2"]', { button: 'right' });
        await pagina.keyboard.press('ArrowUp');
        assert.equal((await estiloFocado(pagina)).texto, pdf, 'a entrada Excluir do menu');
        await pagina.keyboard.press('Enter');
        await pagina.waitForSelector('#mn-modal .mn-caixa.perigo');
        assert.equal(await pagina.evaluate(() => document.activeElement.textContent), await T(pagina, 'cancelar'));
        assert.notEqual((await estiloFocado(pagina)).anel, 'none');
        await pagina.keyboard.press('Tab');
        assert.equal(await pagina.evaluate(() => document.activeElement.className), 'mn-bt mn-bt-perigo');
        assert.deepEqual(await estiloFocado(pagina), { fundo: pdf, texto: bg, anel: 'solid', corAnel: verde });
        await pagina.keyboard.press('Escape');
        // The sign-out question's "Sair" too.
        await pagina.click('#sair');
        await pagina.keyboard.press('Tab');
        assert.equal(await idFocado(pagina), 'sair-sim');
        assert.equal((await estiloFocado(pagina)).fundo, pdf);
      }));
  }
});

describe('esperas e formulários', () => {
  test('uma nota lenta mostra "Abrindo…" na hora; o aviso sai quando a nota abre', () =>
    comPagina(comArvore({
      respostas: { abrir_nota: () => ({ ok: { saida: { tipo: 'nota', titulo: 'Receita', conteudo: 'pão' } } }) }
    }), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const soltar = p.segurar('abrir_nota');
      // The properties whose transitions run as the notice is shown and as it is taken away.
      await pagina.evaluate(() => {
        const aviso = document.getElementById('mn-toast');
        window.transicoes = {};
        new MutationObserver(() => {
          const quando = aviso.classList.contains('visivel') ? 'entrada' : 'saida';
          window.transicoes[quando] ??= aviso.getAnimations().map((a) => a.transitionProperty).sort();
        }).observe(aviso, { attributes: true, attributeFilter: ['class'] });
      });
      await pagina.click('.px-it[data-px-item="n5"]');
      await pagina.waitForSelector('#mn-toast.visivel');
      assert.equal(await pagina.textContent('#mn-toast'), 'Abrindo Receita…');
      assert.equal(await pagina.$('#mn-modal .mn-caixa'), null);
      soltar();
      await pagina.waitForSelector('#mn-modal .mn-nota-corpo');
      // It fades in and out, and then leaves the page: the program's window does not repaint a
      // fade's last step to nothing, and a notice left in the page stayed on screen.
      await pagina.waitForFunction(() => getComputedStyle(document.getElementById('mn-toast')).display === 'none');
      assert.deepEqual(await pagina.evaluate(() => window.transicoes), {
        entrada: ['opacity', 'transform'], saida: ['display', 'opacity', 'transform']
      });
    }));

  test('carregar um pacote espera com "carregando…", não com "Salvando…"', () =>
    comPagina(comArvore(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      const soltar = p.segurar('pacote_carregar');
      await pagina.click('.px-acs button >> text=⋯');
      await entrada(pagina, 'm.carregar');
      await pagina.fill('#mn-modal input[name="identificador"]', 'alguem.coisas');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#mn-modal .mn-erro.esperando');
      assert.equal(await pagina.textContent('#mn-modal .mn-erro'), await T(pagina, 'carregando'));
      soltar();
    }));

  test('renomear abre a caixa "Renomear pasta"', () =>
    comPagina(comArvore(), async ({ pagina }) => {
      await esperarVista(pagina);
      await pagina.click('.px-bl[data-px-pasta="2"]', { button: 'right' });
      await entrada(pagina, 'm.renomear');
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), 'Renomear pasta');
      await pagina.keyboard.press('Escape');
      await pagina.click('[data-idioma="en"]');
      await pagina.click('.px-bl[data-px-pasta="2"]', { button: 'right' });
      await entrada(pagina, 'm.renomear');
      assert.equal(await pagina.textContent('#mn-modal .mn-caixa-t'), 'Rename folder');
    }));
});

// How a line of the key screen reads: each line of its text inside its own box and inside the
// part of the screen on view, and the next thing shown starting below it (nothing drawn over it).
function leituraDaLinha(pagina, id) {
  return pagina.$eval('#' + id, (e) => {
    const tela = e.closest('section').getBoundingClientRect();
    const caixa = e.getBoundingClientRect();
    const faixa = document.createRange();
    faixa.selectNodeContents(e);
    const dentro = (r, de) => r.top >= de.top - 0.5 && r.bottom <= de.bottom + 0.5;
    const linhas = Array.from(faixa.getClientRects());
    let prox = e.nextElementSibling;
    while (prox && prox.getClientRects().length === 0) prox = prox.nextElementSibling;
    return {
      texto: e.textContent,
      naCaixa: linhas.every((r) => dentro(r, caixa)),
      naTela: linhas.length > 0 && linhas.every((r) => dentro(r, tela)),
      proximoAbaixo: !prox || prox.getBoundingClientRect().top >= caixa.bottom - 0.5
    };
  });
}

describe('conexão', () => {
  const FALHA = 'Você saiu, mas o acesso guardado não pôde ser apagado do cofre do sistema e pode voltar na ' +
    'próxima vez que o Korvane abrir: O cofre do sistema está trancado.';

  // Signs out from the manual view; the native side signs out for this run, then cannot delete
  // the stored key.
  async function sairQueFalha(p) {
    await esperarVista(p.pagina);
    p.responder('desconectar', async () => {
      await p.harness.chamar('desconectar', {});
      return { erro: FALHA };
    });
    await p.pagina.click('#sair');
    await p.pagina.click('#sair-sim');
    await esperarTela(p.pagina, 'chave');
  }

  test('sair que falha depois de desconectar: a tela da chave mostra o texto, legível, sem nada por cima', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await sairQueFalha(p);
      assert.deepEqual(await leituraDaLinha(pagina, 'erro-site'), { texto: FALHA, naCaixa: true, naTela: true, proximoAbaixo: true });
      assert.equal(await pagina.textContent('#apelido'), '');
    }));

  // The failure's sentence belongs to that sign-out: whatever connects the account again (the key,
  // the site, a connection the native side reports) takes it away, and the next sign-out, which
  // succeeds, leaves the key screen without it.
  const CONEXOES = [
    ['a chave', (p) => conectarPelaTela(p.pagina, CHAVE)],
    ['o site', (p) => {
      p.responder('entrar_site', () => p.harness.chamar('conectar', { chave: CHAVE }));
      return p.pagina.click('#entrar-site');
    }],
    ['uma conexão feita por fora', async (p) => {
      await p.harness.chamar('conectar', { chave: CHAVE });
      await p.emitir('estado-mudou');
    }]
  ];
  for (const [como, conectarDeNovo] of CONEXOES) {
    test(`o texto de um sair que falhou some ao conectar por ${como} e não volta no sair seguinte`, () =>
      comPagina(conectado(), async (p) => {
        const { pagina } = p;
        await sairQueFalha(p);
        assert.equal(await pagina.textContent('#erro-site'), FALHA);
        p.responder('desconectar', null);
        await conectarDeNovo(p);
        await esperarVista(pagina);
        await pagina.click('#trocar-chave');
        await esperarTela(pagina, 'chave');
        assert.equal(await pagina.textContent('#erro-site'), '', 'trocando a chave');
        await pagina.click('#cancelar-chave');
        await esperarVista(pagina);
        await pagina.click('#sair');
        await pagina.click('#sair-sim');
        await esperarTela(pagina, 'chave');
        assert.equal(await pagina.textContent('#erro-site'), '', 'depois de sair');
        assert.deepEqual(await p.harness.cofre(), {});
      }));
  }

  test('sair que falha sem desconectar: a conta fica e o aviso de erro aparece na vista', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      p.responder('desconectar', () => ({ erro: 'O Korvane está fechando.' }));
      await pagina.click('#sair');
      await pagina.click('#sair-sim');
      await pagina.waitForSelector('#mn-toast.visivel.erro');
      assert.equal(await pagina.textContent('#mn-toast'), 'O Korvane está fechando.');
      assert.equal(await pagina.textContent('#apelido'), 'demo');
      assert.equal(await pagina.isVisible('#tela-principal'), true);
    }));

  test('trocando a chave, a espera e o erro de uma chave errada aparecem sem rolar à mão', () =>
    comPagina(conectado(), async (p) => {
      const { pagina } = p;
      await esperarVista(pagina);
      await pagina.click('#trocar-chave');
      await esperarTela(pagina, 'chave');
      await pagina.fill('#chave', 'kvn_errada');
      const soltar = p.segurar('conectar');
      await pagina.press('#chave', 'Enter');
      await pagina.waitForFunction(() => document.getElementById('erro-chave').textContent === 'Testando a chave…');
      assert.equal((await leituraDaLinha(pagina, 'erro-chave')).naTela, true);
      soltar();
      await pagina.waitForFunction(() => document.getElementById('erro-chave').textContent !== 'Testando a chave…');
      assert.deepEqual(await leituraDaLinha(pagina, 'erro-chave'),
        { texto: TEXTO_CHAVE_INVALIDA, naCaixa: true, naTela: true, proximoAbaixo: true });
    }));
});
