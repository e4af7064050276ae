// The `manual` command through the dispatch, against the local service double: for every
// operation its accepted and refused forms, the write it leaves waiting (or the sentence that
// refuses it) and the requests it sends; then what all operations share: no connection, the
// clipboard, permission refusals, failed reads and the service's feature description.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <httplib.h>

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
using korvane::app::Pendente;
using korvane::app::Resultado;
using korvane::teste::DuploServico;
using korvane::teste::Falha;
namespace app = korvane::app;
namespace pendente = korvane::pendente;

// Copied into std::string so the texts can be wrapped in std::unexpected and compared with a
// Resultado.
const std::string SEM_CONEXAO(app::TEXTO_SEM_CONEXAO);
const std::string CHAVE_INVALIDA(app::TEXTO_CHAVE_INVALIDA);

// What one operation should leave: a refusal text, or the write waiting for confirmation.
using Esperado = std::variant<std::string, app::AcaoPendente>;

struct Caso {
    std::string nome;
    Json op;
    Esperado esperado;
    // Targets include the query, in the order sent, so both extra and missing reads fail a case.
    std::vector<std::string> alvos;  // requests sent, "METHOD target"
};

// The ports come from PortasMemoria. `area` and `laco` below are its clipboard and loop doubles.
// The constructor fills one account that every case reads and no case in `verificar` changes.
class AppManual : public testing::Test, protected korvane::teste::PortasMemoria {
protected:
    AppManual() {
        // The key every test connects with unless it adds another.
        duplo.adicionar_chave("kvn_boa");
        cozinha = duplo.adicionar_pasta("Cozinha");
        dev = duplo.adicionar_pasta("Dev");
        vazia = duplo.adicionar_pasta("Vazia");
        receitas = duplo.adicionar_favorito(
            {.titulo = "Receitas do blog", .url = "https://receitas.example/", .pasta = cozinha});
        // "Solto" has no folder, which the move and warning cases depend on.
        solto = duplo.adicionar_favorito({.titulo = "Solto", .url = "https://solto.example"});
        compras = duplo.adicionar_nota({.titulo = "Compras", .conteudo = "a\nb\n"});
        diario = duplo.adicionar_nota({.titulo = "Diário", .conteudo = "hoje", .pasta = dev});
        // The file has no folder, so moving it to none is refused as already there.
        recibo = duplo.adicionar_arquivo({.nome = "recibo.pdf", .bytes = "%PDF-1.4\n%%EOF\n"});
        // Four bookmarks, two of them in Dev. The loading case expects the distinct folder names
        // sorted, {"Arte", "Dev"}, and a count of 4.
        duplo.adicionar_pacote({.identificador = "teste.ferramentas",
                                .favoritos = {{"A", "https://a.example", "Dev"},
                                              {"B", "https://b.example", "Arte"},
                                              {"C", "https://c.example", "Dev"},
                                              {"D", "https://d.example", std::nullopt}}});
        duplo.adicionar_pacote({.identificador = "teste.vazio", .favoritos = {}});
        // A system bundle: it is never counted among the user's own bundles and cannot be deleted.
        duplo.adicionar_pacote({.identificador = "teste.oficial", .sistema = true,
                                .favoritos = {{"E", "https://e.example", std::nullopt}}});
    }

    // Dispatches a command and gives back its answer to come.
    std::future<Resultado> chamar_depois(std::string comando, Json argumentos) {
        auto promessa = std::make_shared<std::promise<Resultado>>();
        auto futuro = promessa->get_future();
        // EXPECT_TRUE checks that the command was accepted for dispatch. The reply comes later
        // through the shared promise.
        EXPECT_TRUE(app->despachar_comando({std::move(comando), std::move(argumentos)},
                                           [promessa](Resultado r) { promessa->set_value(std::move(r)); }));
        return futuro;
    }
    Resultado chamar(std::string comando, Json argumentos = Json::object()) {
        auto futuro = chamar_depois(std::move(comando), std::move(argumentos));
        // The 30 s cap turns a silent command into one failure and an error value instead of a
        // hung test.
        if (futuro.wait_for(30s) != std::future_status::ready) {
            ADD_FAILURE() << "sem resposta";
            return std::unexpected(std::string("<sem resposta>"));
        }
        return futuro.get();
    }
    Resultado manual(Json op) { return chamar("manual", {{"op", std::move(op)}}); }

    void conectar(const std::string& chave = "kvn_boa") {
        // After connecting, the requests are cleared, so cases see only the ones their own
        // operation sends.
        const auto r = chamar("conectar", {{"chave", chave}});
        ASSERT_TRUE(r) << r.error();
        duplo.limpar_requisicoes();
    }

    // Each entry is "METHOD target", with the query included, in the order the double received
    // them.
    std::vector<std::string> alvos() const {
        std::vector<std::string> lista;
        for (const auto& r : duplo.requisicoes()) lista.push_back(r.metodo + " " + r.alvo);
        return lista;
    }

    app::Estado& estado() { return app->estado(); }
    void pendurar(app::AcaoPendente acao) {
        // The step is tagged with the current generation, as a real pending write would be.
        estado().pendente.guardar(Pendente{Pendente::Confirmar{std::move(acao)}, estado().geracao.load()});
    }
    std::optional<app::AcaoPendente> pendente_agora() {
        auto p = estado().pendente.copiar();
        if (!p) return std::nullopt;
        // Only a confirmation step counts. Any other kind of step reads as nothing pending.
        if (auto* c = std::get_if<Pendente::Confirmar>(&p->passo)) return c->acao;
        return std::nullopt;
    }

    // Runs each case on the same account (no case writes) and checks the reply, what is left
    // waiting and the requests sent.
    void verificar(const std::vector<Caso>& casos) {
        for (const Caso& caso : casos) {
            SCOPED_TRACE(caso.nome);
            // A pending "Antiga" folder is planted before each case. A refusal must then clear it,
            // and a new write must replace it.
            pendurar(pendente::CriarPasta{"Antiga"});
            duplo.limpar_requisicoes();
            const auto r = manual(caso.op);
            ASSERT_TRUE(r) << r.error();
            const Json resposta = Json::parse(*r);
            EXPECT_EQ(resposta["caminho"], "direto");
            // "ms" is a duration that varies per run, so only its type is checked.
            EXPECT_TRUE(resposta["ms"].is_number_unsigned());
            const Json& saida = resposta["saida"];
            if (const auto* texto = std::get_if<std::string>(&caso.esperado)) {
                EXPECT_EQ(saida, Json({{"tipo", "mensagem"}, {"texto", *texto}}));
                // A refusal also drops what waited before.
                EXPECT_FALSE(estado().pendente.copiar().has_value());
            } else {
                const auto& acao = std::get<app::AcaoPendente>(caso.esperado);
                // The write left waiting must equal the expected one, field by field.
                EXPECT_EQ(pendente_agora(), acao);
                std::string escrito;
                // The expected output is the confirmation rendered by the library's own writer for
                // that pending write, parsed back to JSON.
                korvane::escrever_saida(korvane::confirmacao_acao_pendente(acao), escrito);
                EXPECT_EQ(saida, Json::parse(escrito));
            }
            EXPECT_EQ(alvos(), caso.alvos);
        }
    }

    Json favorito_json(std::uint64_t id, std::string titulo, std::string url, std::optional<std::uint64_t> pasta,
                       std::string nome_pasta = {}) const {
        // The bookmark as the page sends it: "pasta" is null or {id, nome}, and the dates are
        // null.
        Json f = {{"id", id}, {"titulo", titulo}, {"url", url}, {"pasta", nullptr}, {"criado_em", nullptr},
                  {"atualizado_em", nullptr}};
        if (pasta) f["pasta"] = {{"id", *pasta}, {"nome", nome_pasta}};
        return f;
    }
    korvane::Favorito favorito(std::uint64_t id, std::string titulo, std::string url,
                               std::optional<korvane::PastaRef> pasta) const {
        // The same bookmark as the program reads it, for comparison with what a pending write
        // holds.
        korvane::Favorito f;
        f.id = id;
        f.titulo = std::move(titulo);
        f.url = std::move(url);
        f.pasta = std::move(pasta);
        return f;
    }
    Json receitas_json() const { return favorito_json(receitas, "Receitas do blog", "https://receitas.example/", cozinha, "Cozinha"); }
    korvane::Favorito receitas_lido() const {
        return favorito(receitas, "Receitas do blog", "https://receitas.example/", korvane::PastaRef{cozinha, "Cozinha"});
    }
    Json nota_json(std::uint64_t id, std::string titulo, std::optional<std::uint64_t> pasta, std::string nome = {}) const {
        // A note as the page sends it: only id, title and, when it has one, its folder.
        Json n = {{"id", id}, {"titulo", titulo}};
        if (pasta) n["pasta"] = {{"id", *pasta}, {"nome", nome}};
        return n;
    }
    korvane::NotaResumo nota_lida(std::uint64_t id, std::string titulo, std::optional<korvane::PastaRef> pasta) const {
        korvane::NotaResumo n;
        n.id = id;
        n.titulo = std::move(titulo);
        n.pasta = std::move(pasta);
        return n;
    }
    // A file as the page sends it. The type is given, but `recibo_lido` does not set one.
    Json recibo_json() const { return {{"id", recibo}, {"nome", "recibo.pdf"}, {"tipo", "application/pdf"}}; }
    korvane::ArquivoNota recibo_lido() const {
        korvane::ArquivoNota a;
        a.id = recibo;
        a.nome = "recibo.pdf";
        return a;
    }

    // Folder ids travel as decimal text in the folder field of the data, e.g. id 3 becomes "3".
    static std::string id(std::uint64_t n) { return std::to_string(n); }
    static korvane::DadosFavorito dados(std::optional<std::string> titulo, std::optional<std::string> url,
                                        std::optional<std::string> pasta) {
        // The folder field holds either an id as text, a new folder's name, or "sem-pasta" for no
        // folder, as the cases below show.
        return {std::move(titulo), std::move(url), std::move(pasta)};
    }

    DuploServico duplo;
    std::uint64_t cozinha = 0, dev = 0, vazia = 0, receitas = 0, solto = 0, compras = 0, diario = 0, recibo = 0;
    // Built from the base's ports and the double's origin once both exist. The account data is
    // added later, in the constructor body.
    std::unique_ptr<Aplicacao> app = std::make_unique<Aplicacao>(portas, duplo.origem());
};

const std::string PASTA_SUMIU = "Essa pasta não existe mais.";
const std::string PASTA_NOTA_SUMIU = "Essa pasta de notas não existe mais.";
const std::string NADA_MUDOU = "Nada mudou.";
const std::string GET_PASTAS = "GET /api/v1/pastas";
const std::string GET_PASTAS_NOTAS = "GET /api/v1/pastas-notas";
std::string busca_site(const std::string& dominio) {
    // A duplicate check searches by the host, reading one page of up to 100 results.
    return "GET /api/v1/favoritos?limite=100&pagina=1&busca=" + dominio;
}

// ---- links and bookmark folders ---------------------------------------------------------

