// The page's looks as the browser computes them at the window's size, in both colour sets: one
// table of rows (the scene that shows the element, the element, the computed values, colours by
// their palette names); every row is read in both sets and all differences are reported at once.
// Then the keyboard mark: after a key press the focus looks meant for the keyboard show for a
// focus that the page's key handlers move, after a pointer press they do not.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { conectado, esperarVista, prepararAmbiente, T } from './comum.mjs';

const comPagina = prepararAmbiente();

// The palette of both colour sets; "ui" is the family of small controls.
const PALETA = {
  matrix: {
    bg: '#040a06', sup: '#08140c', sup2: '#0b1b10', sup3: '#0e2214', fundo2: '#06110a', linha: '#163d24',
    verde: '#3dff82', verde2: '#29c964', fg: '#d2f7dd', fraco: '#6a9c78', pdf: '#ff8f7f',
    anel: 'rgba(61, 255, 130, 0.35) 0px 0px 0px 2px', brilho2: 'rgba(61, 255, 130, 0.12) 0px 0px 40px 0px', ui: 'mono'
  },
  claro: {
    bg: '#f5f6f4', sup: '#ffffff', sup2: '#ffffff', sup3: '#eef3ef', fundo2: '#f7f8f7', linha: '#dfe4e0',
    verde: '#17804a', verde2: '#2f9a63', fg: '#1d2420', fraco: '#6b746e', pdf: '#c8402f',
    anel: 'rgba(23, 128, 74, 0.22) 0px 0px 0px 3px', brilho2: 'rgba(20, 40, 30, 0.18) 0px 18px 50px 0px', ui: 'sans'
  }
};
const FAMILIA = {
  sans: '"IBM Plex Sans", Inter, "Noto Sans", system-ui, sans-serif',
  mono: '"JetBrains Mono", "Fira Code", "DejaVu Sans Mono", ui-monospace, monospace'
};
const LITERAIS = { preto: 'rgb(0, 0, 0)', transparente: 'rgba(0, 0, 0, 0)' };

// An expected value as the browser writes it: palette names become colours (or the set's shadow),
// family names the stacks, the rest stays as written.
function computado(valor, visual, prop) {
  const p = PALETA[visual];
  if (prop === 'fontFamily') return FAMILIA[valor === 'ui' ? p.ui : valor];
  if (valor in LITERAIS) return LITERAIS[valor];
  if (!(valor in p)) return valor;
  if (!p[valor].startsWith('#')) return p[valor];
  const n = parseInt(p[valor].slice(1), 16);
  return 'rgb(' + (n >> 16) + ', ' + ((n >> 8) & 255) + ', ' + (n & 255) + ')';
}

// Shorthands of the table: padding and the four sides of a border.
function longas(estilo) {
  const saida = {};
  const lados = ['Top', 'Right', 'Bottom', 'Left'];
  for (const [k, v] of Object.entries(estilo)) {
    if (k === 'padding') {
      const a = v.split(' ');
      const q = [a[0], a[1] ?? a[0], a[2] ?? a[0], a[3] ?? a[1] ?? a[0]];
      lados.forEach((l, i) => { saida['padding' + l] = q[i]; });
    } else if (k === 'borda') {
      const [largura, tipo, ...cor] = v.split(' ');
      for (const l of lados) Object.assign(saida, { ['border' + l + 'Width']: largura, ['border' + l + 'Style']: tipo, ['border' + l + 'Color']: cor.join(' ') });
    } else if (k === 'corBorda') {
      for (const l of lados) saida['border' + l + 'Color'] = v;
    } else {
      saida[k] = v;
    }
  }
  return saida;
}

// The main screen, then each action in turn: a selector to click (a text of the page's table as
// "b.link" inside the selector's braces, e.g. ".px-acs button{b.link}"), or a function.
async function cena(pagina, ...acoes) {
  await esperarVista(pagina);
  for (const acao of acoes) {
    if (typeof acao === 'function') { await acao(pagina); continue; }
    const m = /^(.*)\{(.+)\}$/.exec(acao);
    await pagina.click(m ? m[1] + ' >> text="' + await T(pagina, m[2]) + '"' : acao);
  }
}
const esperar = (seletor) => (pagina) => pagina.waitForSelector(seletor);
const semFoco = (pagina) => pagina.evaluate(() => document.activeElement.blur());
const longe = (pagina) => pagina.mouse.move(0, 0);
const PACOTE = ['[data-aba="pacotes"]', esperar('[data-chave="pk:korvane.ferramentas-dev"]')];
const ABRIR_PACOTE = ['[data-chave="pk:korvane.ferramentas-dev"]', esperar('.mn-add'), longe];
const GERENCIAR = [...PACOTE, '#mn-gerenciar', ...ABRIR_PACOTE];

