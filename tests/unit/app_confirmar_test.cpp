// The pending step through the dispatch, against the local service double: what a step leaves
// waiting, `confirmar` performing the waiting write once and only on the account it was asked
// of, its error texts, and `cancelar`.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <korvane/app/camada/aplicacao.hpp>
#include <korvane/app/camada/estado.hpp>
#include <korvane/app/camada/respostas.hpp>
#include <korvane/assistente/assistente.hpp>

#include "duplo_servico.hpp"
#include "portas_memoria.hpp"

namespace {

using namespace std::chrono_literals;
using korvane::Json;
using korvane::app::Aplicacao;
using korvane::app::Invocacao;
using korvane::app::Pendente;
using korvane::app::Resultado;
using korvane::teste::DuploServico;
using korvane::teste::Falha;
namespace app = korvane::app;
namespace pendente = korvane::pendente;
namespace passo = korvane::passo;

const std::string NADA(app::TEXTO_NADA_PARA_CONFIRMAR);
const std::string SEM_CONEXAO(app::TEXTO_SEM_CONEXAO);
const std::string CHAVE_INVALIDA(app::TEXTO_CHAVE_INVALIDA);

// Waits until `condicao` holds (at most a few seconds).
bool ate(const std::function<bool()>& condicao) {
    // Polls every 10 ms for 500 rounds, so about five seconds plus whatever `condicao` itself
    // costs. The check after the loop gives the condition one more chance after the last sleep.
    for (int i = 0; i < 500; ++i) {
        if (condicao()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return condicao();
}

// The `portas` that `app` is built with come from the PortasMemoria base. The constructor seeds
// the double with two keys, a folder "Cozinha", a favorite inside it and a note, and keeps their
// ids so the pending actions below can name them.
class AppConfirmar : public testing::Test, protected korvane::teste::PortasMemoria {
protected:
    AppConfirmar() {
        duplo.adicionar_chave("kvn_boa");
        duplo.adicionar_chave(korvane::teste::ChaveApi{.texto = "kvn_outra", .apelido = "outra"});
        cozinha = duplo.adicionar_pasta("Cozinha");
        receitas = duplo.adicionar_favorito({.titulo = "Receitas do blog", .url = "https://receitas.example", .pasta = cozinha});
        compras = duplo.adicionar_nota({.titulo = "Compras", .conteudo = "a\nb\n"});
    }

    // The promise lives in a shared_ptr owned by the callback, so it outlives this call and the
    // thread that answers. Returns at once without waiting, which lets a test start several
    // presses that overlap. The EXPECT_TRUE records that the dispatch accepted the command name.
    std::future<Resultado> despachar(std::string comando, Json argumentos = Json::object()) {
        auto promessa = std::make_shared<std::promise<Resultado>>();
        auto futuro = promessa->get_future();
        EXPECT_TRUE(app->despachar_comando({std::move(comando), std::move(argumentos)},
                                           [promessa](Resultado r) { promessa->set_value(std::move(r)); }));
        return futuro;
    }

    // If no answer comes within 30 s, the test gets a failure and a sentinel error instead of
    // blocking forever.
    Resultado chamar(std::string comando, Json argumentos = Json::object()) {
        auto futuro = despachar(std::move(comando), std::move(argumentos));
        if (futuro.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "sem resposta";
            return std::unexpected(std::string("<sem resposta>"));
        }
        return futuro.get();
    }

    // An ASSERT here only leaves this helper. Clearing the requests afterwards keeps the
    // connection's own traffic out of later `alvos()` and `escritas()` checks.
    void conectar(const std::string& chave = "kvn_boa") {
        const auto r = chamar("conectar", {{"chave", chave}});
        ASSERT_TRUE(r) << r.error();
        duplo.limpar_requisicoes();
    }

    // Stamps the step with the current generation, so it counts as belonging to the account
    // connected now. Tests that need a stale stamp call `guardar` directly instead.
    void pendurar(app::AcaoPendente acao) {
        estado().pendente.guardar(Pendente{Pendente::Confirmar{std::move(acao)}, estado().geracao.load()});
    }

    std::vector<std::string> alvos() const {
        std::vector<std::string> lista;
        for (const auto& r : duplo.requisicoes()) lista.push_back(r.metodo + " " + r.alvo);
        return lista;
    }

    // Leaves out GET, so rereads after a write and the note check before an edit never count as
    // writes.
    std::vector<std::string> escritas() const {
        std::vector<std::string> lista;
        for (const auto& r : duplo.requisicoes())
            if (r.metodo != "GET") lista.push_back(r.metodo + " " + r.alvo);
        return lista;
    }

    app::Estado& estado() { return app->estado(); }
    bool algo_pendente() { return estado().pendente.copiar().has_value(); }

    // Rebuilds the seeded favorite with its folder reference, as the app would hold it, from the
    // ids kept by the constructor.
    korvane::Favorito favorito_receitas() const {
        korvane::Favorito f;
        f.id = receitas;
        f.titulo = "Receitas do blog";
        f.url = "https://receitas.example";
        f.pasta = korvane::PastaRef{cozinha, "Cozinha"};
        return f;
    }
    korvane::Nota nota_compras() const {
        korvane::Nota n;
        n.id = compras;
        n.titulo = "Compras";
        n.conteudo = "a\nb\n";
        return n;
    }

    static std::string id(std::uint64_t n) { return std::to_string(n); }

    DuploServico duplo;
    std::uint64_t cozinha = 0;
    std::uint64_t receitas = 0;
    std::uint64_t compras = 0;
    // Declared after `duplo`, so it is built with the double's origin already available and
    // destroyed before the double, because members are destroyed in reverse order.
    std::unique_ptr<Aplicacao> app = std::make_unique<Aplicacao>(portas, duplo.origem());
};

// ---- what a step leaves waiting ---------------------------------------------------------

TEST_F(AppConfirmar, CadaPassoDaSuaRespostaEDeixaSoOQueEspera) {
    korvane::Favorito a;
    a.id = 1;
    a.titulo = "A";
    korvane::Favorito b;
    b.id = 2;
    b.titulo = "B";
    korvane::NotaResumo n;
    n.id = 9;
    n.titulo = "N";
    korvane::Acao mover;
    mover.acao = korvane::TipoAcao::mover;
    pendente::CriarPacote pacote;
    pacote.nome = "ferramentas";
    pacote.identificador = "teste.ferramentas";

    // An empty `saida` means the printed text is not compared. A `fica` of nullopt means the slot
    // must end up empty.
    struct Caso {
        const char* nome;
        korvane::Passo passo;
        std::string saida;
        std::optional<decltype(Pendente::passo)> fica;
    };
    const std::vector<Caso> casos = {
        {"Mensagem", passo::Mensagem{"Qual o nome da pasta?"},
         R"({"tipo":"mensagem","texto":"Qual o nome da pasta?"})", std::nullopt},
        {"Pastas", passo::Pastas{{korvane::Pasta{3, "Cozinha", 1}}},
         R"({"tipo":"pastas","itens":[{"id":3,"nome":"Cozinha","links":1}]})", std::nullopt},
        {"Nota", passo::Nota{"T", "C", std::nullopt, std::nullopt},
         R"({"tipo":"nota","titulo":"T","conteudo":"C","link":null,"pasta":null})", std::nullopt},
        {"EscolherFavorito", passo::EscolherFavorito{"Qual?", {b, a}, mover}, "", Pendente::EscolherFavorito{mover, {b, a}}},
        {"EscolherNota", passo::EscolherNota{"Qual nota?", {n}, mover}, "", Pendente::EscolherNota{mover, {n}}},
        {"ExcluirPastaNotaVazia", passo::Confirmar{pendente::ExcluirPastaNota{{.id = 5, .nome = "Velha"}}}, "",
         Pendente::Confirmar{pendente::ExcluirPastaNota{{.id = 5, .nome = "Velha"}}}},
        {"CriarPacote", passo::Confirmar{pacote}, "", Pendente::Confirmar{pacote}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // Whatever waited before is gone, whatever the new step is.
        pendurar(pendente::CriarPasta{"Antiga"});
        // Generation 7 is not the current one; the check below shows the stamp passed in is stored
        // as given.
        const korvane::Saida saida = app::guardar_pendente(estado(), caso.passo, 7);
        std::string texto;
        korvane::escrever_saida(saida, texto);
        if (!caso.saida.empty()) {
            EXPECT_EQ(texto, caso.saida);
        }
        const auto fica = estado().pendente.copiar();
        // Display-only steps (Mensagem, Pastas, Nota) leave the slot empty, even though something
        // was waiting before them.
        ASSERT_EQ(fica.has_value(), caso.fica.has_value());
        if (!fica) continue;
        EXPECT_EQ(fica->geracao, 7u);
        ASSERT_EQ(fica->passo.index(), caso.fica->index());
        if (auto* e = std::get_if<Pendente::EscolherFavorito>(&fica->passo)) {
            // The slot keeps the items in the order shown, so index 0 is the first one offered.
            const auto& mostrado = std::get<korvane::saida::Escolher>(saida);
            EXPECT_EQ(mostrado.pergunta, "Qual?");
            EXPECT_EQ(mostrado.itens, e->itens);
            // Items were offered as {b, a}; the slot must keep that order, not sort by id, or a
            // chosen index would pick the wrong favorite.
            EXPECT_EQ(e->itens, std::get<Pendente::EscolherFavorito>(*caso.fica).itens);
            EXPECT_EQ(e->acao, mover);
        } else if (auto* e = std::get_if<Pendente::EscolherNota>(&fica->passo)) {
            EXPECT_EQ(std::get<korvane::saida::EscolherNota>(saida).itens, e->itens);
            EXPECT_EQ(e->itens, std::get<Pendente::EscolherNota>(*caso.fica).itens);
        } else {
            const auto& acao = std::get<Pendente::Confirmar>(fica->passo).acao;
            EXPECT_EQ(acao, std::get<Pendente::Confirmar>(*caso.fica).acao);
            // The reply is the question with the flags of the waiting kind.
            EXPECT_EQ(std::get<korvane::saida::Confirmar>(saida), korvane::confirmacao_acao_pendente(acao));
        }
    }
}

// ---- confirming -------------------------------------------------------------------------

TEST_F(AppConfirmar, EscreveUmaVezERespondeALinhaDoResultado) {
    // `alvos` is the exact, ordered list of requests one `confirmar` sends. `no_servico` checks
    // the double's account to show the write really landed.
    struct Caso {
        const char* nome;
        std::function<app::AcaoPendente()> acao;
        std::string resultado;
        std::vector<std::string> alvos;
        std::function<bool(const korvane::teste::ContaDuplo&)> no_servico;
    };
    // CriarPasta and ExcluirLink write and then reread the folders. EditarNota first reads the
    // note, which lets a change made after the question was built be caught before the PATCH, and
    // rereads no folders.
    const std::vector<Caso> casos = {
        {"CriarPasta", [] { return pendente::CriarPasta{"Leitura"}; }, "Pasta criada: Leitura",
         {"POST /api/v1/pastas", "GET /api/v1/pastas"},
         [](const auto& conta) { return conta.pasta("Leitura") != nullptr; }},
        {"ExcluirLink", [&] { return pendente::ExcluirLink{favorito_receitas()}; }, "Excluído: Receitas do blog",
         {"DELETE /api/v1/favoritos/" + id(receitas), "GET /api/v1/pastas"},
         [&](const auto& conta) { return conta.favorito(receitas) == nullptr; }},
        {"EditarNota", [&] { return pendente::EditarNota{nota_compras(), "a\nB\n", "Mercado", {}}; },
         "Nota atualizada: Mercado", {"GET /api/v1/notas/" + id(compras), "PATCH /api/v1/notas/" + id(compras)},
         [&](const auto& conta) { return conta.nota(compras)->conteudo == "a\nB\n"; }},
    };
    conectar();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        pendurar(caso.acao());
        // Clearing here drops the requests of the previous case's second press, so `alvos()` holds
        // only this confirmation.
        duplo.limpar_requisicoes();
        const auto uso = estado().ultimo_uso.copiar();
        const auto r = chamar("confirmar");
        ASSERT_TRUE(r) << r.error();
        // A JSON string: the page shows it as a status line.
        EXPECT_EQ(Json::parse(*r), caso.resultado);
        // Compares the exact serialized form too, not only the parsed value.
        EXPECT_EQ(*r, Json(caso.resultado).dump());
        EXPECT_EQ(alvos(), caso.alvos);
        EXPECT_TRUE(caso.no_servico(duplo.conta()));
        EXPECT_FALSE(algo_pendente());
        EXPECT_EQ(estado().ultimo_uso.copiar(), uso);  // confirming does not count as use

        // A second press finds nothing and sends nothing.
        duplo.limpar_requisicoes();
        // The slot was emptied by the first press, so the repeat is refused before any request.
        EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
        EXPECT_TRUE(duplo.requisicoes().empty());
    }
}

TEST_F(AppConfirmar, ReleituraDasPastasChegaAConexao) {
    conectar();
    pendurar(pendente::CriarPasta{"Leitura"});
    ASSERT_TRUE(chamar("confirmar"));
    // The folder list kept by the connection is the one read after the write.
    auto guarda = estado().conexao.travar({});
    ASSERT_TRUE(guarda && **guarda);
    const auto& pastas = (***guarda).pastas;
    EXPECT_TRUE(std::ranges::any_of(pastas, [](const korvane::Pasta& p) { return p.nome == "Leitura"; }));
}

// The write count tells the cases apart. A changed note is caught by the read, so no write is
// sent. A 404 or a revoked key comes from a write the service refused.
TEST_F(AppConfirmar, FalhaDaEscritaViraTextoEAEscritaNaoFica) {
    struct Caso {
        const char* nome;
        std::function<app::AcaoPendente()> acao;
        std::function<void()> preparar;
        std::string erro;
        std::size_t escritas;  // write requests sent: refused by the service, or none at all
    };
    const std::vector<Caso> casos = {
        {"NotaMudou", [&] { return pendente::EditarNota{nota_compras(), "x", {}, {}}; },
         [&] {
             // Someone else changes the note after the question was built.
             const auto outro = korvane::criar_cliente_api("kvn_boa", duplo.origem());
             ASSERT_TRUE(outro.atualizar_nota(compras, std::nullopt, std::nullopt,
                                              korvane::ConteudoNota{"a\nb\nc\n", korvane::ModoNota::substituir}));
         },
         std::string(korvane::TEXTO_NOTA_MUDOU), 0},
        {"NaoEncontrado", [&] { return pendente::ExcluirLink{favorito_receitas()}; },
         [&] { duplo.injetar_falha(Falha{.status = 404, .corpo = R"({"message":"Favorito não encontrado."})"}); },
         "Favorito não encontrado.", 1},
        {"ChaveRevogada", [] { return pendente::CriarPasta{"Leitura"}; }, [&] { duplo.revogar_chave("kvn_boa"); },
         CHAVE_INVALIDA, 1},
    };
    conectar();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        pendurar(caso.acao());
        // Runs after `pendurar`, so the change happens after the step was stored, as when the
        // account changes between question and answer.
        caso.preparar();
        // `auto` makes a copy of the account, so the comparisons below measure against the state
        // before the press.
        const auto antes = duplo.conta();
        duplo.limpar_requisicoes();
        EXPECT_EQ(chamar("confirmar"), std::unexpected(caso.erro));
        EXPECT_EQ(escritas().size(), caso.escritas);
        EXPECT_EQ(duplo.conta().pastas.size(), antes.pastas.size());
        EXPECT_EQ(duplo.conta().favoritos.size(), antes.favoritos.size());
        EXPECT_EQ(duplo.conta().nota(compras)->conteudo, antes.nota(compras)->conteudo);
        // The user asks again; a retry does not repeat the write.
        EXPECT_FALSE(algo_pendente());
        EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
    }
}

// With no connection the answer is NADA, not SEM_CONEXAO, which shows the slot is looked at first.
TEST_F(AppConfirmar, NadaParaConfirmar) {
    // The slot is looked at before the connection.
    EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));

