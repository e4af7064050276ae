// Screens, connecting by key and by the site, the current connection line, permission notices,
// changing the key, signing out, the AI badge, events and keyboard, against the real command
// layer and the service double.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';
import { CHAVE, CHAVE_LEITURA, CHAVE_SEM_NOTAS } from '../hospedeiro.mjs';
import {
  TEXTO_CHAVE_INVALIDA, conectarPelaTela, esperarAte, esperarTela, idFocado, prepararAmbiente, telaVisivel
} from './comum.mjs';

const comPagina = prepararAmbiente();
const conectado = { cofre: { 'chave-api': CHAVE }, restaurar: true };

describe('antes da primeira resposta do estado', () => {
  test('só a barra de título aparece, e Esc esconde a janela', () =>
    comPagina({}, async (p) => {
      const { pagina } = p;
      const soltar = p.segurar('estado_app');
      await pagina.reload();
      await pagina.waitForFunction(() => document.readyState === 'complete');
      const visiveis = await pagina.evaluate(() => [...document.querySelectorAll('#app > *')]
        .filter((e) => e.getBoundingClientRect().height > 0).map((e) => e.className || e.id));
      assert.deepEqual(visiveis, ['barra-titulo']);
      // Whether there is an AI is not known yet: no switch and no badge.
      assert.equal(await pagina.isHidden('#modo'), true);
      assert.equal(await pagina.isHidden('#ia'), true);
      await pagina.keyboard.press('Escape');
      soltar();
      await esperarTela(pagina, 'chave');
      assert.deepEqual(p.acoes('janela'), ['esconder']);
    }));
});

describe('tela da chave', () => {
  test('sem conta: só a tela da chave, com o foco no campo e sem a linha da conexão atual', () =>
    comPagina({}, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      assert.equal(await idFocado(pagina), 'chave');
      assert.equal(await pagina.isHidden('#chave-atual'), true);
      assert.equal(await pagina.isHidden('#cancelar-chave'), true);
      assert.equal(await pagina.isHidden('#atualiza'), true);
      // The harness has no global shortcut.
      assert.equal(await pagina.textContent('#dica-atalho'),
        'O atalho Ctrl+Alt+R não funcionou aqui (comum no Wayland). Cadastre o comando ' +
        '"korvane-desktop --toggle" como atalho do seu desktop. No Hyprland: ' +
        'bind = CTRL ALT, R, exec, korvane-desktop --toggle');
    }));

  test('uma chave certa traz a conta do serviço e abre a tela principal em modo manual', () =>
    comPagina({}, async (p) => {
      const { pagina, harness } = p;
      await conectarPelaTela(pagina, '  ' + CHAVE + '  ');
      await esperarTela(pagina, 'principal');
      assert.equal(await pagina.textContent('#apelido'), 'demo');
      assert.equal(await pagina.inputValue('#chave'), '');
      assert.equal(await pagina.textContent('#erro-chave'), '');
      assert.equal(await idFocado(pagina), 'pedido');
      // This edition has no local model: manual mode, no switch, no badge, no AI status line.
      assert.equal(await pagina.isHidden('#modo'), true);
      assert.equal(await pagina.isHidden('#ia'), true);
      assert.equal(await pagina.isHidden('#status'), true);
      assert.equal(await pagina.isHidden('#lista'), true);
      assert.equal(await pagina.textContent('#teclas'), '/ busca · ↑↓ navega · Enter abre · Ctrl+C copia');
      assert.equal(await pagina.getAttribute('#pedido', 'placeholder'), 'buscar…');
      assert.deepEqual(await harness.cofre(), { 'chave-api': CHAVE });
      // The key went to the command as typed; it is never left in the page.
      const conectar = p.chamadas.find((c) => c.comando === 'conectar');
      assert.deepEqual(conectar.args, { chave: '  ' + CHAVE + '  ' });
      assert.equal(await pagina.evaluate((k) => document.body.innerHTML.includes(k), CHAVE), false);
    }));

  for (const caso of [
    { nome: 'chave recusada pelo serviço', chave: 'kvn_errada', texto: TEXTO_CHAVE_INVALIDA },
    { nome: 'chave de outra forma', chave: 'abc123',
      texto: 'A chave começa com kvn_. Copie de novo em Perfil → Chaves de API.' },
    { nome: 'campo vazio', chave: '',
      texto: 'A chave começa com kvn_. Copie de novo em Perfil → Chaves de API.' }
  ]) {
    test(caso.nome + ': a frase da camada de comandos sob o formulário, o campo fica como está', () =>
      comPagina({}, async ({ pagina, harness }) => {
        await conectarPelaTela(pagina, caso.chave);
        await pagina.waitForFunction((t) => document.getElementById('erro-chave').textContent === t, caso.texto);
        assert.equal(await telaVisivel(pagina), 'chave');
        assert.equal(await pagina.inputValue('#chave'), caso.chave);
        assert.deepEqual(await harness.cofre(), {});
      }));
  }

  test('enquanto a chave é testada a linha diz "Testando a chave…", e um segundo Enter não testa de novo', () =>
    comPagina({}, async (p) => {
      const { pagina } = p;
      await esperarTela(pagina, 'chave');
      const soltar = p.segurar('conectar');
      await pagina.fill('#chave', 'kvn_errada');
      await pagina.press('#chave', 'Enter');
      await pagina.press('#chave', 'Enter');
      assert.equal(await pagina.textContent('#erro-chave'), 'Testando a chave…');
      soltar();
      await pagina.waitForFunction((t) => document.getElementById('erro-chave').textContent === t, TEXTO_CHAVE_INVALIDA);
      assert.equal(p.chamadas.filter((c) => c.comando === 'conectar').length, 1);
    }));

  test('sessão guardada: a tela principal vem direto, sem passar pela chave', () =>
    comPagina(conectado, async (p) => {
      await esperarTela(p.pagina, 'principal');
      assert.equal(await p.pagina.textContent('#apelido'), 'demo');
      // Events arrive through the same interface.
      await p.emitir('trocar-chave');
      await esperarTela(p.pagina, 'chave');
    }));

  test('sem a interface do programa a página não quebra: só a barra de título', () =>
    comPagina({ nomeGlobal: '__outra__' }, async ({ pagina }) => {
      await pagina.waitForFunction(() => document.readyState === 'complete');
      assert.equal(await telaVisivel(pagina), 'nenhuma');
    }));

  // Nobody plays the browser here: the sign-in's wait, cut to 300 ms, ends with its failure.
  test('entrar pelo site: a falha da camada de comandos aparece sob o botão e o botão volta', () =>
    comPagina({ argumentos: ['--espera-entrada', '300'] }, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      await pagina.click('#entrar-site');
      await pagina.waitForFunction(() => document.getElementById('erro-site').textContent !== '');
      assert.equal(await pagina.isEnabled('#entrar-site'), true);
      assert.equal(await pagina.isHidden('#entrando'), true);
      assert.equal(await telaVisivel(pagina), 'chave');
    }));
});

