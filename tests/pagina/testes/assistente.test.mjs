// The assistant's view: the edition without a model, requests, every kind of reply, choices by
// click and key, the confirmation in its plain, danger and strong forms, the note view and the
// folder list, with screenshots. The state command is answered by the test so the page believes
// a model is ready; list phrases go through the real rules and commands against the demo
// account; replies that only a model makes are answered by the test in place of `pedir`; the
// last group runs the real command layer against a stand-in model server.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { describe, test } from 'node:test';
import { CHAVE, RAIZ } from '../hospedeiro.mjs';
import { esperarAte, esperarTela, prepararAmbiente } from './comum.mjs';

const comPagina = prepararAmbiente();
const BUILD = process.env.KORVANE_BUILD || path.join(RAIZ, 'build');
const CAPTURAS = path.join(BUILD, 'capturas');

const ESTADO_COM_IA = {
  conectado: true, apelido: 'demo', nome_chave: 'teste', ia: 'pronta', erro_ia: null,
  atalho_ok: true, tem_ia: true, pode_escrever: true, pode_notas: true
};

// A connected page whose state says the model is there (and `ia` as given).
const comIa = (respostas = {}, ia = 'pronta') => ({
  cofre: { 'chave-api': CHAVE },
  restaurar: true,
  respostas: { estado_app: () => ({ ok: { ...ESTADO_COM_IA, ia } }), ...respostas }
});

const pelaIa = (saida, ms = 1234) => () => ({ ok: { saida, caminho: 'ia', ms } });

async function prontaIa(pagina) {
  await esperarTela(pagina, 'principal');
  await pagina.waitForFunction(() => !document.getElementById('modo').hidden &&
    !document.getElementById('lista').hidden);
}

async function pedir(pagina, texto) {
  await pagina.fill('#pedido', texto);
  await pagina.press('#pedido', 'Enter');
}

const status = (pagina) => pagina.$eval('#status', (e) => ({ texto: e.textContent, classe: e.className }));
const linhas = (pagina) => pagina.$$eval('#lista li', (ls) => ls.map((l) => ({
  titulo: l.querySelector('.titulo').textContent,
  detalhe: l.querySelector('.detalhe').textContent,
  classe: l.className,
  sel: l.getAttribute('aria-selected') === 'true'
})));
const chamadasDe = (p, comando) => p.chamadas.filter((c) => c.comando === comando);

async function esperarStatus(pagina, fn, ms = 5000) {
  const fim = Date.now() + ms;
  for (;;) {
    const texto = await pagina.$eval('#status', (e) => e.textContent);
    if (fn(texto)) return;
    if (Date.now() > fim) throw new Error('a linha de estado ficou em: ' + JSON.stringify(texto));
    await new Promise((r) => setTimeout(r, 20));
  }
}

async function capturar(pagina, nome) {
  fs.mkdirSync(CAPTURAS, { recursive: true });
  await pagina.screenshot({ path: path.join(CAPTURAS, 'assistente-' + nome + '.png') });
}

describe('sem modelo (esta edição)', () => {
  test('o interruptor fica escondido, as teclas do assistente não agem e o pedido não vai ao assistente', async () => {
    await comPagina({ cofre: { 'chave-api': CHAVE }, restaurar: true }, async ({ pagina, chamadas }) => {
      await esperarTela(pagina, 'principal');
      await pagina.waitForSelector('#mn-corpo .px-cab');
      assert.equal(await pagina.$eval('#modo', (e) => e.hidden), true);
      assert.equal(await pagina.$eval('#lista', (e) => e.hidden), true);
      await pedir(pagina, 'meus favoritos');
      await pagina.keyboard.press('Tab');
      await pagina.waitForTimeout(200);
      const nomes = chamadas.map((c) => c.comando);
      for (const c of ['pedir', 'precisa_ia', 'escolher']) assert.ok(!nomes.includes(c), c + ' não deveria ser chamado');
      assert.equal(await pagina.$eval('#modo', (e) => e.hidden), true);
      await capturar(pagina, 'sem-modelo');
    });
  });

  test('um pedido que precisa do modelo recebe o texto de sem IA', async () => {
    await comPagina(comIa(), async ({ pagina }) => {
      await prontaIa(pagina);
      await pedir(pagina, 'guarda esse site na pasta Dev por favor');
      await pagina.waitForFunction(() => document.getElementById('status').className.includes('erro'));
      const s = await status(pagina);
      assert.equal(s.texto, 'Esta versão do Korvane não tem IA. Use o modo manual, ou instale a versão com IA.');
      assert.equal(s.classe, 'status erro');
      assert.equal(await pagina.$$eval('#lista li', (l) => l.length), 0);
    });
  });
});