    // A waiting choice is no write, and confirming closes it.
    conectar();
    korvane::Acao excluir;
    excluir.acao = korvane::TipoAcao::excluir;
    (void)app::guardar_pendente(estado(), passo::EscolherFavorito{"Qual?", {favorito_receitas()}, excluir},
                                estado().geracao.load());
    EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
    EXPECT_FALSE(algo_pendente());
    EXPECT_TRUE(duplo.requisicoes().empty());
}

// Without a connection the waiting delete is dropped, not kept for later. Connecting afterwards
// finds nothing to confirm, and the favorite is still there.
TEST_F(AppConfirmar, SemConexaoAEscritaSeVai) {
    pendurar(pendente::ExcluirLink{favorito_receitas()});
    EXPECT_EQ(chamar("confirmar"), std::unexpected(SEM_CONEXAO));
    EXPECT_FALSE(algo_pendente());
    conectar();
    EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
    EXPECT_NE(duplo.conta().favorito(receitas), nullptr);
    EXPECT_TRUE(duplo.requisicoes().empty());
}

TEST_F(AppConfirmar, CancelarFechaAConfirmacao) {
    conectar();
    const auto saida = app::guardar_pendente(estado(), passo::Confirmar{pendente::ExcluirLink{favorito_receitas()}},
                                             estado().geracao.load());
    EXPECT_TRUE(std::get<korvane::saida::Confirmar>(saida).perigo);
    // `cancelar` answers the JSON text "null" and empties the slot, so the later press sends
    // nothing.
    EXPECT_EQ(chamar("cancelar"), std::string("null"));
    EXPECT_FALSE(algo_pendente());
    EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
    EXPECT_NE(duplo.conta().favorito(receitas), nullptr);
    EXPECT_TRUE(duplo.requisicoes().empty());
}