TEST_F(AppManual, LinksEPastas) {
    conectar();
    // 150 characters, for the rename case that cuts a folder name to 100.
    const std::string longo(150, 'x');
    const std::vector<Caso> casos = {
        {"AdicionarNaPastaEscolhida",
         {{"op", "adicionar_link"}, {"url", " https://novo.example "}, {"titulo", " Novo "}, {"pasta", cozinha}, {"pasta_nova", ""}},
         pendente::AdicionarLink{dados("Novo", "https://novo.example", id(cozinha)), "Cozinha", std::nullopt, false},
         {busca_site("novo.example")}},
        {"AdicionarIdVenceNomeNovo",
         {{"op", "adicionar_link"}, {"url", "novo.example"}, {"titulo", "Novo"}, {"pasta", cozinha}, {"pasta_nova", "Nova"}},
         pendente::AdicionarLink{dados("Novo", "https://novo.example", id(cozinha)), "Cozinha", std::nullopt, false},
         {busca_site("novo.example")}},
        {"AdicionarSemPasta",
         {{"op", "adicionar_link"}, {"url", "https://novo.example"}, {"titulo", "Novo"}, {"pasta", nullptr}, {"pasta_nova", "  "}},
         pendente::AdicionarLink{dados("Novo", "https://novo.example", std::nullopt), std::nullopt, std::nullopt, false},
         {busca_site("novo.example")}},
        {"AdicionarPastaNova",
         {{"op", "adicionar_link"}, {"url", "https://novo.example"}, {"titulo", "Novo"}, {"pasta_nova", "Leituras"}},
         pendente::AdicionarLink{dados("Novo", "https://novo.example", "Leituras"), "Leituras", std::nullopt, true},
         {busca_site("novo.example")}},
        {"AdicionarPastaNovaQueJaExiste",
         {{"op", "adicionar_link"}, {"url", "https://novo.example"}, {"titulo", "Novo"}, {"pasta_nova", "cozinha"}},
         pendente::AdicionarLink{dados("Novo", "https://novo.example", id(cozinha)), "Cozinha", std::nullopt, false},
         {busca_site("novo.example")}},
        {"AdicionarOutroHostSemAviso",
         {{"op", "adicionar_link"}, {"url", "https://www.receitas.example"}, {"titulo", "De novo"}},
         pendente::AdicionarLink{dados("De novo", "https://www.receitas.example", std::nullopt), std::nullopt,
                                 std::nullopt, false},
         {busca_site("receitas.example")}},
        {"AdicionarRepetidoBarraFinal",
         {{"op", "adicionar_link"}, {"url", "https://receitas.example"}, {"titulo", "De novo"}},
         pendente::AdicionarLink{dados("De novo", "https://receitas.example", std::nullopt), std::nullopt,
                                 "Atenção: você já tem esse link (\"Receitas do blog\" em Cozinha).", false},
         {busca_site("receitas.example")}},
        // A folder id that the kept list lacks is looked for once more before it counts as gone.
        {"AdicionarPastaSumiu", {{"op", "adicionar_link"}, {"url", "https://novo.example"}, {"pasta", 999}}, PASTA_SUMIU,
         {GET_PASTAS}},
        {"AdicionarNaoEhSite", {{"op", "adicionar_link"}, {"url", "banco do brasil"}},
         "\"banco do brasil\" não parece um endereço de site (só http e https).", {}},
        {"AdicionarSemHost", {{"op", "adicionar_link"}, {"url", "http://"}},
         "\"http://\" não parece um endereço de site (só http e https).", {}},
        // Another scheme is judged as typed, never made the host or user of an https address.
        {"AdicionarMailto", {{"op", "adicionar_link"}, {"url", "mailto:ana@example.com"}, {"titulo", "Ana"}},
         "\"mailto:ana@example.com\" não parece um endereço de site (só http e https).", {}},
        {"AdicionarFtp", {{"op", "adicionar_link"}, {"url", "ftp://files.example/x.zip"}, {"titulo", "Zip"}},
         "\"ftp://files.example/x.zip\" não parece um endereço de site (só http e https).", {}},
        {"AdicionarEsquemaMaiusculo",
         {{"op", "adicionar_link"}, {"url", "HTTP://Maiusculo.example"}, {"titulo", "M"}},
         pendente::AdicionarLink{dados("M", "http://Maiusculo.example", std::nullopt), std::nullopt, std::nullopt, false},
         {busca_site("maiusculo.example")}},
        {"AdicionarHostComPorta", {{"op", "adicionar_link"}, {"url", "porta.example:8080/a"}, {"titulo", "P"}},
         pendente::AdicionarLink{dados("P", "https://porta.example:8080/a", std::nullopt), std::nullopt, std::nullopt,
                                 false},
         {busca_site("porta.example")}},

        {"EditarTituloVazio",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "  "}, {"url", "ftp://x"}, {"pasta", 999}},
         "O título não pode ficar vazio.", {}},
        {"EditarEnderecoSemHost",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "T"}, {"url", "http://"}, {"pasta", nullptr}},
         "Esse endereço não parece um site (só http e https).", {}},
        {"EditarEnderecoComEspaco",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "T"}, {"url", "exa mple.com"}, {"pasta", nullptr}},
         "Esse endereço não parece um site (só http e https).", {}},
        {"EditarNadaMudou",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", " Receitas do blog "},
          {"url", "https://receitas.example/"}, {"pasta", cozinha}},
         NADA_MUDOU, {}},
        {"EditarSemPastaMove",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "Receitas do blog"},
          {"url", "https://receitas.example/"}, {"pasta", nullptr}},
         pendente::EditarLink{receitas_lido(), dados(std::nullopt, std::nullopt, "sem-pasta"), std::nullopt, false}, {}},
        {"EditarCaixaEEndereco",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "receitas do blog"},
          {"url", "receitas.example/novo"}, {"pasta", cozinha}},
         pendente::EditarLink{receitas_lido(), dados("receitas do blog", "https://receitas.example/novo", std::nullopt),
                              "Cozinha", false},
         {}},
        {"EditarMailto",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "T"}, {"url", "mailto:ana@example.com"},
          {"pasta", cozinha}},
         "Esse endereço não parece um site (só http e https).", {}},
        {"EditarFtp",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "T"}, {"url", " ftp://files.example/x.zip"},
          {"pasta", cozinha}},
         "Esse endereço não parece um site (só http e https).", {}},
        {"EditarPastaSumiu",
         {{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "T"}, {"url", "x.example"}, {"pasta", 999}},
         PASTA_SUMIU, {GET_PASTAS}},

        {"MoverJaEsta", {{"op", "mover_link"}, {"favorito", favorito_json(solto, "Solto", "https://solto.example", {})}, {"pasta", nullptr}},
         "O link já está nessa pasta.", {}},
        {"MoverParaDev", {{"op", "mover_link"}, {"favorito", receitas_json()}, {"pasta", dev}},
         pendente::EditarLink{receitas_lido(), dados(std::nullopt, std::nullopt, id(dev)), "Dev", false}, {}},
        {"MoverParaFora", {{"op", "mover_link"}, {"favorito", receitas_json()}, {"pasta", nullptr}},
         pendente::EditarLink{receitas_lido(), dados(std::nullopt, std::nullopt, "sem-pasta"), std::nullopt, false}, {}},
        {"MoverPastaSumiu", {{"op", "mover_link"}, {"favorito", receitas_json()}, {"pasta", 999}}, PASTA_SUMIU,
         {GET_PASTAS}},

        {"ExcluirLink", {{"op", "excluir_link"}, {"favorito", receitas_json()}}, pendente::ExcluirLink{receitas_lido()}, {}},

        {"CriarPasta", {{"op", "criar_pasta"}, {"nome", "  Leituras "}}, pendente::CriarPasta{"Leituras"}, {}},
        {"CriarPastaRepetida", {{"op", "criar_pasta"}, {"nome", "COZINHA"}}, "Você já tem a pasta \"Cozinha\".", {}},
        {"CriarPastaSemNome", {{"op", "criar_pasta"}, {"nome", " "}}, "Qual o nome da pasta?", {}},

        {"RenomearIgual", {{"op", "renomear_pasta"}, {"pasta", cozinha}, {"nome", " Cozinha "}}, NADA_MUDOU, {}},
        {"RenomearVazio", {{"op", "renomear_pasta"}, {"pasta", cozinha}, {"nome", ""}}, NADA_MUDOU, {}},
        {"RenomearSumiuAntesDoNome", {{"op", "renomear_pasta"}, {"pasta", 999}, {"nome", ""}}, PASTA_SUMIU,
         {GET_PASTAS}},
        {"RenomearCortaEm100", {{"op", "renomear_pasta"}, {"pasta", cozinha}, {"nome", longo}},
         pendente::RenomearPasta{korvane::Pasta{cozinha, "Cozinha", 1}, std::string(100, 'x')}, {}},

        {"ExcluirPastaLeDeNovo", {{"op", "excluir_pasta"}, {"pasta", cozinha}},
         pendente::ExcluirPasta{korvane::Pasta{cozinha, "Cozinha", 1}}, {GET_PASTAS}},
        {"ExcluirPastaSumiu", {{"op", "excluir_pasta"}, {"pasta", 999}}, PASTA_SUMIU, {GET_PASTAS}},
    };
    // Editing checks title and address locally, then compares after trimming, so unchanged input
    // gives "Nada mudou.". A null folder moves the bookmark out as "sem-pasta". A changed field is
    // sent alone, with the folder left unset when it is unchanged. Moving to the folder it is
    // already in is refused. Deleting a folder reads the list again. A rename is cut to 100
    // characters, and a blank one changes nothing, but an unknown id is reported first.
    verificar(casos);
}

TEST_F(AppManual, TituloBuscadoDaPaginaOuODominio) {
    httplib::Server site;
    site.Get("/", [](const httplib::Request&, httplib::Response& res) {
        // The title has spaces inside and around it. The program stores it trimmed, with inner
        // runs of spaces collapsed to one.
        res.set_content("<html><head><title> Página  do site </title></head></html>", "text/html; charset=utf-8");
    });
    // An ephemeral port on the loopback address, so the test needs no fixed free port.
    const int porta = site.bind_to_any_port("127.0.0.1");
    std::thread servindo([&] { site.listen_after_bind(); });
    while (!site.is_running()) std::this_thread::sleep_for(1ms);
    conectar();

    const std::string endereco = "http://127.0.0.1:" + std::to_string(porta) + "/";
    ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", endereco}}));
    // With no title typed, the page's title is fetched.
    EXPECT_EQ(std::get<pendente::AdicionarLink>(*pendente_agora()).dados.titulo, "Página do site");
    // The test's server is stopped and its thread joined before the next cases, which must not
    // reach it.
    site.stop();
    servindo.join();

    // Nothing listens there: no title, so the host stands in for it.
    const std::string fechado = "http://127.0.0.1:1/pagina";
    // Port 1 has no listener here, so the fetch fails and the host becomes the title.
    ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", fechado}}));
    EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::AdicionarLink{
                                    dados("127.0.0.1", fechado, std::nullopt), std::nullopt, std::nullopt, false}));
    // A title typed by the user is not fetched, and is cut to 255 characters.
    ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", fechado}, {"titulo", std::string(300, 't')}}));
    // 300 characters typed are cut to 255 and no page is fetched.
    EXPECT_EQ(std::get<pendente::AdicionarLink>(*pendente_agora()).dados.titulo, std::string(255, 't'));
}

TEST_F(AppManual, AvisoDeRepetidoOlhaAlemDosPrimeiros20) {
    // The saved copy is the oldest of 30 bookmarks of the same site: the service lists it last.
    duplo.adicionar_favorito({.titulo = "Original", .url = "https://muitos.example/0"});
    for (int i = 1; i < 30; ++i)
        duplo.adicionar_favorito({.titulo = "Item " + std::to_string(i), .url = "https://muitos.example/" + std::to_string(i)});
    conectar();
    // The trailing slash makes this a different text but the same link, which is what triggers the
    // warning.
    ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", "https://muitos.example/0/"}, {"titulo", "X"}}));
    const auto adicionar = std::get<pendente::AdicionarLink>(*pendente_agora());
    // The warning names no folder because "Original" has none.
    EXPECT_EQ(adicionar.aviso, "Atenção: você já tem esse link (\"Original\").");
    // One search of up to 100 results finds it, without reading more pages.
    EXPECT_EQ(alvos(), std::vector<std::string>{busca_site("muitos.example")});
}