describe('pedidos e respostas', () => {
  test('uma frase de lista resolvida pelas regras: sem espera, sem tempo, favoritos desenhados e abertos', async () => {
    await comPagina(comIa(), async (p) => {
      const { pagina } = p;
      await prontaIa(pagina);
      await pedir(pagina, '   ');
      await pagina.waitForTimeout(100);
      assert.equal(chamadasDe(p, 'pedir').length, 0, 'só espaços não envia');

      await pedir(pagina, 'meus favoritos');
      await pagina.waitForSelector('#lista li');
      const s = await status(pagina);
      assert.doesNotMatch(s.texto, /IA,/);
      assert.equal(s.classe, 'status');
      const ls = await linhas(pagina);
      assert.ok(ls.length >= 2);
      assert.ok(ls[0].sel && !ls[1].sel);
      assert.ok(ls.every((l) => l.detalhe !== '' && !l.detalhe.startsWith('www.')));
      await capturar(pagina, 'favoritos');

      // Arrows move the selection within bounds; Enter with the same text acts on the row.
      await pagina.keyboard.press('ArrowUp');
      await pagina.keyboard.press('ArrowDown');
      assert.equal((await linhas(pagina)).findIndex((l) => l.sel), 1);
      await pagina.keyboard.press('Control+c');
      await esperarStatus(pagina, (s) => s.startsWith('Link copiado: '));
      const url = chamadasDe(p, 'copiar')[0].args.texto;
      assert.match(url, /^https?:\/\//);
      // With part of the request selected, Ctrl+C is the field's own copy.
      await pagina.focus('#pedido');
      await pagina.$eval('#pedido', (e) => e.setSelectionRange(0, 3));
      await pagina.keyboard.press('Control+c');
      assert.equal(chamadasDe(p, 'copiar').length, 1);

      // Enter opens the row and then hides the window; wait for the hide (it follows the open's
      // answer, later on a loaded machine) before looking at what was asked.
      await pagina.keyboard.press('Enter');
      await esperarAte(() => chamadasDe(p, 'esconder').length > 0);
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(chamadasDe(p, 'pedir').length, 1, 'o mesmo texto não pede de novo');
      assert.deepEqual(chamadasDe(p, 'abrir').map((c) => c.args.url), [url]);
      assert.equal(chamadasDe(p, 'esconder').length, 1);
    });
  });

  test('cada tipo de resposta do modelo com a linha de estado, o tempo e as linhas', async () => {
    const casos = [
      {
        saida: { tipo: 'favoritos', titulo: '2 achados', itens: [
          { titulo: 'Sem pasta', url: 'https://www.exemplo.com/a', pasta: null },
          { titulo: 'Com pasta', url: 'não é endereço', pasta: { id: 3, nome: 'Dev' } }] },
        status: '2 achados  (IA, 1.2 s)',
        linhas: [['Sem pasta', 'exemplo.com'], ['Com pasta', 'não é endereço  ·  Dev']]
      },
      {
        saida: { tipo: 'escolher', pergunta: 'Qual deles?', itens: [{ titulo: 'Um', url: 'https://um.example/' }] },
        status: 'Qual deles? · Enter escolhe  (IA, 1.2 s)',
        linhas: [['Um', 'um.example']]
      },
      {
        saida: { tipo: 'notas', titulo: 'Nenhuma nota', itens: [] },
        status: 'Nenhuma nota  (IA, 1.2 s)',
        linhas: []
      },
      {
        saida: { tipo: 'notas', titulo: '1 nota', itens: [{ id: 'n1', titulo: 'Vazia', trecho: '' }] },
        status: '1 nota · Enter abre  (IA, 1.2 s)',
        linhas: [['Vazia', '(vazia)']]
      },
      {
        saida: { tipo: 'escolher_nota', pergunta: 'Qual nota?', itens: [{ id: 'n2', titulo: 'Compras', trecho: 'pão' }] },
        status: 'Qual nota? · Enter escolhe  (IA, 1.2 s)',
        linhas: [['Compras', 'pão']]
      },
      { saida: { tipo: 'mensagem', texto: 'Pronto.' }, status: 'Pronto.  (IA, 1.2 s)', linhas: [] },
      { saida: { tipo: 'erro', texto: '<b>estranho</b>' }, status: '<b>estranho</b>  (IA, 1.2 s)', linhas: [] }
    ];
    for (const caso of casos) {
      await comPagina(comIa({ pedir: pelaIa(caso.saida), precisa_ia: () => ({ ok: true }) }), async ({ pagina }) => {
        await prontaIa(pagina);
        await pedir(pagina, 'algo que o modelo entende');
        await esperarStatus(pagina, (s) => s.includes('(IA,'));
        assert.equal((await status(pagina)).texto, caso.status, caso.saida.tipo);
        assert.deepEqual((await linhas(pagina)).map((l) => [l.titulo, l.detalhe]), caso.linhas, caso.saida.tipo);
        assert.equal(await pagina.$$eval('#lista b', (b) => b.length), 0);
      });
    }
  });

  test('o texto de espera: "pensando" com a IA pronta, o de carregar antes disso; uma falha vai para a linha de estado', async () => {
    for (const [ia, espera] of [['pronta', 'pensando'], ['desligada', 'carregando a IA local (só na primeira vez, uns 20 s)']]) {
      await comPagina(comIa({ precisa_ia: () => ({ ok: true }), pedir: () => ({ erro: 'A IA local não respondeu.' }) }, ia), async (p) => {
        const { pagina } = p;
        await prontaIa(pagina);
        const soltar = p.segurar('pedir');
        await pedir(pagina, 'qual é aquele site');
        await esperarStatus(pagina, (s) => s !== '');
        assert.deepEqual(await status(pagina), { texto: espera, classe: 'status pensando' });
        // While busy, Enter on the field with the same text and Tab do nothing.
        await pagina.keyboard.press('Enter');
        await pagina.keyboard.press('Tab');
        assert.equal(await pagina.$eval('#modo', (e) => e.getAttribute('data-modo')), 'ia');
        soltar();
        await esperarStatus(pagina, (s) => s === 'A IA local não respondeu.');
        assert.equal((await status(pagina)).classe, 'status erro');
        assert.equal(chamadasDe(p, 'pedir').length, 1);
      });
    }
  });
});

describe('escolhas', () => {
  const ESCOLHA = { tipo: 'escolher', pergunta: 'Qual?', itens: [
    { titulo: 'A', url: 'https://a.example/' }, { titulo: 'B', url: 'https://b.example/' }] };

  test('pela tecla e pelo clique, uma de cada vez; Esc cancela', async () => {
    await comPagina(comIa({ pedir: pelaIa(ESCOLHA), escolher: ({ indice }) => ({ ok: { saida: { tipo: 'mensagem', texto: 'Escolhido ' + indice + '.' }, caminho: 'direto', ms: 3 } }) }), async (p) => {
      const { pagina } = p;
      await prontaIa(pagina);
      await pedir(pagina, 'abre aquele');
      await pagina.waitForSelector('#lista li');
      await capturar(pagina, 'escolher');
      await pagina.keyboard.press('ArrowDown');
      await pagina.keyboard.press('Enter');
      await esperarStatus(pagina, (s) => s === 'Escolhido 1.');
      assert.equal(await pagina.$$eval('#lista li', (l) => l.length), 0);

      // Clicks while the first choice is still in flight send nothing more.
      await pedir(pagina, 'abre aquele outro');
      await pagina.waitForSelector('#lista li');
      const soltar = p.segurar('escolher');
      await pagina.click('#lista li:nth-child(1)');
      await pagina.click('#lista li:nth-child(2)');
      soltar();
      await esperarStatus(pagina, (s) => s === 'Escolhido 0.');
      assert.deepEqual(chamadasDe(p, 'escolher').map((c) => c.args), [{ indice: 1 }, { indice: 0 }]);

      await pedir(pagina, 'abre mais um');
      await pagina.waitForSelector('#lista li');
      await pagina.keyboard.press('Escape');
      await esperarStatus(pagina, (s) => s === 'Cancelado.');
      assert.equal(chamadasDe(p, 'cancelar').length, 1);
      assert.equal(chamadasDe(p, 'esconder').length, 0);
      assert.equal(await pagina.$$eval('#lista li', (l) => l.length), 0);
    });
  });
});

describe('confirmação', () => {
  const casos = [
    { nome: 'simples', saida: { tipo: 'confirmar', pergunta: 'Guardar em Dev?', perigo: false, forte: false }, enters: 1, dica: 'Enter Sim · Esc Não' },
    { nome: 'perigo', saida: { tipo: 'confirmar', pergunta: 'Excluir "x"?', perigo: true, forte: false }, enters: 1, dica: 'Enter Sim · Esc Não' },
    { nome: 'forte', saida: { tipo: 'confirmar', pergunta: 'Excluir a pasta e 30 links?', perigo: true, forte: true }, enters: 2, dica: 'Enter duas vezes para excluir · Esc Não' }
  ];
  for (const caso of casos) {
    test('confirmação ' + caso.nome + ': a caixa, as teclas engolidas, Sim e Não', async () => {
      await comPagina(comIa({ pedir: pelaIa(caso.saida), confirmar: () => ({ ok: 'Feito.' }), cancelar: () => ({ ok: null }) }), async (p) => {
        const { pagina } = p;
        await prontaIa(pagina);
        await pedir(pagina, 'faz isso');
        await pagina.waitForSelector('#confirmacao:not([hidden])');
        assert.equal(await pagina.$eval('#pergunta', (e) => e.textContent), caso.saida.pergunta);
        assert.equal(await pagina.$eval('#teclas-confirmar', (e) => e.textContent), caso.dica);
        assert.equal(await pagina.$eval('#confirmacao', (e) => e.classList.contains('perigo')), caso.saida.perigo);
        assert.equal((await status(pagina)).texto, '(IA, 1.2 s)');
        await capturar(pagina, 'confirmar-' + caso.nome);

        // Nothing else answers: typing, Tab and arrows do nothing.
        await pagina.keyboard.type('xy');
        await pagina.keyboard.press('Tab');
        await pagina.keyboard.press('ArrowDown');
        assert.equal(await pagina.$eval('#pedido', (e) => e.value), 'faz isso');
        assert.equal(await pagina.$eval('#modo', (e) => e.getAttribute('data-modo')), 'ia');

        if (caso.enters === 2) {
          await pagina.keyboard.press('Enter');
          assert.equal(await pagina.$eval('#teclas-confirmar', (e) => e.textContent), 'Tem certeza? Enter de novo exclui · Esc Não');
          assert.equal(chamadasDe(p, 'confirmar').length, 0);
          // Escape after the first Enter refuses.
          await pagina.keyboard.press('Escape');
          await esperarStatus(pagina, (s) => s === 'Cancelado.');
          assert.equal(chamadasDe(p, 'cancelar').length, 1);
          assert.equal(await pagina.$eval('#confirmacao', (e) => e.hidden), true);
          await pedir(pagina, 'faz isso de novo');
          await pagina.waitForSelector('#confirmacao:not([hidden])');
          await pagina.keyboard.press('Enter');
        } else {
          await pagina.keyboard.press('Escape');
          await esperarStatus(pagina, (s) => s === 'Cancelado.');
          assert.equal(chamadasDe(p, 'cancelar').length, 1);
          await pedir(pagina, 'faz isso de novo');
          await pagina.waitForSelector('#confirmacao:not([hidden])');
        }
        const soltar = p.segurar('confirmar');
        await pagina.keyboard.press('Enter');
        await esperarStatus(pagina, (s) => s === 'salvando');
        assert.equal((await status(pagina)).classe, 'status pensando');
        await pagina.keyboard.press('Enter');
        soltar();
        await esperarStatus(pagina, (s) => s === 'Feito.');
        assert.equal(chamadasDe(p, 'confirmar').length, 1, 'Enter durante "salvando" não confirma de novo');
        assert.equal(await pagina.$eval('#pedido', (e) => e.value), '');
      });
    });
  }

  test('uma confirmação que falha deixa o pedido no campo', async () => {
    await comPagina(comIa({ pedir: pelaIa(casos[0].saida), confirmar: () => ({ erro: 'Sem conexão com o serviço.' }) }), async ({ pagina }) => {
      await prontaIa(pagina);
      await pedir(pagina, 'guarda');
      await pagina.waitForSelector('#confirmacao:not([hidden])');
      await pagina.keyboard.press('Enter');
      await esperarStatus(pagina, (s) => s === 'Sem conexão com o serviço.');
      assert.equal((await status(pagina)).classe, 'status erro');
      assert.equal(await pagina.$eval('#pedido', (e) => e.value), 'guarda');
    });
  });
});

describe('a nota e a lista de pastas', () => {
  test('uma nota aberta da lista de notas, o site, a rolagem e a volta para a lista', async () => {
    await comPagina(comIa(), async (p) => {
      const { pagina } = p;
      await prontaIa(pagina);
      await pedir(pagina, 'minhas notas');
      await pagina.waitForSelector('#lista li');
      const antes = await status(pagina);
      assert.match(antes.texto, / · Enter abre$/);
      const n = (await linhas(pagina)).length;
      await pagina.keyboard.press('ArrowDown');
      const alvo = n > 1 ? 1 : 0;
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#nota:not([hidden])');
      assert.equal(chamadasDe(p, 'abrir_nota').length, 1);
      assert.equal(await pagina.$$eval('#lista li', (l) => l.length), 0);
      assert.notEqual(await pagina.$eval('#nota-titulo', (e) => e.textContent), '');
      await capturar(pagina, 'nota');
      await pagina.keyboard.press('Enter');
      await pagina.waitForTimeout(200);
      const abertos = chamadasDe(p, 'abrir');
      assert.ok(abertos.length <= 1);
      await pagina.keyboard.press('Escape');
      await pagina.waitForSelector('#nota', { state: 'hidden' });
      assert.deepEqual(await status(pagina), antes);
      const depois = await linhas(pagina);
      assert.equal(depois.length, n);
      assert.equal(depois.findIndex((l) => l.sel), alvo);
      assert.equal(chamadasDe(p, 'esconder').length, 0);
    });
  });

  test('uma nota vinda direto do pedido: Markdown, link da nota, setas e Esc que esvazia', async () => {
    const NOTA = { tipo: 'nota', titulo: 'Receita', conteudo: '## Massa\n- [x] farinha\n' + 'linha\n'.repeat(80), link: 'https://site.example/n/1' };
    await comPagina(comIa({ pedir: pelaIa(NOTA) }), async (p) => {
      const { pagina } = p;
      await prontaIa(pagina);
      await pedir(pagina, 'abre a receita');
      await pagina.waitForSelector('#nota:not([hidden])');
      assert.equal(await pagina.$eval('#nota-conteudo h3', (e) => e.textContent), 'Massa');
      assert.equal(await pagina.$eval('#nota-conteudo li.tarefa.feita', (e) => e.textContent), '☑ farinha');
      await pagina.keyboard.press('ArrowDown');
      assert.equal(await pagina.$eval('#nota', (e) => e.scrollTop), 60);
      await pagina.keyboard.press('ArrowUp');
      assert.equal(await pagina.$eval('#nota', (e) => e.scrollTop), 0);
      await pagina.keyboard.press('Enter');
      await pagina.waitForFunction(() => true);
      await new Promise((r) => setTimeout(r, 200));
      assert.deepEqual(chamadasDe(p, 'abrir').map((c) => c.args.url), [NOTA.link]);
      await pagina.keyboard.press('Escape');
      await pagina.waitForSelector('#nota', { state: 'hidden' });
      assert.equal((await status(pagina)).texto, '');
      assert.equal(chamadasDe(p, 'esconder').length, 0);
      // From the idle view Escape hides the window.
      await pagina.keyboard.press('Escape');
      await new Promise((r) => setTimeout(r, 200));
      assert.equal(chamadasDe(p, 'esconder').length, 1);
    });
  });

  test('a lista de pastas: abrir e fechar no lugar, setas, notas e volta da nota', async () => {
    await comPagina(comIa(), async (p) => {
      const { pagina } = p;
      await prontaIa(pagina);
      await pedir(pagina, 'minhas pastas');
      await pagina.waitForSelector('#lista li.pasta');
      let ls = await linhas(pagina);
      const nPastas = ls.length - 2;
      assert.equal((await status(pagina)).texto, nPastas + ' pastas · Enter ou clique abre e fecha');
      assert.deepEqual(ls.slice(-2).map((l) => [l.titulo, l.detalhe]),
        [['▸ Sem pasta', 'links fora das pastas'], ['▸ Notas', 'suas notas']]);
      assert.ok(ls.slice(0, nPastas).every((l) => /^\d+ links?$/.test(l.detalhe) && l.classe === 'pasta'));

      // The right arrow opens the first folder in place; the second enters it.
      await pagina.keyboard.press('ArrowRight');
      await esperarStatus(pagina, (s) => / · Enter abre o site$/.test(s));
      ls = await linhas(pagina);
      assert.ok(ls[0].titulo.startsWith('▾ '));
      assert.equal(chamadasDe(p, 'links_da_pasta')[0].args.pasta !== undefined, true);
      const filhos = ls.findIndex((l, i) => i > 0 && l.classe === 'pasta') - 1;
      assert.match((await status(pagina)).texto, new RegExp(': ' + filhos + ' links? · Enter abre o site$'));
      await capturar(pagina, 'pastas');
      await pagina.keyboard.press('ArrowRight');
      assert.equal((await linhas(pagina)).findIndex((l) => l.sel), 1);
      assert.equal((await linhas(pagina))[1].classe, 'sub');
      // Left on a child selects its folder; left again closes it.
      await pagina.keyboard.press('ArrowLeft');
      assert.equal((await linhas(pagina)).findIndex((l) => l.sel), 0);
      await pagina.keyboard.press('ArrowLeft');
      assert.equal((await linhas(pagina)).length, nPastas + 2);
      assert.equal((await status(pagina)).texto, '');

      // The notes row by click, one of its notes, and back with the row still open.
      await pagina.click('#lista li:last-child');
      await esperarStatus(pagina, (s) => s.startsWith('Notas: '));
      assert.deepEqual(chamadasDe(p, 'executar').map((c) => c.args), [{ acao: { acao: 'listar_notas' } }]);
      ls = await linhas(pagina);
      const nota = nPastas + 2;
      assert.equal(ls[nota].classe, 'sub');
      await pagina.click('#lista li:nth-child(' + (nota + 1) + ')');
      await pagina.waitForSelector('#nota:not([hidden])');
      await pagina.keyboard.press('Escape');
      await pagina.waitForSelector('#lista li');
      const volta = await linhas(pagina);
      assert.deepEqual(volta.map((l) => l.titulo), ls.map((l) => l.titulo));
      assert.equal(volta.findIndex((l) => l.sel), nota);

      // A new request in the field: the arrows are the caret's again.
      await pagina.fill('#pedido', 'outra coisa');
      await pagina.keyboard.press('ArrowLeft');
      assert.equal((await linhas(pagina)).length, volta.length);
      assert.equal(await pagina.$eval('#pedido', (e) => e.selectionStart), 'outra coisa'.length - 1);
    });
  });

  test('pastas vazias, singular e falha ao abrir', async () => {
    const PASTAS = { tipo: 'pastas', itens: [{ id: 7, nome: 'Uma', links: 1 }, { id: 8, nome: 'Nada', links: 0 }] };
    let falhar = false;
    await comPagina(comIa({
      pedir: pelaIa(PASTAS, 0),
      links_da_pasta: ({ pasta }) => falhar ? { erro: 'Sem conexão.' } :
        { ok: pasta === 7 ? [{ titulo: 'Só', url: 'https://www.so.example/x' }] : [] },
      executar: () => ({ ok: { saida: { tipo: 'notas', titulo: '0 notas', itens: [] }, caminho: 'direto', ms: 1 } })
    }), async ({ pagina }) => {
      await prontaIa(pagina);
      await pedir(pagina, 'pastas de novo');
      await pagina.waitForSelector('#lista li.pasta');
      assert.equal((await status(pagina)).texto, '2 pastas · Enter ou clique abre e fecha  (IA, 0.0 s)');
      assert.deepEqual((await linhas(pagina)).map((l) => l.detalhe).slice(0, 2), ['1 link', '0 links']);
      await pagina.keyboard.press('Enter');
      await esperarStatus(pagina, (s) => s === 'Uma: 1 link · Enter abre o site');
      assert.deepEqual((await linhas(pagina))[1], { titulo: 'Só', detalhe: 'so.example', classe: 'sub', sel: false });
      await pagina.click('#lista li:nth-child(3)');
      await esperarStatus(pagina, (s) => s === 'Nada: 0 links · Enter abre o site');
      assert.equal((await linhas(pagina))[3].titulo, '(vazia)');
      await pagina.click('#lista li:last-child');
      await esperarStatus(pagina, (s) => s === 'Notas: 0 notas · Enter abre a nota');
      assert.equal((await linhas(pagina)).at(-1).titulo, '(nenhuma nota)');
      falhar = true;
      await pagina.click('#lista li:nth-child(5)');
      await esperarStatus(pagina, (s) => s === 'Sem conexão.');
      assert.equal((await status(pagina)).classe, 'status erro');
      assert.equal((await linhas(pagina))[4].titulo, '▸ Sem pasta');
    });
  });
});

describe('com o servidor de modelo de teste', () => {
  const acao = (a) => JSON.stringify(a);
  const REGRAS = [
    // Tried in order: the first rule whose text the request holds answers.
    { contem: 'apaga o boost', conteudo: acao({ acao: 'excluir', busca: 'boost' }) },
    { contem: 'boost', conteudo: acao({ acao: 'buscar', busca: 'boost' }) },
    { contem: 'pasta nova', conteudo: acao({ acao: 'criar_pasta', pasta: 'Novidades' }) },
    { contem: 'apaga a pasta', conteudo: acao({ acao: 'excluir_pasta', pasta: 'Desenvolvimento' }) },
    { contem: 'receita', conteudo: acao({ acao: 'ver_nota', nota_busca: 'receita' }) }
  ];
  const comModelo = () => ({ cofre: { 'chave-api': CHAVE }, restaurar: true, modelo: REGRAS });

  test('o estado diz que o modelo está pronto; uma busca lida pelo modelo vem com o tempo', async () => {
    await comPagina(comModelo(), async (p) => {
      const { pagina } = p;
      await prontaIa(pagina);
      await pagina.waitForFunction(() => document.getElementById('ia').getAttribute('data-status') === 'pronta');
      const soltar = p.segurar('pedir');
      await pedir(pagina, 'acha aquele do boost');
      await esperarStatus(pagina, (s) => s === 'pensando');
      soltar();
      await esperarStatus(pagina, (s) => /  \(IA, \d+\.\d s\)$/.test(s));
      assert.ok((await linhas(pagina)).some((l) => l.titulo === 'Boost'));
    });
  });

  test('cada confirmação vinda do modelo: criar uma pasta, excluir um link, excluir uma pasta', async () => {
    await comPagina(comModelo(), async (p) => {
      const { pagina } = p;
      await prontaIa(pagina);
      const vistos = [];
      for (const texto of ['cria uma pasta nova aí', 'apaga o boost daí', 'apaga a pasta de desenvolvimento']) {
        await pedir(pagina, texto);
        await pagina.waitForSelector('#confirmacao:not([hidden])');
        vistos.push({
          perigo: await pagina.$eval('#confirmacao', (e) => e.classList.contains('perigo')),
          dica: await pagina.$eval('#teclas-confirmar', (e) => e.textContent)
        });
        await pagina.keyboard.press('Escape');
        await esperarStatus(pagina, (s) => s === 'Cancelado.');
      }
      assert.deepEqual(vistos.slice(0, 2), [
        { perigo: false, dica: 'Enter Sim · Esc Não' },
        { perigo: true, dica: 'Enter Sim · Esc Não' }]);
      assert.equal(vistos[2].perigo, true);

      // Yes for real: the folder is made on the service.
      await pedir(pagina, 'cria uma pasta nova agora');
      await pagina.waitForSelector('#confirmacao:not([hidden])');
      await pagina.keyboard.press('Enter');
      await pagina.waitForSelector('#confirmacao', { state: 'hidden' });
      await esperarStatus(pagina, (s) => s !== 'salvando' && s !== '');
      assert.equal((await status(pagina)).classe, 'status');
      await pedir(pagina, 'minhas pastas');
      await pagina.waitForSelector('#lista li.pasta');
      assert.ok((await linhas(pagina)).some((l) => l.titulo === '▸ Novidades'));
    });
  });
});