// The scenes: what each does on a fresh connected page before its rows are read.
const CENAS = {
  'pastas': [],
  'formulário': ['.px-acs button{b.link}', esperar('#mn-modal .mn-form'), semFoco],
  'campo focado': ['.px-acs button{b.link}', esperar('#mn-modal input:focus')],
  'nova nota': ['.px-acs button{b.nota}', esperar('#mn-modal textarea'), semFoco],
  'nota editada': ['.px-it:has(.px-th-nota)', '#mn-modal .mn-bt-cheio', esperar('#mn-modal .mn-caixa.larga textarea')],
  'pergunta': ['.px-it .px-mais', '.px-ctx button.perigo', esperar('#mn-modal .mn-pergunta')],
  'arquivo': [async (pagina) => {
    const escolha = pagina.waitForEvent('filechooser');
    await cena(pagina, '.px-acs button{b.arquivo}');
    await escolha;
  }],
  'sair': ['#sair', esperar('#sair-caixa:not([hidden])'), longe],
  'pacote aberto': GERENCIAR,
  'ponteiro em "carregar"': [...PACOTE, ...ABRIR_PACOTE, (pagina) => pagina.hover('.mn-add')],
  'foco em "carregar"': [...PACOTE, ...ABRIR_PACOTE, (pagina) => pagina.focus('.mn-add')],
  'ponteiro em excluir pacote': [...GERENCIAR, (pagina) => pagina.hover('.mn-ic')],
  'foco em excluir pacote': [...GERENCIAR, (pagina) => pagina.focus('.mn-ic')],
  'árvore': ['[data-modo-set="arvore"]', esperar('.px-ar')]
};