// ---- folders changed by writes that do not read the folder list again ------------------

// The writes that make, rename, move or delete a folder without reading the kept folder list
// again (the folder tree's commands, loading a bundle there, and the notes' folder writes,
// since notes and links share one folder tree): a link then goes into the folder as it now
// is, chosen by id or named as a new folder. A folder gone is refused by id and made anew by
// name; a renamed folder's old name makes a new folder too.
TEST_F(AppManual, LinkVaiParaAPastaComoElaEstaDepoisDeCadaEscrita) {
    // One folder for each write that changes a folder, so no write sees another write's effect.
    const std::uint64_t sala = duplo.adicionar_pasta("Sala");
    const std::uint64_t quarto = duplo.adicionar_pasta("Quarto");
    const std::uint64_t garagem = duplo.adicionar_pasta("Garagem");
    const std::uint64_t escritorio = duplo.adicionar_pasta("Escritório");
    const std::uint64_t porao = duplo.adicionar_pasta("Porão");
    conectar();

    // Parses a reply, or records the failure and gives an empty object. Later `.value` calls then
    // fall back to their defaults.
    const auto dados_de = [](const Resultado& r) {
        if (!r) {
            ADD_FAILURE() << r.error();
            return Json::object();
        }
        return Json::parse(*r);
    };
    const auto confirmar = [&] {
        const auto r = chamar("confirmar");
        EXPECT_TRUE(r) << r.error();
    };
    // Looks the folder up in the double by name and gives 0 when it is missing. The ASSERT_NE on
    // the id then stops that write.
    const auto id_da_pasta_chamada = [&](std::string_view nome) {
        const auto pasta = duplo.conta().pasta(nome);
        EXPECT_NE(pasta, nullptr) << nome;
        return pasta ? pasta->id : 0;
    };
    // Finds the saved bookmark by its unique address and gives its folder.
    const auto pasta_do_link = [&](const std::string& url) -> std::optional<std::uint64_t> {
        for (const auto& f : duplo.conta().favoritos)
            if (f.url == url) return f.pasta;
        ADD_FAILURE() << "link não salvo: " << url;
        return std::nullopt;
    };
    // Counts reads of the folder list. Each form may read it at most once more.
    const auto leituras_das_pastas = [&] { return std::ranges::count(alvos(), GET_PASTAS); };

    // Where a link should now go: the folder's id and current name; `existe` false for a folder
    // deleted; `nome_antigo` for one renamed; `no_topo` false for one moved into another (its
    // name, typed as a new folder, then names a new top-level folder).
    struct Pasta {
        std::uint64_t id = 0;
        std::string nome;
        bool existe = true;
        std::optional<std::string> nome_antigo{};
        bool no_topo = true;
    };
    struct Escrita {
        const char* nome;
        std::function<Pasta()> escrever;
        std::vector<std::string> pedidos;  // the write's own requests, nothing more
    };
    // The first page of 100 notes, read when notes without a folder are counted.
    const std::string notas_ids = "GET /api/v1/notas?limite=100&pagina=1";
    const std::vector<Escrita> escritas = {
        {"ArvoreCriar",
         [&] { return Pasta{dados_de(chamar("pasta_criar", {{"nome", "Casa"}})).value("id", std::uint64_t{0}), "Casa"}; },
         {"POST /api/v1/pastas"}},
        {"ArvoreRenomear",
         [&] {
             // A renamed folder: its new name must find it, and its old name must make a new
             // folder.
             dados_de(chamar("pasta_renomear", {{"id", sala}, {"nome", "Sala de estar"}}));
             return Pasta{sala, "Sala de estar", true, "Sala"};
         },
         {"PATCH /api/v1/pastas/" + id(sala)}},
        {"ArvoreMover",
         [&] {
             // A folder moved into Dev is no longer top-level, so its name typed as a new folder
             // makes another one.
             dados_de(chamar("pasta_mover", {{"id", quarto}, {"pai", dev}}));
             return Pasta{quarto, "Quarto", true, std::nullopt, false};
         },
         {"PATCH /api/v1/pastas/" + id(quarto)}},
        {"ArvoreExcluir",
         [&] {
             // Deleted without confirmation: its id must be refused and its name must make a new
             // folder.
             dados_de(chamar("pasta_excluir", {{"id", garagem}, {"confirmar", false}}));
             return Pasta{garagem, "Garagem", false};
         },
         {"DELETE /api/v1/pastas/" + id(garagem) + "?confirmar=false"}},
        {"ArvoreCarregarPacote",
         [&] {
             // The bundle's load makes a folder, and the reply gives its id and name.
             const Json carga = dados_de(chamar("pacote_carregar", {{"identificador", "teste.ferramentas"}, {"codigo", ""}}));
             return Pasta{carga.value("pasta_id", std::uint64_t{0}), carga.value("pasta", std::string())};
         },
         {"POST /api/v1/pacotes/teste.ferramentas/carregar"}},
        {"NotaCriadaComPastaNova",
         [&] {
             // The note's own write makes the folder, so there is no separate folder request
             // before the POST of the note.
             dados_de(manual({{"op", "criar_nota"}, {"texto", "x"}, {"pasta_nova", "Ideias"}}));
             confirmar();
             return Pasta{id_da_pasta_chamada("Ideias"), "Ideias"};
         },
         {GET_PASTAS_NOTAS, "POST /api/v1/notas"}},
        // Made at once by the note form, and kept although the note is then cancelled.
        {"NotaComPastaSoDeDigitosCancelada",
         [&] {
             // A digits-only name is made at once by the form, since the write would read it as an
             // id. It stays after the note is cancelled.
             dados_de(manual({{"op", "criar_nota"}, {"texto", "x"}, {"pasta_nova", "2024"}}));
             dados_de(chamar("cancelar"));
             return Pasta{id_da_pasta_chamada("2024"), "2024"};
         },
         {GET_PASTAS_NOTAS, "POST /api/v1/pastas-notas"}},
        {"NotaEditadaComPastaNova",
         [&] {
             // The edit reads the note, the notes' folders and the note again before the PATCH, as
             // this write's request list records.
             dados_de(manual({{"op", "editar_nota"}, {"id", compras}, {"titulo", "Compras"}, {"original", "a\nb\n"},
                              {"conteudo", "a\nb\n"}, {"pasta", nullptr}, {"pasta_nova", "Mercado"}}));
             confirmar();
             return Pasta{id_da_pasta_chamada("Mercado"), "Mercado"};
         },
         {"GET /api/v1/notas/" + id(compras), GET_PASTAS_NOTAS, "GET /api/v1/notas/" + id(compras),
          "PATCH /api/v1/notas/" + id(compras)}},
        {"PastaDeNotasCriada",
         [&] {
             dados_de(manual({{"op", "criar_pasta_nota"}, {"nome", "Viagens"}}));
             confirmar();
             return Pasta{id_da_pasta_chamada("Viagens"), "Viagens"};
         },
         {GET_PASTAS_NOTAS, "POST /api/v1/pastas-notas"}},
        {"PastaDeNotasRenomeada",
         [&] {
             dados_de(manual({{"op", "renomear_pasta_nota"}, {"pasta", escritorio}, {"nome", "Estúdio"}}));
             confirmar();
             return Pasta{escritorio, "Estúdio", true, "Escritório"};
         },
         {GET_PASTAS_NOTAS, "PATCH /api/v1/pastas-notas/" + id(escritorio)}},
        {"PastaDeNotasExcluida",
         [&] {
             dados_de(manual({{"op", "excluir_pasta_nota"}, {"pasta", porao}}));
             confirmar();
             return Pasta{porao, "Porão", false};
         },
         {GET_PASTAS_NOTAS, "DELETE /api/v1/pastas-notas/" + id(porao) + "?confirmar=false"}},
        {"NotasSemPastaReunidas",
         [&] {
             // Naming notes without a folder reads the folders, the notes and the files to count
             // them, then makes the folder.
             dados_de(manual({{"op", "nomear_sem_pasta_nota"}, {"nome", "Soltas"}}));
             confirmar();
             return Pasta{id_da_pasta_chamada("Soltas"), "Soltas"};
         },
         {GET_PASTAS_NOTAS, notas_ids, "GET /api/v1/arquivos-notas", "POST /api/v1/pastas-notas"}},
    };

    // A counter shared by every write, so each link's address is unique and `pasta_do_link` finds
    // the right one.
    int n = 0;
    for (const Escrita& escrita : escritas) {
        SCOPED_TRACE(escrita.nome);
        duplo.limpar_requisicoes();
        const Pasta pasta = escrita.escrever();
        ASSERT_NE(pasta.id, 0u);
        // The write's own requests exactly. A form that reread anything extra would show here.
        EXPECT_EQ(alvos(), escrita.pedidos);

        // A link named into a folder by the form's new-folder field.
        const auto por_nome = [&](const std::string& nome, std::optional<std::uint64_t> existente) {
            SCOPED_TRACE(nome);
            const std::string url = "https://nome" + std::to_string(++n) + ".example/";
            duplo.limpar_requisicoes();
            ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", url}, {"titulo", "Por nome"}, {"pasta_nova", nome}}));
            // At most one extra read of the folder list per form.
            EXPECT_LE(leituras_das_pastas(), 1);
            if (existente)
                EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::AdicionarLink{
                                                dados("Por nome", url, id(*existente)), nome, std::nullopt, false}));
            else
                EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::AdicionarLink{dados("Por nome", url, nome), nome,
                                                                                      std::nullopt, true}));
            confirmar();
            const auto destino = pasta_do_link(url);
            if (existente) {
                EXPECT_EQ(destino, existente);
            } else {
                ASSERT_TRUE(destino);
                EXPECT_NE(*destino, pasta.id);
                const auto nova = duplo.conta().pasta(*destino);
                ASSERT_NE(nova, nullptr);
                EXPECT_EQ(nova->nome, nome);
            }
        };

        // First what reads no more than the kept list: a name, and making a folder of that name.
        if (!pasta.existe) {
            duplo.limpar_requisicoes();
            EXPECT_EQ(Json::parse(*manual({{"op", "criar_pasta"}, {"nome", pasta.nome}}))["saida"]["tipo"], "confirmar");
            EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::CriarPasta{pasta.nome}));
            EXPECT_LE(leituras_das_pastas(), 1);
        }
        // Only a folder that still exists and sits at the top level is found by name.
        por_nome(pasta.nome, pasta.existe && pasta.no_topo ? std::optional<std::uint64_t>(pasta.id) : std::nullopt);
        // A renamed folder's old name now names a new folder.
        if (pasta.nome_antigo) por_nome(*pasta.nome_antigo, std::nullopt);

        // Then by id.
        const std::string url_id = "https://id" + std::to_string(++n) + ".example/";
        duplo.limpar_requisicoes();
        const auto r = manual({{"op", "adicionar_link"}, {"url", url_id}, {"titulo", "Por id"}, {"pasta", pasta.id},
                               {"pasta_nova", ""}});
        ASSERT_TRUE(r) << r.error();
        // An existing folder chosen by id takes the link under its current name.
        if (pasta.existe) {
            EXPECT_LE(leituras_das_pastas(), 1);
            EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::AdicionarLink{
                                            dados("Por id", url_id, id(pasta.id)), pasta.nome, std::nullopt, false}));
            confirmar();
            EXPECT_EQ(pasta_do_link(url_id), pasta.id);
        } else {
            // A deleted folder's id is refused after exactly one read of the list.
            EXPECT_EQ(Json::parse(*r)["saida"], Json({{"tipo", "mensagem"}, {"texto", PASTA_SUMIU}}));
            EXPECT_EQ(alvos(), std::vector<std::string>{GET_PASTAS});
        }
    }
}