TEST_F(AppConfirmar, UmaNotaAbertaDescartaAConfirmacao) {
    conectar();
    pendurar(pendente::ExcluirLink{favorito_receitas()});
    // Opening a note replaces whatever was waiting, so the delete can no longer be confirmed.
    ASSERT_TRUE(chamar("abrir_nota", {{"id", compras}}));
    EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
    EXPECT_NE(duplo.conta().favorito(receitas), nullptr);
}

// ---- at most once, on the right account -------------------------------------------------

TEST_F(AppConfirmar, DoisConfirmarAoMesmoTempoEscrevemUmaVez) {
    conectar();
    {
        // The first press waits for the connection; the second, meanwhile, already finds nothing.
        pendurar(pendente::CriarPasta{"Leitura"});
        // Holding the connection lock makes the first press stop after it has taken the step.
        // `ate` then waits until the slot is empty, which shows the step is taken before the
        // connection.
        auto guarda = estado().conexao.travar({});
        ASSERT_TRUE(guarda);
        auto primeiro = despachar("confirmar");
        ASSERT_TRUE(ate([&] { return !algo_pendente(); }));
        EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
        // 50 ms without an answer shows the first press is still blocked on the lock while the
        // second already answered.
        EXPECT_EQ(primeiro.wait_for(50ms), std::future_status::timeout);
        guarda->soltar();
        ASSERT_EQ(primeiro.wait_for(30s), std::future_status::ready);
        EXPECT_EQ(primeiro.get(), Json("Pasta criada: Leitura").dump());
        // Only one POST was sent; the folder reread is a GET and is filtered out.
        EXPECT_EQ(escritas(), std::vector<std::string>{"POST /api/v1/pastas"});
    }
    // Free races: exactly one of the two writes, whatever the order.
    for (int i = 0; i < 10; ++i) {
        // Each round uses its own folder name, so a write from an earlier round cannot be mistaken
        // for this one.
        const std::string nome = "Corrida " + std::to_string(i);
        pendurar(pendente::CriarPasta{nome});
        duplo.limpar_requisicoes();
        auto a = despachar("confirmar");
        auto b = despachar("confirmar");
        ASSERT_EQ(a.wait_for(30s), std::future_status::ready);
        ASSERT_EQ(b.wait_for(30s), std::future_status::ready);
        const Resultado ra = a.get();
        const Resultado rb = b.get();
        // Exactly one of the two presses succeeds. `ra ? rb : ra` picks the one that failed, which
        // must be NADA rather than some other error.
        EXPECT_NE(ra.has_value(), rb.has_value()) << nome;
        EXPECT_EQ(ra ? rb : ra, std::unexpected(NADA)) << nome;
        EXPECT_EQ(escritas(), std::vector<std::string>{"POST /api/v1/pastas"}) << nome;
    }
}