describe('linha da conexão atual', () => {
  test('cada tipo de acesso é dito do seu jeito', () =>
    comPagina({}, async ({ pagina }) => {
      await esperarTela(pagina, 'chave');
      const casos = [
        [{ conectado: false }, ''],
        [{ conectado: true, apelido: 'ana', nome_chave: 'notebook' }, 'Chave atual: "notebook" (ana).'],
        [{ conectado: true, apelido: 'ana', nome_chave: 'oauth:Korvane Desktop' }, 'Conectado pelo site como ana.'],
        [{ conectado: true, apelido: 'ana', nome_chave: null }, 'Conectado como ana.']
      ];
      for (const [estado, esperado] of casos) {
        const texto = await pagina.evaluate((e) => {
          const linha = document.createElement('p');
          linha.append(...textoChaveAtual(e));
          return linha.textContent;
        }, estado);
        assert.equal(texto, esperado, JSON.stringify(estado));
      }
    }));
});

describe('avisos de permissão', () => {
  for (const caso of [
    { chave: CHAVE_LEITURA, texto: 'Esta chave só pode ver. Para guardar e organizar, crie uma com ' +
      '"Adicionar e organizar favoritos e pastas".' },
    { chave: CHAVE_SEM_NOTAS, texto: 'Esta chave não vê notas. Para usar notas, troque por uma com ' +
      '"Ver notas" e "Criar e editar notas".' },
    { chave: CHAVE, texto: '' }
  ]) {
    test('chave ' + caso.chave + ': um aviso só, o que cabe', () =>
      comPagina({ cofre: { 'chave-api': caso.chave }, restaurar: true }, async ({ pagina }) => {
        await esperarTela(pagina, 'principal');
        await pagina.waitForFunction(() => document.getElementById('apelido').textContent === 'demo');
        assert.equal(await pagina.textContent('#status'), caso.texto);
      }));
  }
});