// A folder made elsewhere (on the site, on another device) since the kept list was read is
// found by one more read; an id that no folder has is refused after exactly that one read.
TEST_F(AppManual, PastaQueAListaNaoTemELidaMaisUmaVez) {
    conectar();
    struct Operacao {
        const char* nome;
        std::function<Json(std::uint64_t)> op;
        std::function<app::AcaoPendente(std::uint64_t, const std::string&)> esperado;
        std::vector<std::string> pedidos;
    };
    const std::vector<Operacao> operacoes = {
        {"AdicionarLink",
         [](std::uint64_t p) {
             // Adding reads the folder list before the duplicate search.
             return Json{{"op", "adicionar_link"}, {"url", "https://varanda.example/"}, {"titulo", "V"}, {"pasta", p}};
         },
         [](std::uint64_t p, const std::string& nome) {
             return pendente::AdicionarLink{dados("V", "https://varanda.example/", id(p)), nome, std::nullopt, false};
         },
         {GET_PASTAS, busca_site("varanda.example")}},
        {"EditarLink",
         [&](std::uint64_t p) {
             return Json{{"op", "editar_link"}, {"favorito", receitas_json()}, {"titulo", "Receitas do blog"},
                         {"url", "https://receitas.example/"}, {"pasta", p}};
         },
         [&](std::uint64_t p, const std::string& nome) {
             return pendente::EditarLink{receitas_lido(), dados(std::nullopt, std::nullopt, id(p)), nome, false};
         },
         {GET_PASTAS}},
        {"MoverLink", [&](std::uint64_t p) { return Json{{"op", "mover_link"}, {"favorito", receitas_json()}, {"pasta", p}}; },
         [&](std::uint64_t p, const std::string& nome) {
             return pendente::EditarLink{receitas_lido(), dados(std::nullopt, std::nullopt, id(p)), nome, false};
         },
         {GET_PASTAS}},
        {"RenomearPasta", [](std::uint64_t p) { return Json{{"op", "renomear_pasta"}, {"pasta", p}, {"nome", "Outro nome"}}; },
         [](std::uint64_t p, const std::string& nome) {
             // The third field matches 1 for Cozinha, which holds one bookmark, and 0 here for a
             // folder just made.
             return pendente::RenomearPasta{korvane::Pasta{p, nome, 0}, "Outro nome"};
         },
         {GET_PASTAS}},
    };
    for (const Operacao& operacao : operacoes) {
        SCOPED_TRACE(operacao.nome);
        const std::string nome = std::string("Feita no site por ") + operacao.nome;
        // Made in the double after connecting, so the program's kept list lacks it.
        const std::uint64_t feita = duplo.adicionar_pasta(nome);
        // The same operation is checked twice: with the new folder, found by one read, and with an
        // unknown id, refused after one read.
        verificar({{"Achada", operacao.op(feita), operacao.esperado(feita, nome), operacao.pedidos},
                   {"Desconhecida", operacao.op(999), PASTA_SUMIU, {GET_PASTAS}}});
    }
}

// ---- folders as the account holds them --------------------------------------------------

// Where a form's write by folder name lands: in the top-level folder of that name, the one the
// account had or a new one. Several writes of one name land in the same folder.
struct Destinos {
    DuploServico& duplo;
    // The first folder made for each name. Later writes of that name must land in it.
    std::map<std::string, std::uint64_t> novas{};

    // The folder an item sits in, checked against `existente` (a folder the account had) or,
    // without one, a new top-level folder named `nome` that is none of `antigas`.
    void conferir(std::optional<std::uint64_t> pasta, const std::string& nome, std::optional<std::uint64_t> existente,
                  const std::vector<std::uint64_t>& antigas) {
        ASSERT_TRUE(pasta) << "sem pasta";
        if (existente) {
            EXPECT_EQ(*pasta, *existente);
            return;
        }
        const auto nova = duplo.conta().pasta(*pasta);
        ASSERT_NE(nova, nullptr);
        EXPECT_EQ(nova->nome, nome);
        // A folder made from a typed name must be top-level.
        EXPECT_FALSE(nova->pai) << "pasta nova dentro de outra";
        EXPECT_EQ(std::ranges::count(antigas, *pasta), 0) << "foi para uma pasta que já existia";
        // `emplace` keeps the first entry, so a name seen before compares against the folder
        // recorded the first time.
        const auto [feita, primeira] = novas.emplace(nome, *pasta);
        if (!primeira) {
            EXPECT_EQ(*pasta, feita->second) << "a mesma pasta nova duas vezes";
        }
    }
};

// The account changed beside the program (on the site, on another device) while it runs: a
// folder deleted, renamed, moved into another or made. The page reads the tree, as it does
// each time the window is shown, and the forms then resolve folder names as the account now
// holds them. So does a tree write whose answer was lost although the service applied it, a
// confirmed rename whose folder reload failed, and a confirmation that the service refused
// because the folder had gone, tried again.
TEST_F(AppManual, PastasMudadasForaDoProgramaValemComoEstaoAgora) {
    const std::uint64_t fotos = duplo.adicionar_pasta("Fotos");
    const std::uint64_t receitas_pasta = duplo.adicionar_pasta("Receitas");
    const std::uint64_t mudanca = duplo.adicionar_pasta("Mudança");
    const std::uint64_t resposta_perdida = duplo.adicionar_pasta("Antes");
    const std::uint64_t recarga_falhou = duplo.adicionar_pasta("Jardim");
    const std::uint64_t praia = duplo.adicionar_pasta("Praia");
    conectar();
    // The site, through the service's API with the same account.
    const korvane::ClienteApi site = korvane::criar_cliente_api("kvn_boa", duplo.origem());
    std::uint64_t feita_no_site = 0;

    struct Linha {
        const char* nome;
        std::function<void()> mudar;
        bool ler_arvore;
        std::string nome_dado;                  // typed as a new folder
        std::function<std::optional<std::uint64_t>()> por_nome;  // the folder it names, or a new one
        std::function<std::uint64_t()> por_id;  // the folder chosen from the list
        std::optional<std::string> nome_do_id;  // its name now; none: gone
    };
    // `nenhuma` means the typed name must make a new folder. `fixa` and `fixo` return a fixed id,
    // in the two shapes the table's fields take.
    const auto nenhuma = [] { return std::optional<std::uint64_t>(); };
    const auto fixa = [](std::uint64_t id) { return [id] { return std::optional<std::uint64_t>(id); }; };
    const auto fixo = [](std::uint64_t id) { return [id] { return id; }; };
    // Rows: a folder deleted on the site; renamed there, typed by its old name and then by its new
    // name, matched regardless of case and accent; moved inside Dev; made there and typed in other
    // case; renamed with the reply lost; renamed here with a failed reload; deleted while a link
    // waited for it.
    const std::vector<Linha> linhas = {
        {"ExcluidaNoSite", [&] { ASSERT_TRUE(site.excluir_pasta(fotos, true)); }, true, "Fotos", nenhuma, fixo(fotos),
         std::nullopt},
        {"RenomeadaNoSiteNomeAntigo", [&] { ASSERT_TRUE(site.renomear_pasta(receitas_pasta, "Culinária")); }, true,
         "Receitas", nenhuma, fixo(receitas_pasta), "Culinária"},
        {"RenomeadaNoSiteNomeNovo", [] {}, true, "culinaria", fixa(receitas_pasta), fixo(receitas_pasta), "Culinária"},
        {"MovidaNoSiteParaDentroDeOutra",
         [&] {
             // A raw PATCH that sets the parent moves the folder inside Dev.
             ASSERT_TRUE(site.requisicao_bruta(korvane::Metodo::PATCH, "/pastas/" + id(mudanca), {}, Json{{"pai", dev}}));
         },
         true, "Mudança", nenhuma, fixo(mudanca), "Mudança"},
        {"FeitaNoSite",
         [&] {
             const auto criada = site.criar_pasta("Feita no site");
             ASSERT_TRUE(criada);
             feita_no_site = criada->id;
         },
         true, "feita no SITE", [&] { return std::optional<std::uint64_t>(feita_no_site); }, [&] { return feita_no_site; },
         "Feita no site"},
        // The rename reaches the service, its answer does not: the program says it failed, and
        // no tree is read before the forms are used.
        {"RenomeadaComRespostaPerdida",
         [&] {
             // The PATCH's answer is given with a declared length of 100000. The command fails,
             // while the double has applied the rename.
             duplo.injetar_falha(Falha{.prefixo = "/api/v1/pastas/", .metodo = "PATCH", .status = 0,
                                       .tamanho_declarado = "100000"});
             const auto r = chamar("pasta_renomear", {{"id", resposta_perdida}, {"nome", "Depois"}});
             EXPECT_FALSE(r) << *r;
             EXPECT_EQ(duplo.conta().pasta(resposta_perdida)->nome, "Depois");
         },
         false, "Antes", nenhuma, fixo(resposta_perdida), "Depois"},
        // A rename confirmed here is applied, and the folder list read right after it fails.
        {"RenomeadaAquiRecargaFalhou",
         [&] {
             ASSERT_TRUE(manual({{"op", "renomear_pasta"}, {"pasta", recarga_falhou}, {"nome", "Horta"}}));
             // The failure is injected after the rename is pending, so only the reload that
             // follows the confirmation fails.
             duplo.injetar_falha(Falha{.prefixo = "/api/v1/pastas", .metodo = "GET"});
             duplo.limpar_requisicoes();
             const auto r = chamar("confirmar");
             ASSERT_TRUE(r) << r.error();
             // The PATCH and then one folder read. The confirmation still succeeds.
             EXPECT_EQ(alvos(), (std::vector<std::string>{"PATCH /api/v1/pastas/" + id(recarga_falhou), GET_PASTAS}));
             EXPECT_EQ(duplo.conta().pasta(recarga_falhou)->nome, "Horta");
         },
         false, "Jardim", nenhuma, fixo(recarga_falhou), "Horta"},
        // A link waits for confirmation in "Praia" while the site deletes that folder: the
        // service refuses the write, and the forms, used again at once, know the folder gone.
        {"ConfirmacaoRecusadaPastaSumiu",
         [&] {
             ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", "https://mar.example/"}, {"titulo", "Mar"},
                                 {"pasta", praia}, {"pasta_nova", ""}}));
             ASSERT_TRUE(site.excluir_pasta(praia, true));
             const auto r = chamar("confirmar");
             ASSERT_FALSE(r);
             // The service's refusal names the folder's id, and the confirmation returns it as an
             // error.
             EXPECT_EQ(r.error(), "A pasta " + id(praia) + " não existe.");
         },
         false, "Praia", nenhuma, fixo(praia), std::nullopt},
    };

    Destinos destinos{duplo};
    // Every folder the account had before the test. A folder made by name must be none of these.
    const std::vector<std::uint64_t> antigas = {fotos, receitas_pasta, mudanca, resposta_perdida, recarga_falhou,
                                                praia, cozinha,        dev,     vazia};
    int n = 0;
    // One row at a time; a row that fails stops there and the next one still runs.
    const auto usar = [&](const Linha& linha) {
        SCOPED_TRACE(linha.nome);
        linha.mudar();
        if (linha.ler_arvore) {
            // The page reads the tree as it does each time the window is shown. The rows with lost
            // answers skip this.
            ASSERT_TRUE(chamar("arvore"));
        }
        const std::optional<std::uint64_t> existente = linha.por_nome();

        // A link with the name typed as a new folder: the question names the folder as it is.
        const std::string url = "https://nome" + std::to_string(++n) + ".example/";
        ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", url}, {"titulo", "T"}, {"pasta_nova", linha.nome_dado}}));
        const auto pendente_link = pendente_agora();
        ASSERT_TRUE(pendente_link);
        const auto& adicionar = std::get<pendente::AdicionarLink>(*pendente_link);
        // `nova` is set exactly when no existing folder matches the name.
        EXPECT_EQ(adicionar.nova, !existente);
        if (existente) {
            EXPECT_EQ(adicionar.dados.pasta, id(*existente));
        }
        ASSERT_TRUE(chamar("confirmar"));
        // The link just confirmed is the account's last bookmark.
        destinos.conferir(duplo.conta().favoritos.back().pasta, linha.nome_dado, existente, antigas);

        // A note given the same name.
        ASSERT_TRUE(manual({{"op", "criar_nota"}, {"texto", "nota " + std::to_string(n)}, {"pasta_nova", linha.nome_dado}}));
        ASSERT_TRUE(chamar("confirmar"));
        // The note form resolves the same name to the same folder, or to the new folder the link
        // made.
        destinos.conferir(duplo.conta().notas.back().pasta, linha.nome_dado, existente, antigas);

        // A link into the folder chosen from the list, by id.
        const std::string url_id = "https://id" + std::to_string(n) + ".example/";
        const auto r = manual({{"op", "adicionar_link"}, {"url", url_id}, {"titulo", "T"}, {"pasta", linha.por_id()},
                               {"pasta_nova", ""}});
        ASSERT_TRUE(r) << r.error();
        if (!linha.nome_do_id) {
            EXPECT_EQ(Json::parse(*r)["saida"], Json({{"tipo", "mensagem"}, {"texto", PASTA_SUMIU}}));
            // A gone folder ends the row after the refusal.
            return;
        }
        EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::AdicionarLink{dados("T", url_id, id(linha.por_id())),
                                                                              linha.nome_do_id, std::nullopt, false}));
        ASSERT_TRUE(chamar("confirmar"));
        // A link chosen by id lands in that folder under its current name.
        EXPECT_EQ(duplo.conta().favoritos.back().pasta, linha.por_id());
    };
    for (const Linha& linha : linhas) usar(linha);
}