TEST_F(AppConfirmar, EscritaDeOutraContaNuncaChegaANova) {
    conectar();
    // A step of the previous account stored after the switch (a request that finished late).
    const auto antiga = estado().geracao.load();
    conectar("kvn_outra");
    // A step stamped with the old generation is refused as NADA without any request, even though
    // it sits in the slot.
    estado().pendente.guardar(Pendente{Pendente::Confirmar{pendente::CriarPasta{"Trabalho"}}, antiga});
    EXPECT_EQ(chamar("confirmar"), std::unexpected(NADA));
    EXPECT_TRUE(duplo.requisicoes().empty());

    // The switch happens after `confirmar` took the step and before it got the connection.
    pendurar(pendente::CriarPasta{"Trabalho"});
    std::future<Resultado> confirmado;
    {
        auto guarda = estado().conexao.travar({});
        ASSERT_TRUE(guarda && **guarda);
        confirmado = despachar("confirmar");
        // `confirmar` has taken the step and now waits on the lock this scope holds.
        ASSERT_TRUE(ate([&] { return !algo_pendente(); }));
        // What an activation does under the lock: a new connection and a new generation.
        **guarda = app::Conexao{korvane::criar_cliente_api("kvn_boa", duplo.origem()), {}, {}, {}};
        // Once the lock is released, the waiting press finds the generation it took the step under
        // is no longer current, answers NADA, and writes to neither account.
        estado().geracao.store(estado().geracao.load() + 1);
    }
    ASSERT_EQ(confirmado.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(confirmado.get(), std::unexpected(NADA));
    EXPECT_TRUE(duplo.requisicoes().empty());
    EXPECT_EQ(duplo.conta().pasta("Trabalho"), nullptr);
    EXPECT_EQ(duplo.conta("outra").pasta("Trabalho"), nullptr);
}

// ---- error texts ------------------------------------------------------------------------

TEST(AppConfirmarTextos, ErroDoAssistente) {
    using namespace korvane;
    struct Caso {
        ErroAssistente erro;
        std::string texto;
    };
    // Shows how each assistant error becomes a text. A revoked key maps to the shared invalid-key
    // text, and not-found and model errors pass their own message through unchanged.
    for (const Caso& caso : {
             Caso{erro_de_api(ErroApi{erro_api::ChaveInvalida{}}), CHAVE_INVALIDA},
             Caso{erro_de_api(ErroApi{erro_api::NaoEncontrado{"Nota não encontrada."}}), "Nota não encontrada."},
             Caso{ErroAssistente{erro_assistente::NotaMudou{}}, std::string(TEXTO_NOTA_MUDOU)},
             Caso{ErroAssistente{erro_assistente::PrecisaIa{}}, std::string(TEXTO_PRECISA_IA)},
             Caso{ErroAssistente{erro_assistente::Ia{"o modelo não respondeu"}}, "o modelo não respondeu"},
         })
        EXPECT_EQ(app::texto_erro_assistente(caso.erro), caso.texto);
}

}  // namespace