// [scene, element (pseudo-element after "::"), computed values, the look it stands for]
const LINHAS = [
  ['pastas', 'body', { backgroundColor: 'bg', color: 'fg', fontSize: '13.5px', fontFamily: 'sans' }, 'page'],
  ['pastas', '.px-it', { backgroundColor: 'fundo2', borda: '1px solid transparente', padding: '4px 5px', borderRadius: '6px' }, 'item row'],
  ['pastas', '.px-bl', { backgroundColor: 'sup', borda: '1px solid linha' }, 'folder block'],
  ['formulário', '.mn-caixa', { backgroundColor: 'sup2', borda: '1px solid verde2', borderRadius: '10px', boxShadow: 'brilho2', color: 'fg', padding: '10px 12px 12px' }, 'dialog box'],
  ['formulário', '.mn-form', { rowGap: '9px' }, 'form'],
  ['formulário', '.mn-rotulo > span', { color: 'fraco', fontSize: '11.5px', fontFamily: 'ui', textTransform: 'uppercase', letterSpacing: '1.5px' }, 'label text'],
  ['formulário', '.mn-rotulo input', { color: 'fg', backgroundColor: 'sup', borda: '1px solid linha', borderRadius: '6px', fontFamily: 'sans', fontSize: '13px', fontWeight: '400', padding: '6px 8px', outlineStyle: 'none' }, 'form field'],
  ['formulário', '.mn-rotulo select', { color: 'fg', backgroundColor: 'sup', borda: '1px solid linha', fontFamily: 'sans', fontSize: '13px', paddingTop: '6px', paddingLeft: '8px', appearance: 'none' }, 'form list (own arrow on the right)'],
  ['formulário', '.mn-erro', { color: 'pdf', fontSize: '12px', minHeight: '22.62px', margin: '0px' }, 'empty error line, 1.3 lines'],
  ['formulário', '.mn-bt-cheio', { color: 'bg', backgroundColor: 'verde', fontWeight: '700', fontSize: '12px', fontFamily: 'ui', textTransform: 'none' }, 'filled button'],
  ['formulário', '.mn-botoes .mn-bt:not(.mn-bt-cheio)', { color: 'fg', backgroundColor: 'sup', fontWeight: '400', padding: '5px 10px', borda: '1px solid linha' }, 'plain button'],
  ['campo focado', '#mn-modal input:focus', { corBorda: 'verde2', boxShadow: 'anel', outlineStyle: 'none' }, 'focused form field'],
  ['nova nota', '.mn-rotulo textarea', { backgroundColor: 'sup', fontFamily: 'sans', fontSize: '13px', padding: '6px 8px', minHeight: '110px', resize: 'vertical' }, 'text area'],
  ['nota editada', '.mn-caixa.larga textarea', { fontSize: '12px', lineHeight: '17.4px', minHeight: '160px', resize: 'none' }, 'text area of the wide box'],
  ['pergunta', '.mn-pergunta', { fontSize: '13px', margin: '0px 0px 12px', color: 'pdf' }, 'question (danger box)'],
  ['pergunta', '.mn-bt-perigo', { color: 'bg', backgroundColor: 'pdf', fontWeight: '700' }, 'danger button'],
  ['arquivo', '.mn-escondido', { position: 'fixed', left: '-9999px', width: '1px', height: '1px', opacity: '0' }, 'file chooser'],
  ['sair', '#sair-caixa', { position: 'fixed', padding: '10px', backgroundColor: { matrix: 'rgba(0, 0, 0, 0.55)', claro: 'rgba(20, 30, 25, 0.35)' } }, 'sign-out overlay'],
  ['sair', '#sair-caixa .mn-caixa', { backgroundColor: 'sup2', borda: '1px solid pdf', borderRadius: '10px', boxShadow: 'brilho2', padding: '10px 12px 12px' }, 'sign-out box'],
  ['sair', '#sair-titulo', { color: 'pdf', fontWeight: '600', fontSize: '13px', fontFamily: 'sans' }, 'sign-out title'],
  ['sair', '#sair-titulo::before', { content: '"> "', color: 'verde2' }, 'sign-out title mark'],
  ['sair', '#sair-texto', { margin: '0px 0px 12px', fontSize: '13px', color: 'pdf' }, 'sign-out question'],
  ['sair', '#sair-nao', { padding: '5px 10px', fontSize: '12px', fontFamily: 'ui', fontWeight: '400' }, 'sign-out cancel'],
  ['sair', '#sair-sim', { padding: '5px 10px', color: 'bg', backgroundColor: 'pdf', fontWeight: '700' }, 'sign-out button'],
  ['pacote aberto', '.mn-add', { color: 'fg', backgroundColor: 'sup', borda: '1px solid linha', borderRadius: '6px', padding: '6px', columnGap: '6px', fontSize: '12px', fontWeight: '700' }, 'load button'],
  ['pacote aberto', '.mn-ic', { width: '24px', height: '24px', padding: '0px', color: 'pdf', backgroundColor: 'sup', borda: '1px solid rgba(255, 75, 75, 0.5)', borderRadius: '6px' }, 'bundle delete button'],
  ['pacote aberto', '.mn-ic .ic', { width: '14px', height: '14px' }, 'its icon'],
  ['pacote aberto', '.mn-ver-pacote .mn-bt-cheio', { fontWeight: '700' }, 'filled button of the bundle viewer'],
  ['ponteiro em "carregar"', '.mn-add', { color: 'preto', backgroundColor: 'verde', outlineStyle: 'none' }, 'load button hovered'],
  ['foco em "carregar"', '.mn-add', { color: 'preto', backgroundColor: 'verde', outlineStyle: 'none' }, 'load button focused'],
  ['ponteiro em excluir pacote', '.mn-ic', { color: 'preto', backgroundColor: 'pdf' }, 'bundle delete hovered'],
  ['foco em excluir pacote', '.mn-ic', { color: 'preto', backgroundColor: 'pdf' }, 'bundle delete focused'],
  ['árvore', '.px-ar-p .px-nm', { fontFamily: 'mono', fontSize: '12px', lineHeight: '14.4px', fontWeight: '600' }, 'folder name in the tree'],
  ['árvore', '.px-ar-i .px-nm', { fontFamily: 'mono', fontSize: '12px', lineHeight: '14.4px', fontWeight: '400', color: 'fg' }, 'item name in the tree']
];