// A name typed as a new folder in the link and note forms names a top-level folder, as the
// service reads a name: one the account has at the top level is used, a subfolder of that name
// is not (it is chosen from the list), and otherwise a new top-level folder is made.
TEST_F(AppManual, NomeDePastaNovaEhDeUmaPastaDoTopo) {
    // Desenvolvimento holds C++, which holds Bibliotecas, and also holds 2024. Música holds a
    // Jazz, and another Jazz sits at the top level.
    const std::uint64_t desenvolvimento = duplo.adicionar_pasta("Desenvolvimento");
    const std::uint64_t cpp = duplo.adicionar_pasta("C++", desenvolvimento);
    const std::uint64_t bibliotecas = duplo.adicionar_pasta("Bibliotecas", cpp);
    const std::uint64_t ano = duplo.adicionar_pasta("2024", desenvolvimento);
    const std::uint64_t musica = duplo.adicionar_pasta("Música");
    const std::uint64_t jazz_sub = duplo.adicionar_pasta("Jazz", musica);
    const std::uint64_t jazz = duplo.adicionar_pasta("Jazz");
    conectar();

    struct Linha {
        const char* nome;
        std::string nome_dado;
        std::optional<std::uint64_t> existente;  // the top-level folder it names; none: a new one
    };
    // Names found only in subfolders make new top-level folders. "musica" finds Música regardless
    // of case and accent. Jazz, present at both levels, takes the top-level one.
    const std::vector<Linha> linhas = {
        {"SoSubpasta", "C++", std::nullopt},
        {"SoSubpastaFunda", "bibliotecas", std::nullopt},
        {"SoSubpastaSoDigitos", "2024", std::nullopt},
        {"SoNoTopo", "musica", musica},
        {"NosDoisNiveis", "Jazz", jazz},
        {"EmNenhumLugar", "Viagem", std::nullopt},
    };
    // One Destinos for all rows, so a name that made a new folder for the link must send the note
    // and the edit there too.
    Destinos destinos{duplo};
    const std::vector<std::uint64_t> antigas = {desenvolvimento, cpp, bibliotecas, ano, musica, jazz_sub, jazz,
                                                cozinha,         dev, vazia};
    int n = 0;
    const auto usar = [&](const Linha& linha) {
        SCOPED_TRACE(linha.nome);
        const std::string url = "https://topo" + std::to_string(++n) + ".example/";
        ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", url}, {"titulo", "T"}, {"pasta_nova", linha.nome_dado}}));
        const auto espera = pendente_agora();
        ASSERT_TRUE(espera);
        EXPECT_EQ(std::get<pendente::AdicionarLink>(*espera).nova, !linha.existente);
        ASSERT_TRUE(chamar("confirmar"));
        destinos.conferir(duplo.conta().favoritos.back().pasta, linha.nome_dado, linha.existente, antigas);

        ASSERT_TRUE(manual({{"op", "criar_nota"}, {"texto", "nota " + std::to_string(n)}, {"pasta_nova", linha.nome_dado}}));
        ASSERT_TRUE(chamar("confirmar"));
        destinos.conferir(duplo.conta().notas.back().pasta, linha.nome_dado, linha.existente, antigas);

        // The note "Compras", moved by the editor's new-folder field.
        ASSERT_TRUE(manual({{"op", "editar_nota"}, {"id", compras}, {"titulo", "Compras"}, {"original", "a\nb\n"},
                            {"conteudo", "a\nb\n"}, {"pasta", nullptr}, {"pasta_nova", linha.nome_dado}}));
        ASSERT_TRUE(chamar("confirmar"));
        destinos.conferir(duplo.conta().nota(compras)->pasta, linha.nome_dado, linha.existente, antigas);
    };
    for (const Linha& linha : linhas) usar(linha);
}

// ---- notes, notes folders and note files -----------------------------------------------