describe('trocar a chave', () => {
  test('pelo rodapé: a tela da chave nomeia o acesso atual; Cancelar volta sem mexer na conta', () =>
    comPagina(conectado, async ({ pagina, harness }) => {
      await esperarTela(pagina, 'principal');
      await pagina.click('#trocar-chave');
      await esperarTela(pagina, 'chave');
      assert.equal(await pagina.textContent('#chave-atual'), 'Chave atual: "chave local" (demo).');
      assert.equal(await pagina.isVisible('#cancelar-chave'), true);
      assert.equal(await idFocado(pagina), 'chave');
      await pagina.click('#cancelar-chave');
      await esperarTela(pagina, 'principal');
      assert.deepEqual(await harness.cofre(), { 'chave-api': CHAVE });
    }));

  test('pela bandeja (evento "trocar-chave"); Esc volta à tela principal sem esconder a janela', () =>
    comPagina(conectado, async (p) => {
      await esperarTela(p.pagina, 'principal');
      await p.emitir('trocar-chave');
      await esperarTela(p.pagina, 'chave');
      await p.pagina.keyboard.press('Escape');
      await esperarTela(p.pagina, 'principal');
      await p.harness.chamar('estado_app');
      assert.deepEqual(p.acoes('janela'), []);
    }));

  test('uma chave recusada deixa o acesso atual; a nova aceita o troca', () =>
    comPagina(conectado, async ({ pagina, harness }) => {
      await esperarTela(pagina, 'principal');
      await pagina.click('#trocar-chave');
      await conectarPelaTela(pagina, 'kvn_errada');
      await pagina.waitForFunction((t) => document.getElementById('erro-chave').textContent === t, TEXTO_CHAVE_INVALIDA);
      assert.equal((await harness.chamar('estado_app')).ok.conectado, true);
      await pagina.fill('#chave', CHAVE_LEITURA);
      await pagina.press('#chave', 'Enter');
      await esperarTela(pagina, 'principal');
      assert.deepEqual(await harness.cofre(), { 'chave-api': CHAVE_LEITURA });
      // The new account's state is what shows.
      await pagina.waitForFunction(() => document.getElementById('status').textContent.startsWith('Esta chave só pode ver.'));
    }));
});

describe('sair da conta', () => {
  test('a pergunta nomeia a conta e começa em Cancelar; Esc, Cancelar e o fundo fecham sem sair', () =>
    comPagina(conectado, async ({ pagina, harness }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => document.getElementById('apelido').textContent === 'demo');
      const fechar = [
        () => pagina.keyboard.press('Escape'),
        () => pagina.click('#sair-nao'),
        () => pagina.mouse.click(3, 3)
      ];
      for (const acao of fechar) {
        await pagina.click('#sair');
        assert.equal(await pagina.isVisible('#sair-caixa'), true);
        assert.equal(await pagina.textContent('#sair-texto'),
          'Sair da conta demo?\nA chave sai deste computador. Para entrar de novo, ou com outra conta, ' +
          'é só colar uma chave de API.');
        assert.equal(await idFocado(pagina), 'sair-nao');
        await acao();
        assert.equal(await pagina.isHidden('#sair-caixa'), true);
        assert.equal(await idFocado(pagina), 'pedido');
      }
      assert.deepEqual(await harness.cofre(), { 'chave-api': CHAVE });
    }));

  test('Sair apaga o acesso do cofre e volta à tela da chave', () =>
    comPagina(conectado, async ({ pagina, harness }) => {
      await esperarTela(pagina, 'principal');
      await pagina.click('#sair');
      await pagina.click('#sair-sim');
      await esperarTela(pagina, 'chave');
      assert.equal(await pagina.textContent('#apelido'), '');
      assert.equal(await pagina.isHidden('#chave-atual'), true);
      assert.equal(await pagina.isHidden('#cancelar-chave'), true);
      assert.equal(await idFocado(pagina), 'chave');
      assert.deepEqual(await harness.cofre(), {});
      assert.equal((await harness.chamar('estado_app')).ok.conectado, false);
    }));

  test('em inglês a pergunta vem em inglês', () =>
    comPagina({ ...conectado, guardado: { 'korvane.idioma': 'en' } }, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => document.getElementById('apelido').textContent === 'demo');
      await pagina.click('#sair');
      assert.equal(await pagina.textContent('#sair-texto'),
        'Log out of demo?\nThe key is removed from this computer. To log in again, or with another account, ' +
        'just paste an API key.');
      assert.equal(await pagina.textContent('#sair-sim'), 'Log out');
    }));
});