describe('aparência calculada na janela', () => {
  for (const visual of ['matrix', 'claro']) {
    test('cada linha da tabela, nas cores ' + visual, async () => {
      const diferencas = [];
      for (const [nome, acoes] of Object.entries(CENAS)) {
        const linhas = LINHAS.filter((l) => l[0] === nome);
        await comPagina(conectado({ guardado: { 'korvane.visual': visual } }), async ({ pagina }) => {
          await cena(pagina, ...acoes);
          for (const [, alvo, estilo, papel] of linhas) {
            const esperado = longas(Object.fromEntries(Object.entries(estilo).map(([k, v]) =>
              [k, typeof v === 'object' ? v[visual] : v])));
            for (const k of Object.keys(esperado)) esperado[k] = computado(esperado[k], visual, k);
            const [seletor, pseudo] = alvo.split(/(?=::)/);
            const visto = await pagina.evaluate(([s, ps, props]) => {
              const e = document.querySelector(s);
              if (!e) return null;
              const c = getComputedStyle(e, ps || null);
              return Object.fromEntries(props.map((k) => [k, c[k]]));
            }, [seletor, pseudo, Object.keys(esperado)]);
            if (!visto) { diferencas.push(`${nome} / ${alvo} (${papel}): não está na página`); continue; }
            for (const [k, v] of Object.entries(esperado)) {
              if (visto[k] !== v) diferencas.push(`${nome} / ${alvo} (${papel}): ${k} ${visto[k]}, esperado ${v}`);
            }
          }
        });
      }
      assert.deepEqual(diferencas, []);
    });
  }
});

describe('marca do teclado', () => {
  test('as setas mostram o foco numa linha da árvore; um clique tira a marca, a próxima tecla a põe de volta', () =>
    comPagina(conectado({ guardado: { 'korvane.modo_pastas': 'arvore' } }), async ({ pagina }) => {
      await esperarVista(pagina);
      const visto = () => pagina.evaluate(() => {
        const c = getComputedStyle(document.activeElement);
        return {
          marca: document.documentElement.classList.contains('teclado'),
          chave: document.activeElement.getAttribute('data-chave'),
          borda: c.borderTopColor,
          fundo: c.backgroundColor
        };
      });
      const verde2 = computado('verde2', 'matrix'), sup2 = computado('sup2', 'matrix');
      await pagina.focus('#pedido');
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.press('ArrowDown');
      assert.deepEqual(await visto(), { marca: true, chave: 'pa:2', borda: verde2, fundo: sup2 });
      // A click on a folder row (it folds) focuses that row without the keyboard's look.
      await pagina.click('.px-ar[data-chave="pa:5"] .px-nm');
      await pagina.mouse.move(0, 0);
      assert.deepEqual(await visto(), { marca: false, chave: 'pa:5', borda: computado('transparente'), fundo: computado('transparente') });
      // A modifier alone is no key press; the arrow is.
      await pagina.keyboard.press('Shift');
      assert.equal((await visto()).marca, false);
      await pagina.keyboard.press('ArrowDown');
      assert.deepEqual(await visto(), { marca: true, chave: 'pa:8', borda: verde2, fundo: sup2 });
    }));

  test('toda regra do foco pelo teclado vale também para o foco sob a marca', () =>
    comPagina(conectado(), async ({ pagina }) => {
      await esperarVista(pagina);
      const sem = await pagina.evaluate(() => {
        const faltam = [];
        const regras = (lista) => Array.from(lista).flatMap((r) => [r].concat(r.cssRules ? regras(r.cssRules) : []));
        for (const folha of document.styleSheets) {
          for (const regra of regras(folha.cssRules)) {
            if (!regra.selectorText || !regra.selectorText.includes(':focus-visible')) continue;
            const partes = regra.selectorText.split(/,\s*/);
            for (const parte of partes.filter((x) => x.includes(':focus-visible'))) {
              const foco = parte.replace(':focus-visible', ':focus');
              if (!partes.includes(':where(.teclado) ' + foco) && !partes.includes(foco)) faltam.push(parte);
            }
          }
        }
        return faltam;
      });
      assert.deepEqual(sem, []);
    }));
});