TEST_F(AppManual, NotasPastasDeNotasEArquivos) {
    conectar();
    // Dev as a note's folder, for the move-out case.
    const korvane::PastaRef ref_dev{dev, "Dev"};
    const std::string notas_ids = "GET /api/v1/notas?limite=100&pagina=1";
    // A note's folder given by id is taken without checking, as the text "5" with no request. A
    // typed name wins over it and is resolved after reading the notes' folders, regardless of case
    // and accent. An empty title takes the trimmed text, and text "x" gives title "X". Names clash
    // with the shared folder tree regardless of case.
    const std::vector<Caso> casos = {
        {"CriarNotaVazia", {{"op", "criar_nota"}, {"titulo", "T"}, {"texto", "  "}, {"pasta_nova", "2024"}}, "O que anotar?", {}},
        {"CriarNotaNaPastaSemConferir", {{"op", "criar_nota"}, {"titulo", ""}, {"texto", " Comprar pão "}, {"pasta", 5}},
         pendente::CriarNota{"Comprar pão", "Comprar pão", std::nullopt, "5"}, {}},
        {"CriarNotaPastaPorNome", {{"op", "criar_nota"}, {"titulo", " T "}, {"texto", "x"}, {"pasta", 5}, {"pasta_nova", " cózinha "}},
         pendente::CriarNota{"T", "x", std::nullopt, id(cozinha)}, {GET_PASTAS_NOTAS}},
        {"CriarNotaPastaNova", {{"op", "criar_nota"}, {"titulo", "T"}, {"texto", "x"}, {"pasta_nova", "Ideias"}},
         pendente::CriarNota{"T", "x", std::nullopt, "Ideias"}, {GET_PASTAS_NOTAS}},
        {"CriarNotaSemPasta", {{"op", "criar_nota"}, {"texto", "x"}}, pendente::CriarNota{"X", "x", std::nullopt, std::nullopt}, {}},

        {"AcrescentarNada", {{"op", "acrescentar_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"texto", " \n"}},
         "Nada para acrescentar.", {}},
        {"Acrescentar", {{"op", "acrescentar_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"texto", " leite "}},
         pendente::AcrescentarNota{nota_lida(compras, "Compras", {}), "leite"}, {}},

        {"CriarPastaNotaSemNome", {{"op", "criar_pasta_nota"}, {"nome", "  "}}, "Qual o nome da pasta?", {}},
        {"CriarPastaNotaRepetida", {{"op", "criar_pasta_nota"}, {"nome", "DEV"}},
         "Você já tem uma pasta de notas com esse nome.", {GET_PASTAS_NOTAS}},
        {"CriarPastaNota", {{"op", "criar_pasta_nota"}, {"nome", " Ideias "}}, pendente::CriarPastaNota{"Ideias"}, {GET_PASTAS_NOTAS}},

        {"RenomearPastaNotaSumiu", {{"op", "renomear_pasta_nota"}, {"pasta", 999}, {"nome", ""}}, PASTA_NOTA_SUMIU, {GET_PASTAS_NOTAS}},
        {"RenomearPastaNotaIgual", {{"op", "renomear_pasta_nota"}, {"pasta", dev}, {"nome", "Dev "}}, NADA_MUDOU, {GET_PASTAS_NOTAS}},
        {"RenomearPastaNota", {{"op", "renomear_pasta_nota"}, {"pasta", dev}, {"nome", "Código"}},
         pendente::RenomearPastaNota{korvane::PastaNota{dev, "Dev", 1, 0}, "Código"}, {GET_PASTAS_NOTAS}},
        {"ExcluirPastaNota", {{"op", "excluir_pasta_nota"}, {"pasta", dev}},
         pendente::ExcluirPastaNota{korvane::PastaNota{dev, "Dev", 1, 0}}, {GET_PASTAS_NOTAS}},
        {"ExcluirPastaNotaSumiu", {{"op", "excluir_pasta_nota"}, {"pasta", 999}}, PASTA_NOTA_SUMIU, {GET_PASTAS_NOTAS}},

        {"NomearSemPasta", {{"op", "nomear_sem_pasta_nota"}, {"nome", " Soltas "}},
         pendente::NomearSemPastaNota{"Soltas", 1, 1}, {GET_PASTAS_NOTAS, notas_ids, "GET /api/v1/arquivos-notas"}},
        {"NomearSemPastaRepetida", {{"op", "nomear_sem_pasta_nota"}, {"nome", "cozinha"}},
         "Você já tem uma pasta de notas com esse nome.", {GET_PASTAS_NOTAS}},

        {"MoverNotaJaEsta", {{"op", "mover_nota"}, {"nota", nota_json(diario, "Diário", dev, "Dev")}, {"pasta", dev}},
         "A nota já está nessa pasta.", {}},
        {"MoverNotaSoltaJaEsta", {{"op", "mover_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"pasta", nullptr}},
         "A nota já está nessa pasta.", {}},
        {"MoverNotaParaFora", {{"op", "mover_nota"}, {"nota", nota_json(diario, "Diário", dev, "Dev")}, {"pasta", nullptr}},
         pendente::MoverNota{std::nullopt, nota_lida(diario, "Diário", ref_dev), "Sem pasta"}, {}},
        {"MoverNota", {{"op", "mover_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"pasta", cozinha}},
         pendente::MoverNota{cozinha, nota_lida(compras, "Compras", {}), "Cozinha"}, {GET_PASTAS_NOTAS}},
        {"MoverNotaSumiu", {{"op", "mover_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"pasta", 999}},
         PASTA_NOTA_SUMIU, {GET_PASTAS_NOTAS}},
        {"MoverArquivoJaEsta", {{"op", "mover_arquivo_nota"}, {"arquivo", recibo_json()}, {"pasta", nullptr}},
         "O arquivo já está nessa pasta.", {}},
        {"MoverArquivo", {{"op", "mover_arquivo_nota"}, {"arquivo", recibo_json()}, {"pasta", dev}},
         pendente::MoverArquivoNota{dev, recibo_lido(), "Dev"}, {GET_PASTAS_NOTAS}},

        {"RenomearNotaVazia", {{"op", "renomear_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"titulo", " "}}, NADA_MUDOU, {}},
        {"RenomearNotaIgual", {{"op", "renomear_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"titulo", "Compras "}}, NADA_MUDOU, {}},
        {"RenomearNota", {{"op", "renomear_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"titulo", std::string(300, 'm')}},
         pendente::RenomearNota{nota_lida(compras, "Compras", {}), std::string(255, 'm')}, {}},
        {"ExcluirNota", {{"op", "excluir_nota"}, {"nota", nota_json(compras, "Compras", {})}},
         pendente::ExcluirNota{nota_lida(compras, "Compras", {})}, {}},
        {"ExcluirArquivo", {{"op", "excluir_arquivo_nota"}, {"arquivo", recibo_json()}},
         pendente::ExcluirArquivoNota{recibo_lido()}, {}},
    };
    // A note's folder change reads the notes' folders, except a move to no folder, labelled "Sem
    // pasta". A moved file needs the read too. A note renamed past 255 characters is cut, and a
    // blank or unchanged title changes nothing. "NomearSemPasta" holds 1 loose note and 1 loose
    // file.
    verificar(casos);
}

TEST_F(AppManual, EditarNota) {
    conectar();
    // Reads the note as stored, through a separate client on the same key, to build the expected
    // pending writes.
    auto lida = [&](std::uint64_t n) {
        auto guarda = korvane::criar_cliente_api("kvn_boa", duplo.origem()).obter_nota(n);
        EXPECT_TRUE(guarda);
        return *guarda;
    };
    const korvane::Nota nota_compras = lida(compras);
    const korvane::Nota nota_diario = lida(diario);
    const std::string get_compras = "GET /api/v1/notas/" + id(compras);
    const std::string get_diario = "GET /api/v1/notas/" + id(diario);
    // The page sends the original text it loaded along with the new text, so a change made
    // elsewhere is detected.
    auto editar = [](std::uint64_t n, std::string titulo, std::string original, std::string conteudo, Json pasta,
                     std::string pasta_nova = "") {
        return Json{{"op", "editar_nota"}, {"id", n}, {"titulo", titulo}, {"original", original},
                    {"conteudo", conteudo}, {"pasta", pasta}, {"pasta_nova", pasta_nova}};
    };
    // Every edit reads the note first. A blank title is refused, and identical input changes
    // nothing, also when the folder is typed by name. A null folder moves the note out. The title
    // is trimmed but the content is not. Each field that did not change is left unset in the
    // pending write, as the folder-only case shows.
    const std::vector<Caso> casos = {
        {"TituloVazio", editar(compras, "  ", "a\nb\n", "x", nullptr), "O título não pode ficar vazio.", {get_compras}},
        {"NadaMudou", editar(diario, "Diário", "hoje", "hoje", dev), NADA_MUDOU, {get_diario}},
        {"NadaMudouPastaPorNome", editar(diario, "Diário", "hoje", "hoje", nullptr, "dev"), NADA_MUDOU,
         {get_diario, GET_PASTAS_NOTAS}},
        {"SemPastaTiraDaPasta", editar(diario, "Diário", "hoje", "hoje", nullptr),
         pendente::EditarNota{nota_diario, "hoje", std::nullopt, "sem-pasta"}, {get_diario}},
        {"ConteudoNaoAparado", editar(compras, " Mercado ", "a\nb\n", "a\nb\nc \n", nullptr),
         pendente::EditarNota{nota_compras, "a\nb\nc \n", "Mercado", std::nullopt}, {get_compras}},
        {"ParaOutraPasta", editar(compras, "Compras", "a\nb\n", "a\nb\n", cozinha),
         pendente::EditarNota{nota_compras, "a\nb\n", std::nullopt, id(cozinha)}, {get_compras}},
    };
    verificar(casos);

    // The note changed since the page loaded it (one trailing blank): an error before any
    // title check, and nothing waits.
    pendurar(pendente::CriarPasta{"Antiga"});
    duplo.limpar_requisicoes();
    EXPECT_EQ(manual(editar(compras, "", "a\nb\n ", "x", nullptr)), std::unexpected(std::string(korvane::TEXTO_NOTA_MUDOU)));
    EXPECT_EQ(alvos(), std::vector<std::string>{get_compras});
}

TEST_F(AppManual, NotaLongaNaoEhCortadaQuandoSoOTituloMuda) {
    // 100,010 characters, over the 100,000 limit, stored directly in the double.
    const std::string longa(100'010, 'a');
    const auto grande = duplo.adicionar_nota({.titulo = "Grande", .conteudo = longa});
    conectar();
    // Only the title changes: the text goes back whole and is not sent at all.
    const auto r = manual({{"op", "editar_nota"}, {"id", grande}, {"titulo", "Enorme"}, {"original", longa}, {"conteudo", longa}});
    ASSERT_TRUE(r) << r.error();
    const auto editar = std::get<pendente::EditarNota>(*pendente_agora());
    // The text is kept whole in the pending write even though it is over the limit.
    EXPECT_EQ(editar.conteudo, longa);
    // The write sends the title alone (the double, like the service, may still refuse a note it
    // holds over the limit; what matters is that the text is never sent cut).
    duplo.limpar_requisicoes();
    (void)chamar("confirmar");
    // The stored text is unchanged: the PATCH carried no content.
    EXPECT_EQ(duplo.conta().nota(grande)->conteudo, longa);
    const auto patch = duplo.requisicoes().back();
    EXPECT_EQ(patch.metodo, "PATCH");
    const Json corpo = Json::parse(patch.corpo);
    EXPECT_EQ(corpo["titulo"], "Enorme");
    EXPECT_FALSE(corpo.contains("conteudo"));

    // A changed text past the limit is refused, not cut.
    const auto longo = manual({{"op", "editar_nota"}, {"id", grande}, {"titulo", "Enorme"}, {"original", longa},
                               {"conteudo", longa + "b"}});
    ASSERT_TRUE(longo);
    // Only a changed text is held to the limit. The error names the limit and leaves nothing
    // pending.
    EXPECT_EQ(Json::parse(*longo)["saida"]["texto"], "A nota passou de 100.000 caracteres. Encurte o texto para salvar.");
    EXPECT_FALSE(pendente_agora());
}

TEST_F(AppManual, TextoDeNotaAlemDoLimiteERecusadoNaoCortado) {
    conectar();
    const auto nota_compras = *korvane::criar_cliente_api("kvn_boa", duplo.origem()).obter_nota(compras);
    duplo.limpar_requisicoes();
    const std::string get_compras = "GET /api/v1/notas/" + id(compras);
    const std::string longa_demais = "A nota passou de 100.000 caracteres. Encurte o texto para salvar.";
    // n characters (Unicode scalar values) of one character: two bytes for "é", four for the emoji.
    const auto repetido = [](std::size_t n, std::string_view um) {
        std::string s;
        s.reserve(n * um.size());
        for (std::size_t i = 0; i < n; ++i) s += um;
        return s;
    };
    const std::string e_100000 = repetido(100'000, "é");
    const std::string e_100001 = repetido(100'001, "é");
    // 99,999 ASCII letters and one emoji make exactly 100,000 characters.
    const std::string emoji_100000 = repetido(99'999, "a") + "😀";
    const std::string emoji_100001 = repetido(100'001, "😀");
    // A refused note names a folder of digits alone, which would be made at once: the refusal
    // comes before it.
    const auto criar = [](const std::string& texto, std::string pasta_nova = "") {
        return Json{{"op", "criar_nota"}, {"titulo", "T"}, {"texto", texto}, {"pasta_nova", pasta_nova}};
    };
    const auto criacao = [](std::string texto) {
        return pendente::CriarNota{"T", std::move(texto), std::nullopt, std::nullopt};
    };
    const auto acrescentar = [&](const std::string& texto) {
        return Json{{"op", "acrescentar_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"texto", texto}};
    };
    const auto editar = [&](const std::string& conteudo) {
        return Json{{"op", "editar_nota"}, {"id", compras}, {"titulo", "Compras"}, {"original", "a\nb\n"},
                    {"conteudo", conteudo}};
    };
    const auto acrescimo = [&](std::string texto) {
        return pendente::AcrescentarNota{nota_lida(compras, "Compras", {}), std::move(texto)};
    };
    const auto edicao = [&](std::string conteudo) {
        return pendente::EditarNota{nota_compras, std::move(conteudo), std::nullopt, std::nullopt};
    };
    // Creates and appends count the trimmed text, while edits count the content as given. One
    // character over is refused. The refused creates name the folder "2024", which would be made
    // at once, yet no request is sent. Edits still read the note once.
    const std::vector<Caso> casos = {
        // Blanks around the text are trimmed before it is counted when a note is made or added to.
        {"Criar100000", criar(" " + e_100000 + "\n"), criacao(e_100000), {}},
        {"CriarEmoji100000", criar(emoji_100000), criacao(emoji_100000), {}},
        {"Criar100001", criar(e_100001, "2024"), longa_demais, {}},
        {"CriarEmoji100001", criar(" " + emoji_100001, "2024"), longa_demais, {}},
        {"Acrescentar100000", acrescentar(" " + e_100000 + " "), acrescimo(e_100000), {}},
        {"AcrescentarEmoji100000", acrescentar(emoji_100000), acrescimo(emoji_100000), {}},
        {"Acrescentar100001", acrescentar(e_100001), longa_demais, {}},
        {"AcrescentarEmoji100001", acrescentar(emoji_100001 + "\n"), longa_demais, {}},
        {"Editar100000", editar(e_100000), edicao(e_100000), {get_compras}},
        {"EditarEmoji100000", editar(emoji_100000), edicao(emoji_100000), {get_compras}},
        {"Editar100001", editar(e_100001), longa_demais, {get_compras}},
        {"EditarEmoji100001", editar(emoji_100001), longa_demais, {get_compras}},
    };
    verificar(casos);
}

TEST_F(AppManual, PastaDeNotasQueAEscritaLeriaComoOutraCoisaECriadaNaHora) {
    // "Sem-Pasta" counts as "sem-pasta" regardless of case.
    conectar();
    // Only digits would be read as an id, "sem-pasta" as no folder: such a folder is made now
    // and the note goes to its id; the folder stays even when the user then cancels.
    for (const std::string nome : {"2024", "Sem-Pasta"}) {
        SCOPED_TRACE(nome);
        duplo.limpar_requisicoes();
        ASSERT_TRUE(manual({{"op", "criar_nota"}, {"texto", "x"}, {"pasta_nova", nome}}));
        const auto criada = duplo.conta().pasta(nome);
        ASSERT_NE(criada, nullptr);
        // The pending note points at the new folder's id, not the typed name.
        EXPECT_EQ(std::get<pendente::CriarNota>(*pendente_agora()).pasta, id(criada->id));
        // The folder POST happens during the form, before any confirmation.
        EXPECT_EQ(alvos(), (std::vector<std::string>{GET_PASTAS_NOTAS, "POST /api/v1/pastas-notas"}));
        ASSERT_TRUE(chamar("cancelar"));
        // Cancelling the note leaves the folder in place.
        EXPECT_NE(duplo.conta().pasta(nome), nullptr);
    }
}

TEST_F(AppManual, NomearSemPastaContaSoAsPrimeiras1000EIgnoraFalhaDosArquivos) {
    // 1,100 notes without folder: only the first ten pages of 100 are read.
    for (int i = 0; i < 1'099; ++i) duplo.adicionar_nota({.titulo = "n" + std::to_string(i), .conteudo = "x"});
    conectar();
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/arquivos-notas", .status = 500});
    ASSERT_TRUE(manual({{"op", "nomear_sem_pasta_nota"}, {"nome", "Soltas"}}));
    // The note count stops at 1,000. The failed file read counts as 0 files instead of ending the
    // operation.
    EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::NomearSemPastaNota{"Soltas", 1'000, 0}));
    // One folder read, ten note pages and one file read.
    EXPECT_EQ(alvos().size(), 1u + 10u + 1u);
}

// ---- bundles ------------------------------------------------------------------------------

TEST_F(AppManual, Pacotes) {
    conectar();
    const std::string pacotes = "GET /api/v1/pacotes";
    const std::string eu = "GET /api/v1/eu";
    const std::string openapi = "GET /api/v1/openapi.json";
    // Names may hold only unaccented letters, digits, - and _, up to 50 characters. These are
    // checked before any request.
    const std::string regra = "O nome do pacote só pode ter letras sem acento, números, - e _ (até 50).";
    const std::string ident = "O identificador é apelido.nome (ex.: exemplo_abc.ferramentas).";
    // Without a folder, the bundle is made from the whole account.
    auto criar = [](std::string nome, Json pasta, std::string descricao = "") {
        return Json{{"op", "criar_pacote"}, {"nome", nome}, {"descricao", descricao}, {"pasta", pasta}};
    };
    // Names are checked locally first. Then own bundles are read, skipping system ones, and the
    // account with them. A new identifier is teste.<name>, and the description is trimmed and cut
    // to 255. Only a folder bundle reads the service description and the folder list. The last two
    // numbers are the links (2 for the account, 1 for Cozinha) and the own bundles (2). Loading
    // trims the identifier, lists distinct folders and counts links. Deleting matches the
    // identifier exactly, case included.
    const std::vector<Caso> casos = {
        {"NomeComEspacoDentro", criar("meu pacote", nullptr), regra, {}},
        {"NomeAcentuado", criar("ação", nullptr), regra, {}},
        {"Nome51", criar(std::string(51, 'a'), nullptr), regra, {}},
        {"JaTem", criar("ferramentas", nullptr), "Você já tem um pacote com esse nome.", {pacotes, eu}},
        {"DoSistemaNaoConta", criar(" oficial ", nullptr, "  " + std::string(300, 'd')),
         pendente::CriarPacote{"oficial", std::string(255, 'd'), "teste.oficial", std::nullopt, 2, 2},
         {pacotes, eu, "GET /api/v1/favoritos?limite=1&pagina=1"}},
        {"DaPasta", criar("cozinha", cozinha),
         pendente::CriarPacote{"cozinha", "", "teste.cozinha", korvane::PastaRef{cozinha, "Cozinha"}, 1, 2},
         {pacotes, eu, openapi, GET_PASTAS}},
        {"PastaSemLinks", criar("vazia", vazia), "Essa pasta não tem links.", {pacotes, eu, openapi, GET_PASTAS}},
        {"PastaSumiu", criar("x", 999), PASTA_SUMIU, {pacotes, eu, openapi, GET_PASTAS}},

        {"CarregarIdentificadorRuim", {{"op", "carregar_pacote"}, {"identificador", " a..b "}}, ident, {}},
        {"CarregarParteVazia", {{"op", "carregar_pacote"}, {"identificador", ".b"}}, ident, {}},
        {"CarregarComEspaco", {{"op", "carregar_pacote"}, {"identificador", "a b.c"}}, ident, {}},
        {"Carregar", {{"op", "carregar_pacote"}, {"identificador", " teste.ferramentas "}},
         pendente::CarregarPacote{"teste.ferramentas", {"Arte", "Dev"}, 4}, {"GET /api/v1/pacotes/teste.ferramentas"}},
        {"CarregarVazio", {{"op", "carregar_pacote"}, {"identificador", "teste.vazio"}}, "Esse pacote está vazio.",
         {"GET /api/v1/pacotes/teste.vazio"}},

        {"ExcluirDoSistema", {{"op", "excluir_pacote"}, {"identificador", "teste.oficial"}},
         "Só dá para excluir pacotes seus.", {pacotes}},
        {"ExcluirOutraCaixa", {{"op", "excluir_pacote"}, {"identificador", "TESTE.ferramentas"}},
         "Só dá para excluir pacotes seus.", {pacotes}},
        {"Excluir", {{"op", "excluir_pacote"}, {"identificador", " teste.ferramentas "}},
         pendente::ExcluirPacote{"teste.ferramentas", 4}, {pacotes, openapi}},
    };
    // Each kind of refusal stops before the later reads, as the shorter request lists show.
    verificar(casos);
}

TEST_F(AppManual, ExcluirPacoteDePastasContaNotasEArquivos) {
    // Made with whole folders: a photo and a note, no link.
    duplo.adicionar_pacote({.identificador = "teste.fotos", .com_pastas = true,
                            .notas = {{"Roteiro", "praia", "Fotos"}},
                            .arquivos = {{"praia.png", "\x89PNG\r\n\x1A\n", "image/png", "Fotos"}}});
    conectar();
    verificar({{"SoComFoto", {{"op", "excluir_pacote"}, {"identificador", "teste.fotos"}},
                pendente::ExcluirPacote{"teste.fotos", 0, 1, 1},
                {"GET /api/v1/pacotes", "GET /api/v1/openapi.json"}}});
    const auto pergunta = korvane::descrever_acao_pendente(*pendente_agora());
    // The question counts links, notes and files, with singular forms for one.
    EXPECT_TRUE(pergunta.starts_with("Excluir o pacote teste.fotos (0 links, 1 nota, 1 arquivo)?\n")) << pergunta;
}

TEST_F(AppManual, LimiteDe10PacotesProprios) {
    // The fixture's two own bundles and seven more make nine; the service's own never count.
    for (int i = 0; i < 7; ++i)
        duplo.adicionar_pacote({.identificador = "teste.p" + std::to_string(i), .favoritos = {{"A", "https://a.example"}}});
    // Five system bundles that must not count toward the limit.
    for (int i = 0; i < 5; ++i)
        duplo.adicionar_pacote({.identificador = "korvane.s" + std::to_string(i), .sistema = true,
                                .favoritos = {{"A", "https://a.example"}}});
    conectar();
    ASSERT_TRUE(manual({{"op", "criar_pacote"}, {"nome", "outro"}}));
    ASSERT_TRUE(pendente_agora());
    // Two own bundles from the fixture plus seven make nine, under the limit of ten.
    EXPECT_EQ(std::get<pendente::CriarPacote>(*pendente_agora()).pacotes_proprios, 9u);

    // A tenth own bundle reaches the limit. The refusal comes after only the bundle list is read.
    duplo.adicionar_pacote({.identificador = "teste.decimo", .favoritos = {{"A", "https://a.example"}}});
    verificar({{"Dez", {{"op", "criar_pacote"}, {"nome", "outro"}},
                "Você já tem 10 pacotes, o limite. Apague um pelo site para criar outro.", {"GET /api/v1/pacotes"}}});
}

TEST_F(AppManual, PacoteDeContaSemFavoritos) {
    // A second key whose account holds no bookmarks.
    duplo.adicionar_chave(korvane::teste::ChaveApi{.texto = "kvn_vazia", .apelido = "vazia"});
    conectar("kvn_vazia");
    // The one-item bookmark read finds none, so a bundle of the whole account is refused.
    verificar({{"SemFavoritos", {{"op", "criar_pacote"}, {"nome", "tudo"}}, "Você ainda não tem favoritos.",
                {"GET /api/v1/pacotes", "GET /api/v1/eu", "GET /api/v1/favoritos?limite=1&pagina=1"}}});
}

TEST_F(AppManual, SondaDoServicoDecideOPacoteDePastaEAExclusao) {
    conectar();
    // The service description without the body on bundle creation and without the per-bundle path,
    // so both features read as absent.
    const Json sem_recursos = [] {
        Json d = DuploServico::openapi_padrao();
        d["paths"]["/pacotes"]["post"].erase("requestBody");
        d["paths"].erase("/pacotes/{identificador}");
        return d;
    }();
    struct Sonda {
        const char* nome;
        std::function<void()> preparar;
        Esperado pasta;
        Esperado excluir;
    };
    const std::vector<Sonda> sondas = {
        {"SemOsRecursos", [&] { duplo.definir_openapi(sem_recursos); },
         "O site ainda não aceita criar pacote de uma pasta pelo app. Use \"Exportar pasta\" no site.",
         "O site ainda não aceita excluir pacote pelo app. Exclua em Pacotes, no site."},
        {"Com404MasJson",
         [&] {
             duplo.definir_openapi(DuploServico::openapi_padrao());
             // Two injections, one for each of the two operations that read the description. A 404
             // with a JSON body still counts as a description.
             for (int i = 0; i < 2; ++i)
                 duplo.injetar_falha(Falha{.prefixo = "/api/v1/openapi.json", .status = 404,
                                           .corpo = DuploServico::openapi_padrao().dump()});
         },
         pendente::CriarPacote{"cozinha", "", "teste.cozinha", korvane::PastaRef{cozinha, "Cozinha"}, 1, 2},
         pendente::ExcluirPacote{"teste.ferramentas", 4}},
    };
    for (const Sonda& sonda : sondas) {
        SCOPED_TRACE(sonda.nome);
        sonda.preparar();
        // Only an accepted folder bundle reads the folder list after the description.
        const bool com_pasta = std::holds_alternative<app::AcaoPendente>(sonda.pasta);
        verificar({
            {"Pasta", {{"op", "criar_pacote"}, {"nome", "cozinha"}, {"pasta", cozinha}}, sonda.pasta,
             com_pasta ? std::vector<std::string>{"GET /api/v1/pacotes", "GET /api/v1/eu", "GET /api/v1/openapi.json", GET_PASTAS}
                       : std::vector<std::string>{"GET /api/v1/pacotes", "GET /api/v1/eu", "GET /api/v1/openapi.json"}},
            {"Excluir", {{"op", "excluir_pacote"}, {"identificador", "teste.ferramentas"}}, sonda.excluir,
             {"GET /api/v1/pacotes", "GET /api/v1/openapi.json"}},
        });
    }
    // A description that is not JSON ends the operation with the network failure text.
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/openapi.json", .status = 200, .corpo = "<html>", .tipo = "text/html"});
    const auto r = manual({{"op", "excluir_pacote"}, {"identificador", "teste.ferramentas"}});
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().starts_with("sem conexão com o Korvane: ")) << r.error();
}

// ---- what every operation shares --------------------------------------------------------

TEST_F(AppManual, SemConexaoNadaEConferidoNemPedido) {
    const std::vector<Json> ops = {
        {{"op", "criar_pasta"}, {"nome", ""}},
        {{"op", "excluir_pacote"}, {"identificador", "x"}},
        {{"op", "renomear_nota"}, {"nota", {{"id", 1}, {"titulo", "t"}}}, {"titulo", ""}},
    };
    for (const Json& op : ops) {
        // Without a connection each operation fails before checking anything, even an empty name
        // that would be refused.
        EXPECT_EQ(manual(op), std::unexpected(SEM_CONEXAO)) << op.dump();
    }
    EXPECT_TRUE(duplo.requisicoes().empty());
    // None of these operations reads the clipboard.
    EXPECT_EQ(area.leituras(), 0u);
}

TEST_F(AppManual, AreaDeTransferenciaSoParaLinkSemEndereco) {
    // The spaces around the address show the clipboard's text is trimmed.
    area.texto = "  https://copiado.example/x  ";
    // Read before the connection is looked at.
    EXPECT_EQ(manual({{"op", "adicionar_link"}, {"url", "   "}}), std::unexpected(SEM_CONEXAO));
    // A blank address makes the clipboard read happen before the connection check.
    EXPECT_EQ(area.leituras(), 1u);
    conectar();

    // A blank address takes the clipboard's text, trimmed.
    ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", " "}, {"titulo", "Copiado"}}));
    EXPECT_EQ(area.leituras(), 2u);
    // The address the user never typed is shown with a warning, so it is never saved unseen.
    EXPECT_EQ(pendente_agora(),
              app::AcaoPendente(pendente::AdicionarLink{dados("Copiado", "https://copiado.example/x", std::nullopt),
                                                        std::nullopt, "O link veio da área de transferência.", false}));

    ASSERT_TRUE(manual({{"op", "adicionar_link"}, {"url", "x.example"}, {"titulo", "X"}}));
    ASSERT_TRUE(manual({{"op", "criar_pasta"}, {"nome", "Y"}}));
    // A typed address and other operations never read the clipboard.
    EXPECT_EQ(area.leituras(), 2u);

    // Only blanks on the clipboard give the same answer as an empty clipboard.
    area.texto = " \n ";
    const auto r = manual({{"op", "adicionar_link"}, {"url", ""}});
    ASSERT_TRUE(r);
    EXPECT_EQ(Json::parse(*r)["saida"]["texto"], "Copie um link e peça de novo.");
    // With no text at all, the answer is the same.
    area.texto.reset();
    EXPECT_EQ(Json::parse(*manual({{"op", "adicionar_link"}, {"url", ""}}))["saida"]["texto"], "Copie um link e peça de novo.");
}

// Only the main thread may touch the clipboard: the test plays the main loop, the command waits
// for it, and the read is asked for there; the answer may come later, as a clipboard owned by
// another program gives it. A loop that lets the request go, or an answer that never comes,
// leaves no text, and the form gets the empty clipboard's answer instead of a wait.
TEST_F(AppManual, AreaDeTransferenciaLidaNoLacoPrincipal) {
    conectar();
    area.texto = "https://copiado.example/x";
    laco.adiar = true;
    enum class Laco { le, larga };
    enum class Dono { responde, responde_depois, larga };
    const struct {
        const char* nome;
        Laco laco;
        Dono dono;
    } casos[] = {
        {"o laço lê", Laco::le, Dono::responde},
        {"o dono da área responde depois", Laco::le, Dono::responde_depois},
        {"o dono da área larga o pedido", Laco::le, Dono::larga},
        {"o laço larga o trabalho", Laco::larga, Dono::responde},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        // `segurar` keeps the owner's answer back until the test answers or drops it.
        area.segurar = caso.dono != Dono::responde;
        auto futuro =
            chamar_depois("manual", {{"op", {{"op", "adicionar_link"}, {"url", ""}, {"titulo", "Copiado"}}}});
        // The read is posted to the loop, and the command waits for it.
        ASSERT_TRUE(laco.esperar_pendente(10s));
        EXPECT_EQ(futuro.wait_for(50ms), std::future_status::timeout);
        // Either the test, playing the main thread, runs the read, or the loop drops it.
        if (caso.laco == Laco::le)
            EXPECT_EQ(laco.rodar_pendentes(), 1u);
        else
            laco.largar_pendentes();
        if (caso.dono == Dono::responde_depois) {
            EXPECT_EQ(futuro.wait_for(50ms), std::future_status::timeout);
            // The held answer is given now, after the check that the command still waits.
            EXPECT_EQ(area.responder_leituras(), 1u);
        } else if (caso.dono == Dono::larga) {
            area.largar_leituras();
        }
        ASSERT_EQ(futuro.wait_for(10s), std::future_status::ready);
        const auto r = futuro.get();
        ASSERT_TRUE(r) << r.error();
        // Only a read that ran and got an answer fills in the address. Every other path gives the
        // empty clipboard's answer.
        if (caso.laco == Laco::le && caso.dono != Dono::larga)
            EXPECT_EQ(pendente_agora(), app::AcaoPendente(pendente::AdicionarLink{
                                            dados("Copiado", "https://copiado.example/x", std::nullopt), std::nullopt,
                                            "O link veio da área de transferência.", false}));
        else
            EXPECT_EQ(Json::parse(*r)["saida"]["texto"], "Copie um link e peça de novo.");
    }
    const auto principal = std::this_thread::get_id();
    // Three reads ran, since the dropped loop never read. All of them ran on the test's thread,
    // which plays the main one.
    EXPECT_EQ(area.threads_das_leituras(), std::vector(3, principal));
}

// A clipboard owner that never answers does not hold the program's end, and its answer, when it
// comes after all, touches nothing that is gone.
TEST_F(AppManual, LeituraSemRespostaNaoSeguraOFim) {
    conectar();
    area.texto = "https://copiado.example/x";
    area.segurar = true;
    laco.adiar = true;
    // The read is posted, and the owner will not answer it.
    auto futuro = chamar_depois("manual", {{"op", {{"op", "adicionar_link"}, {"url", ""}}}});
    ASSERT_TRUE(laco.esperar_pendente(10s));
    EXPECT_EQ(laco.rodar_pendentes(), 1u);
    const auto inicio = std::chrono::steady_clock::now();
    // Destroying the program must not wait on the unanswered read.
    app.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - inicio, 2s);
    // The command has already answered by the time the program is gone.
    ASSERT_EQ(futuro.wait_for(0s), std::future_status::ready);
    const auto r = futuro.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(Json::parse(*r)["saida"]["texto"], "Copie um link e peça de novo.");
    // The late answer comes after the program is destroyed. It reaches one read and touches
    // nothing that is gone.
    EXPECT_EQ(area.responder_leituras(), 1u);
}

TEST_F(AppManual, PermissoesRecusadasSemPedirNada) {
    // Read scopes plus bundle writing. There is no delete scope and no bookmark or note write.
    duplo.adicionar_chave("kvn_leitura", {"favoritos:ler", "notas:ler", "pacotes:ler", "pacotes:escrever"});
    conectar("kvn_leitura");
    // Each refusal names the permission to add. Notes and files share one delete permission.
    const std::string excluir = "Sua chave não pode excluir. Crie uma com \"Excluir um favorito ou uma pasta\".";
    const std::string notas = "Sua chave não pode excluir notas. Crie uma com \"Excluir uma nota\".";
    const std::string pacotes =
        "Seu acesso não pode criar nem carregar pacotes. Se entrou pelo site, saia e entre de novo para autorizar "
        "\"Criar e carregar pacotes\"; se usa chave, crie uma com essa permissão.";
    // Every refusal comes before any request, so the request lists are empty.
    verificar({
        {"ExcluirLink", {{"op", "excluir_link"}, {"favorito", receitas_json()}}, excluir, {}},
        {"ExcluirPasta", {{"op", "excluir_pasta"}, {"pasta", cozinha}}, excluir, {}},
        {"ExcluirPastaNota", {{"op", "excluir_pasta_nota"}, {"pasta", dev}}, notas, {}},
        {"ExcluirNota", {{"op", "excluir_nota"}, {"nota", nota_json(compras, "Compras", {})}}, notas, {}},
        {"ExcluirArquivo", {{"op", "excluir_arquivo_nota"}, {"arquivo", recibo_json()}},
         "Sua chave não pode excluir notas nem arquivos. Crie uma com \"Excluir uma nota\".", {}},
        // Bundles may be written, but loading one also writes bookmarks.
        {"CarregarSemFavoritos", {{"op", "carregar_pacote"}, {"identificador", "teste.ferramentas"}}, pacotes, {}},
    });
    // A key that may only read bookmarks.
    duplo.adicionar_chave("kvn_sem_pacotes", {"favoritos:ler"});
    conectar("kvn_sem_pacotes");
    // Bundle create and delete are refused locally. A folder creation is not checked and stays
    // pending.
    verificar({
        {"CriarPacote", {{"op", "criar_pacote"}, {"nome", "!"}}, pacotes, {}},
        {"ExcluirPacote", {{"op", "excluir_pacote"}, {"identificador", "x"}}, pacotes, {}},
        // Creating and moving are left to the service.
        {"CriarPastaSemTeste", {{"op", "criar_pasta"}, {"nome", "Nova"}}, pendente::CriarPasta{"Nova"}, {}},
    });
}

TEST_F(AppManual, LeituraQueFalhaEncerraComOErro) {
    conectar();
    // The folder list is loaded before the name is looked at.
    {
        // Empties the kept folder list under its lock, so the next operation must load it from the
        // service.
        auto guarda = estado().conexao.travar({});
        (***guarda).pastas.clear();
    }
    // The folder load fails with a 500. The rename ends with that error before its empty name is
    // looked at.
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/pastas", .status = 500});
    pendurar(pendente::CriarPasta{"Antiga"});
    const auto r = manual({{"op", "renomear_pasta"}, {"pasta", cozinha}, {"nome", ""}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "erro 500 do servidor: falha simulada");

    // With the key revoked, the next operation ends with the invalid-key text.
    duplo.revogar_chave("kvn_boa");
    EXPECT_EQ(manual({{"op", "excluir_pasta"}, {"pasta", cozinha}}), std::unexpected(CHAVE_INVALIDA));
}

TEST_F(AppManual, ArgumentoInvalidoNaoFazNada) {
    conectar();
    // An invalid argument must not change the last-use record.
    const auto uso = estado().ultimo_uso.copiar();
    EXPECT_EQ(manual({{"op", "criar_pasta"}}), std::unexpected(std::string("argumento inválido `op` em `manual`: missing field `nome`")));
    // The argument errors name the field, the argument and the command.
    EXPECT_EQ(chamar("manual", Json::object()), std::unexpected(std::string("falta o argumento `op` em `manual`")));
    EXPECT_EQ(estado().ultimo_uso.copiar(), uso);
    // A rejected argument sends no request.
    EXPECT_TRUE(duplo.requisicoes().empty());
}

TEST_F(AppManual, RespostaDeUmaRecusa) {
    conectar();
    const auto r = manual({{"op", "renomear_nota"}, {"nota", nota_json(compras, "Compras", {})}, {"titulo", "Compras"}});
    ASSERT_TRUE(r);
    const Json resposta = Json::parse(*r);
    // The reply's key order is "saida", "caminho", "ms". Only "ms" is copied from the reply, since
    // it varies per run.
    EXPECT_EQ(*r, R"({"saida":{"tipo":"mensagem","texto":"Nada mudou."},"caminho":"direto","ms":)" +
                      resposta["ms"].dump() + "}");
}

}  // namespace