describe('eventos do lado nativo', () => {
  test('"estado-mudou" relê o estado: uma conexão feita por fora aparece', () =>
    comPagina({}, async (p) => {
      await esperarTela(p.pagina, 'chave');
      assert.ok((await p.harness.chamar('conectar', { chave: CHAVE })).ok);
      await p.emitir('estado-mudou');
      await esperarTela(p.pagina, 'principal');
    }));

  test('"janela-aberta" põe o foco no campo com o texto selecionado; na tela da chave não muda nada', () =>
    comPagina({}, async (p) => {
      const { pagina } = p;
      await esperarTela(pagina, 'chave');
      await pagina.fill('#chave', 'kvn_');
      await p.emitir('janela-aberta');
      assert.equal(await idFocado(pagina), 'chave');
      await p.harness.chamar('conectar', { chave: CHAVE });
      await p.emitir('estado-mudou');
      await esperarTela(pagina, 'principal');
      await pagina.fill('#pedido', 'google');
      await pagina.click('#apelido');
      await p.emitir('janela-aberta');
      assert.equal(await idFocado(pagina), 'pedido');
      assert.deepEqual(await pagina.evaluate(() => {
        const c = document.getElementById('pedido');
        return [c.selectionStart, c.selectionEnd];
      }), [0, 6]);
    }));

  test('"ia-status": o selo mostra o estado e o erro', () =>
    comPagina({}, async (p) => {
      await esperarTela(p.pagina, 'chave');
      const casos = [
        [{ status: 'carregando', erro: null }, 'IA…', 'Carregando a IA local…'],
        [{ status: 'pronta', erro: null }, 'IA ✓', 'IA local pronta (roda no seu computador)'],
        [{ status: 'erro', erro: 'sem modelo' }, 'IA ✗', 'A IA local não iniciou: sem modelo'],
        [{ status: 'desligada', erro: null }, 'IA', 'IA local desligada (liga quando você pede algo)'],
        [{ status: 'outra', erro: '' }, 'IA', 'IA local']
      ];
      for (const [dados, texto, titulo] of casos) {
        await p.emitir('ia-status', dados);
        assert.equal(await p.pagina.textContent('#ia'), texto, dados.status);
        assert.equal(await p.pagina.getAttribute('#ia', 'title'), titulo, dados.status);
        assert.equal(await p.pagina.getAttribute('#ia', 'data-status'), dados.status);
      }
    }));
});

describe('teclado e botões da barra', () => {
  test('Esc na tela da chave esconde a janela', () =>
    comPagina({}, async (p) => {
      await esperarTela(p.pagina, 'chave');
      await p.pagina.keyboard.press('Escape');
      await esperarAte(() => p.acoes('janela').length > 0);
      assert.deepEqual(p.acoes('janela'), ['esconder']);
    }));

  test('o × da barra esconde a janela', () =>
    comPagina(conectado, async (p) => {
      await esperarTela(p.pagina, 'principal');
      await p.pagina.click('#fechar');
      await esperarAte(() => p.acoes('janela').length > 0);
      assert.deepEqual(p.acoes('janela'), ['esconder']);
    }));

  test('sem IA, Tab no campo não troca de modo nem tira o foco', () =>
    comPagina({ ...conectado, guardado: { 'korvane.modo': 'ia' } }, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => document.activeElement.id === 'pedido');
      await pagina.keyboard.press('Tab');
      assert.equal(await idFocado(pagina), 'pedido');
      assert.equal(await pagina.getAttribute('#modo', 'data-modo'), 'manual');
      assert.equal(await pagina.isHidden('#modo'), true);
      // The stored choice is not overwritten by the edition's manual mode.
      assert.equal(await pagina.evaluate(() => localStorage.getItem('korvane.modo')), 'ia');
    }));

  test('com a pergunta de sair aberta, Enter aperta o botão focado (Cancelar)', () =>
    comPagina(conectado, async ({ pagina, harness }) => {
      await esperarTela(pagina, 'principal');
      await pagina.click('#sair');
      await pagina.keyboard.press('Enter');
      assert.equal(await pagina.isHidden('#sair-caixa'), true);
      assert.deepEqual(await harness.cofre(), { 'chave-api': CHAVE });
    }));

  test('clicar numa aba do cabeçalho não tira o foco do campo', () =>
    comPagina(conectado, async ({ pagina }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForFunction(() => document.activeElement.id === 'pedido');
      await pagina.click('[data-aba="pacotes"]');
      assert.equal(await idFocado(pagina), 'pedido');
      await pagina.click('[data-idioma="en"]');
      assert.equal(await idFocado(pagina), 'pedido');
    }));
});
