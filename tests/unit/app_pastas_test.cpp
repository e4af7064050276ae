// The folder view's commands through the dispatch, against the service double: the methods and
// paths the pass-through lets out, the request each command sends (byte for byte) and what it
// answers, the two-step folder deletion, the refusals that need no connection and send nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <korvane/app/comandos/pastas.hpp>
#include <korvane/registros/json.hpp>
#include <korvane/servico/api.hpp>

#include "app_duplo.hpp"
#include "cliente_duplo.hpp"

namespace {

using korvane::Json;
using korvane::teste::AppTeste;
using korvane::teste::Falha;
namespace app = korvane::app;

// Each library text is copied into a std::string so that it compares directly with the
// std::unexpected<std::string> the commands return; these tests always compare the whole text,
// never a piece of it.
const std::string SEM_CONEXAO(app::TEXTO_SEM_CONEXAO);
const std::string CAMINHO_INVALIDO(korvane::TEXTO_CAMINHO_INVALIDO);
const std::string METODO_INVALIDO(korvane::TEXTO_METODO_INVALIDO);
// The service double's refusal for folder 1. The counts include the subfolder's contents: Trabalho
// holds the link directly, and the note sits in Projetos. "0 arquivos" holds because the file has
// no folder.
const std::string QUEM_PEDE_CONFIRMACAO =
    "A pasta \"Trabalho\" não está vazia: tem 1 link, 1 nota, 0 arquivos e 1 subpasta. Para excluir tudo "
    "junto, envie confirmar=true.";

// A small account: Trabalho (1) > Projetos (2), and Vazia (3); a link in Trabalho, a note in
// Projetos, a file without folder; and another account's bundle "ana.links".
class AppPastas : public AppTeste {
protected:
    // Folders take ids in the order they are added, so Trabalho is 1, Projetos is 2 (child of 1)
    // and Vazia is 3; the link, note and file are each 1 of their kind, which is what the request
    // cases address.
    AppPastas() {
        duplo.adicionar_pasta("Trabalho");
        duplo.adicionar_pasta("Projetos", 1);
        duplo.adicionar_pasta("Vazia");
        duplo.adicionar_favorito(korvane::teste::favorito_duplo("Exemplo", "https://exemplo.com", 1));
        duplo.adicionar_nota({.titulo = "Ideias", .conteudo = "texto", .pasta = 2, .atualizada_em = "2026-01-02T03:04:05Z"});
        // The file's bytes are 8 + 1 + 5 + 1 = 15 long. That is the "tam":15 and the account's
        // "uso":15 the tree test expects.
        duplo.adicionar_arquivo({.nome = "a.pdf", .bytes = "%PDF-1.4\n%%EOF\n", .criado_em = "2026-01-03T00:00:00Z"});
        // Loading this bundle creates a folder named "links" with the next free id, 4, as the
        // CarregarPacote cases check.
        duplo.adicionar_pacote({.identificador = "ana.links", .favoritos = {{"Um", "https://um.example", {}}}});
    }

    // Every request after connecting, as "METHOD target".
    std::vector<std::string> pedidos_depois_de_conectar() {
        // With fewer than two entries (nothing connected), the list is returned whole rather than
        // trimmed.
        auto lista = alvos();
        // conectar reads /eu and /pastas first.
        if (lista.size() >= 2) lista.erase(lista.begin(), lista.begin() + 2);
        return lista;
    }
};

// ---- the pass-through -------------------------------------------------------------------

TEST(ApiPastasRegras, MetodosSoOsQuatroEmMaiusculas) {
    // Matching is exact: no case folding and no trimming, as the trailing-space and
    // trailing-newline entries show.
    for (const char* m : {"GET", "POST", "PATCH", "DELETE"}) EXPECT_TRUE(korvane::ler_metodo(m)) << m;
    for (const std::string& m : std::vector<std::string>{"get", "Get", "PUT", "HEAD", "OPTIONS", "", "GET ", " GET", "DELETE\n"})
        EXPECT_FALSE(korvane::ler_metodo(m)) << m;
}

// Only the listed prefixes pass, each optionally followed by one segment of ASCII letters, digits,
// '-' and '_'. A dot is accepted only in a /pacotes identifier with exactly one dot between
// non-empty parts, which may be followed by /carregar. Queries, fragments, percent-escapes,
// backslashes, whitespace, control bytes, non-ASCII, empty or extra segments and dot segments are
// all refused.
TEST(ApiPastasRegras, CaminhosSoOsPrefixosESegmentosSimples) {
    for (const char* c : {"/arvore", "/pastas", "/favoritos", "/notas", "/arquivos-notas", "/pacotes", "/pastas/7",
                          "/pastas/0", "/notas/a-b_C9", "/pacotes/ana.links", "/pacotes/ana_1.x-y/carregar"})
        EXPECT_TRUE(korvane::caminho_permitido(c)) << c;
    // The std::string built with an explicit length 10 keeps the embedded NUL, so the check sees
    // the byte instead of a string cut short at "/pastas/7".
    for (const std::string& c : std::vector<std::string>{"", "arvore", "/", "/eu", "/pastasx", "/Pastas", "/pastas-notas", "/api/v1/pastas",
                                "/pastas?x=1", "/pastas/7?confirmar=true", "/pastas/7#x", "/pastas/", "/notas/",
                                "/pastas//7", "/pastas/7/", "/pastas/7/../../eu", "/notas/a..b", "/arvore/..",
                                "/pastas/.", "/pastas/%2e%2e/eu", "/pastas/%2E%2E", "/pastas/a%2Fb", "/pastas/%41",
                                "/pastas/a\\b", "/pastas/a b", "/pastas/7\n", "/pastas/\t7", "/pastas/7\r\nX: y",
                                std::string("/pastas/7\0", 10), "/pastas/\xC3\xA1", "/notas/a.b", "/pacotes/a.b.c",
                                "/pacotes/.b", "/pacotes/a./carregar", "/pacotes/a.b/c.d", "/pacotes/a..b",
                                "/pacotes/x/a.b"})
        EXPECT_FALSE(korvane::caminho_permitido(c)) << c;
}

// The command layer's entry: the connection is looked for first, the method and path rules come
// after it, and a refusal sends nothing but still counts as use.
TEST_F(AppPastas, PassagemRecusaAntesDeEnviarEConectaPrimeiro) {
    // Only the method and path vary here; the other arguments stay empty so that any refusal comes
    // from the rules under test.
    const auto chamar_api = [&](std::string_view metodo, std::string_view caminho) {
        return app::chamar_api(estado(), metodo, caminho, {}, std::nullopt, {});
    };
    // The stamp is reset to the clock's epoch so that the next check can show that even a refused
    // call updates it.
    estado().ultimo_uso.guardar(app::Relogio::time_point{});
    // PUT and /eu would each be refused by the rules, yet the answer is the connection text, which
    // shows the connection is checked before method and path.
    EXPECT_EQ(chamar_api("PUT", "/eu"), std::unexpected(SEM_CONEXAO));
    EXPECT_NE(estado().ultimo_uso.copiar(), app::Relogio::time_point{});

    // The two connection requests are cleared, so the emptiness check below counts only what the
    // refused calls sent.
    conectar();
    duplo.limpar_requisicoes();
    estado().ultimo_uso.guardar(app::Relogio::time_point{});
    // Once connected, a lower-case method is refused, and the call still stamps the use.
    EXPECT_EQ(chamar_api("get", "/arvore"), std::unexpected(METODO_INVALIDO));
    EXPECT_NE(estado().ultimo_uso.copiar(), app::Relogio::time_point{});
    // /eu is refused through the pass-through even though connecting itself requests it.
    EXPECT_EQ(chamar_api("GET", "/eu"), std::unexpected(CAMINHO_INVALIDO));
    // A percent-encoded dot-dot is refused as written, so it is never decoded into a traversal.
    EXPECT_EQ(chamar_api("DELETE", "/pastas/%2e%2e/eu"), std::unexpected(CAMINHO_INVALIDO));
    EXPECT_EQ(chamar_api("GET", "/pastas?x=1"), std::unexpected(CAMINHO_INVALIDO));
    EXPECT_TRUE(duplo.requisicoes().empty());

    // An allowed call returns the service's data as Json, so the folder's fields can be indexed
    // directly.
    const auto lido = chamar_api("GET", "/pastas/1");
    ASSERT_TRUE(lido) << lido.error();
    EXPECT_EQ((*lido)["nome"], "Trabalho");
}

// Whatever the service puts in "data" comes back as it came, members in their order; anything
// else that a 2xx answer may carry is null.
TEST_F(AppPastas, DadosDaRespostaVoltamComoVieram) {
    // The injected failure supplies the answer to the arvore request, including 2xx statuses. This
    // lets the test check how a success answer's body is unwrapped.
    conectar();
    struct Caso {
        int status;
        const char* corpo;
        const char* resposta;
    };
    // In the first case, members keep their received order ("z" before "a", "y" before "b") and
    // the "é" survives. The empty 204 body, the top-level array, the body with no "data" member
    // and the non-JSON body all come back as null.
    for (const auto& caso : std::vector<Caso>{
             {200, R"({"meta":{"total":1},"data":{"z":1,"a":[true,null,"é"],"m":{"y":2,"b":1}}})",
              R"({"z":1,"a":[true,null,"é"],"m":{"y":2,"b":1}})"},
             {200, R"({"data":"texto"})", R"("texto")"},
             {204, "", "null"},
             {200, "[1,2]", "null"},
             {200, R"({"meta":{}})", "null"},
             {200, "não é json", "null"},
         }) {
        Falha falha;
        falha.status = caso.status;
        falha.corpo = caso.corpo;
        duplo.injetar_falha(falha);
        // chamar returns the serialized text, so these are byte-for-byte comparisons of the JSON
        // produced.
        EXPECT_EQ(chamar("arvore"), caso.resposta) << caso.corpo;
    }
}

TEST_F(AppPastas, ErrosDoServicoViramSeusTextos) {
    conectar();
    // A 401 maps to the key text whatever message the service sends; "token expirado" is not
    // passed through.
    Falha chave;
    chave.status = 401;
    chave.corpo = R"({"message":"token expirado"})";
    duplo.injetar_falha(chave);
    EXPECT_EQ(chamar("arvore"), std::unexpected(std::string(app::TEXTO_CHAVE_INVALIDA)));

    // This key has only the read scope, so writing through it must fail on the service side.
    duplo.adicionar_chave("kvn_so_le", {"favoritos:ler"});
    conectar("kvn_so_le");
    // The refusal names the missing scope, and the double's account shows that no folder "Nova"
    // was created.
    const auto r = chamar("pasta_criar", {{"nome", "Nova"}});
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("favoritos:escrever"), std::string::npos) << r.error();
    EXPECT_FALSE(duplo.conta().pasta("Nova"));
}

// ---- each command's request and answer --------------------------------------------------

struct CasoPedido {
    const char* nome;
    const char* comando;
    Json argumentos;
    // The target includes the /api/v1 prefix and any query string, for example "DELETE
    // /api/v1/pastas/3?confirmar=false".
    const char* pedido;    // "METHOD target"
    const char* corpo;     // the body's bytes, empty for none
    // On success this is searched for as a substring of the answer; on failure it must equal the
    // whole error text.
    const char* resposta;  // a piece of the answer (success), or the whole error text
    // Defaults to a success case, so only the failing entries need to pass false.
    bool sucesso = true;
};

class AppPastasPedidos : public AppPastas, public testing::WithParamInterface<CasoPedido> {};

TEST_P(AppPastasPedidos, EnviaUmPedidoEDevolveOQueOServicoDisse) {
    const auto& caso = GetParam();
    conectar();
    const auto r = chamar(caso.comando, caso.argumentos);
    // Exactly one request per command: the list must hold the single expected entry, not just
    // contain it.
    ASSERT_EQ(pedidos_depois_de_conectar(), std::vector<std::string>{caso.pedido});
    // An empty expected body means the request carried no body bytes at all.
    EXPECT_EQ(duplo.requisicoes().back().corpo, caso.corpo);
    if (caso.sucesso) {
        ASSERT_TRUE(r) << r.error();
        EXPECT_NE(r->find(caso.resposta), std::string::npos) << *r;
    } else {
        EXPECT_EQ(r, std::unexpected(std::string(caso.resposta)));
    }
}

// Names are trimmed, including no-break spaces and tabs. On create a null or absent "pai" is
// omitted, while move sends "pai":null. item_mover sends the folder as a string, or "sem-pasta"
// when none is given, and maps link/nota/arquivo to favoritos/notas/arquivos-notas. Id 0 is still
// sent and the service answers not-found. A 50-character bundle name is accepted. Blank descricao
// or codigo becomes null, as does an absent pasta. The created identifier is "teste." plus the
// slug. Arvore ignores its extra argument.
INSTANTIATE_TEST_SUITE_P(
    App, AppPastasPedidos,
    testing::Values(
        CasoPedido{"Arvore", "arvore", {{"extra", 1}}, "GET /api/v1/arvore", "", R"("max_niveis":3})"},
        CasoPedido{"CriarNaRaiz", "pasta_criar", {{"nome", "\u00a0 Nova \t"}}, "POST /api/v1/pastas",
                   R"({"nome":"Nova"})", R"("nome":"Nova")"},
        CasoPedido{"CriarComPaiNulo", "pasta_criar", {{"nome", "Nova"}, {"pai", nullptr}}, "POST /api/v1/pastas",
                   R"({"nome":"Nova"})", R"("nome":"Nova")"},
        CasoPedido{"CriarDentro", "pasta_criar", {{"nome", "Sub"}, {"pai", 3}}, "POST /api/v1/pastas",
                   R"({"nome":"Sub","pai":3})", R"("pai":3)"},
        CasoPedido{"CriarEmPaiQueNaoExiste", "pasta_criar", {{"nome", "Sub"}, {"pai", 99}}, "POST /api/v1/pastas",
                   R"({"nome":"Sub","pai":99})", "A pasta mãe não existe.", false},
        CasoPedido{"Renomear", "pasta_renomear", {{"id", 3}, {"nome", " Cheia "}}, "PATCH /api/v1/pastas/3",
                   R"({"nome":"Cheia"})", R"("nome":"Cheia")"},
        CasoPedido{"MoverParaARaiz", "pasta_mover", {{"id", 2}}, "PATCH /api/v1/pastas/2", R"({"pai":null})",
                   R"("pai":null)"},
        CasoPedido{"MoverComPaiNulo", "pasta_mover", {{"id", 2}, {"pai", nullptr}}, "PATCH /api/v1/pastas/2",
                   R"({"pai":null})", R"("pai":null)"},
        CasoPedido{"MoverParaOutra", "pasta_mover", {{"id", 2}, {"pai", 3}}, "PATCH /api/v1/pastas/2",
                   R"({"pai":3})", R"("pai":3)"},
        CasoPedido{"ExcluirVazia", "pasta_excluir", {{"id", 3}, {"confirmar", false}},
                   "DELETE /api/v1/pastas/3?confirmar=false", "", R"("pastas_excluidas":0)"},
        CasoPedido{"ExcluirZero", "pasta_excluir", {{"id", 0}, {"confirmar", true}},
                   "DELETE /api/v1/pastas/0?confirmar=true", "", "Pasta não encontrada.", false},
        CasoPedido{"MoverLink", "item_mover", {{"tipo", "link"}, {"id", 1}, {"pasta", 3}},
                   "PATCH /api/v1/favoritos/1", R"({"pasta":"3"})", R"("titulo":"Exemplo")"},
        CasoPedido{"MoverNotaParaFora", "item_mover", {{"tipo", "nota"}, {"id", 1}}, "PATCH /api/v1/notas/1",
                   R"({"pasta":"sem-pasta"})", R"("pasta":null)"},
        CasoPedido{"MoverArquivo", "item_mover", {{"tipo", "arquivo"}, {"id", 1}, {"pasta", 2}},
                   "PATCH /api/v1/arquivos-notas/1", R"({"pasta":"2"})", R"("nome":"a.pdf")"},
        CasoPedido{"ExcluirLink", "item_excluir", {{"tipo", "link"}, {"id", 1}}, "DELETE /api/v1/favoritos/1", "",
                   R"("url":"https://exemplo.com")"},
        CasoPedido{"ExcluirNota", "item_excluir", {{"tipo", "nota"}, {"id", 1}}, "DELETE /api/v1/notas/1", "",
                   R"("titulo":"Ideias")"},
        CasoPedido{"ExcluirArquivo", "item_excluir", {{"tipo", "arquivo"}, {"id", 1}},
                   "DELETE /api/v1/arquivos-notas/1", "", R"("nome":"a.pdf")"},
        CasoPedido{"EditarLink", "link_editar", {{"id", 1}, {"titulo", "  Novo "}, {"url", " https://novo.example/a\n"}},
                   "PATCH /api/v1/favoritos/1", R"({"titulo":"Novo","url":"https://novo.example/a"})",
                   R"("url":"https://novo.example/a")"},
        CasoPedido{"EditarLinkZero", "link_editar", {{"id", 0}, {"titulo", "T"}, {"url", "http://a.example"}},
                   "PATCH /api/v1/favoritos/0", R"({"titulo":"T","url":"http://a.example"})",
                   "Favorito não encontrado.", false},
        CasoPedido{"CriarPacote", "pacote_criar",
                   {{"nome", " " + std::string(50, 'a') + " "},
                    {"descricao", " Meus "},
                    {"pasta", 1},
                    {"codigo", true},
                    {"publico", false}},
                   "POST /api/v1/pacotes",
                   R"({"slug":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa","descricao":"Meus","pasta":1,)"
                   R"("completo":true,"codigo":true,"publico":false})",
                   R"("resumo":{"pastas":2,"links":1,"notas":1,"arquivos":0})"},
        CasoPedido{"CriarPacoteDaConta", "pacote_criar",
                   {{"nome", "tudo"}, {"descricao", " \t "}, {"codigo", false}, {"publico", true}},
                   "POST /api/v1/pacotes",
                   R"({"slug":"tudo","descricao":null,"pasta":null,"completo":true,"codigo":false,"publico":true})",
                   R"("identificador":"teste.tudo")"},
        CasoPedido{"CarregarPacote", "pacote_carregar", {{"identificador", " ana.links\n"}, {"codigo", "  "}},
                   "POST /api/v1/pacotes/ana.links/carregar", R"({"completo":true,"codigo":null})",
                   R"("pasta":"links")"},
        CasoPedido{"CarregarPacoteComCodigo", "pacote_carregar", {{"identificador", "ana.links"}, {"codigo", " Ab-1 "}},
                   "POST /api/v1/pacotes/ana.links/carregar", R"({"completo":true,"codigo":"Ab-1"})",
                   R"("pasta_id":4)"}),
    [](const auto& info) { return std::string(info.param.nome); });

// The tree as the folder view reads it.
TEST_F(AppPastas, ArvoreComPastasEItensDeCadaTipo) {
    // A fixed fixture gives a fixed tree, so the whole text is compared.
    conectar();
    // Folders come out as Projetos, Trabalho, Vazia, which is name order, not id order. Item ids
    // carry a per-kind letter (l1, n1, a1). Only the note and the file carry "d", taken from
    // atualizada_em and criado_em. The folderless file has "pasta":null, and "uso" equals its 15
    // bytes.
    EXPECT_EQ(chamar("arvore"),
              R"({"pastas":[{"id":2,"pai":1,"nome":"Projetos"},{"id":1,"pai":null,"nome":"Trabalho"},)"
              R"({"id":3,"pai":null,"nome":"Vazia"}],"itens":[)"
              R"({"id":"l1","t":"link","nome":"Exemplo","url":"https://exemplo.com","pasta":1},)"
              R"({"id":"n1","t":"nota","nome":"Ideias","pasta":2,"d":"2026-01-02T03:04:05Z"},)"
              R"({"id":"a1","t":"pdf","nome":"a.pdf","pasta":null,"tam":15,"d":"2026-01-03T00:00:00Z"}],)"
              R"("uso":15,"limite":104857600,"max_niveis":3})");
}

// ---- the two-step deletion --------------------------------------------------------------

TEST_F(AppPastas, ExcluirPastaCheiaPedeConfirmacaoEDepoisExclui) {
    conectar();
    // The first call asks without confirming, so the service refuses because folder 1 is not
    // empty.
    const auto primeira = chamar("pasta_excluir", {{"id", 1}, {"confirmar", false}});
    ASSERT_FALSE(primeira);
    // The refusal text is the service's message with "CONFIRMAR:" in front, which marks it as a
    // deletion awaiting confirmation.
    EXPECT_EQ(primeira.error(), "CONFIRMAR:" + QUEM_PEDE_CONFIRMACAO);
    // The refusal leaves the folder in place.
    EXPECT_TRUE(duplo.conta().pasta(1));

    const auto segunda = chamar("pasta_excluir", {{"id", 1}, {"confirmar", true}});
    ASSERT_TRUE(segunda) << segunda.error();
    // Counts cover the whole subtree: the link in Trabalho and the note in Projetos.
    // "pastas_excluidas" is 1 for Projetos only, since the folder named in the request is not
    // counted; ExcluirVazia's 0 shows the same rule.
    EXPECT_EQ(*segunda,
              R"({"id":1,"nome":"Trabalho","links_excluidos":1,"notas_excluidas":1,"arquivos_excluidos":0,)"
              R"("pastas_excluidas":1})");
    EXPECT_FALSE(duplo.conta().pasta(1));
    // Deleting the parent also removes its subfolder, id 2.
    EXPECT_FALSE(duplo.conta().pasta(2));
    // Both steps are plain DELETEs on the same path, differing only in the confirmar query value.
    EXPECT_EQ(pedidos_depois_de_conectar(), (std::vector<std::string>{"DELETE /api/v1/pastas/1?confirmar=false",
                                                                      "DELETE /api/v1/pastas/1?confirmar=true"}));
}

// Only a refusal of an unconfirmed deletion that says "confirmar" (in lower case) gets the mark.
TEST_F(AppPastas, MarcaDeConfirmacaoSoNaRecusaSemConfirmar) {
    conectar();
    struct Caso {
        bool confirmar;
        const char* mensagem;
        std::string resposta;
    };
    // Only the first case is marked. A confirmed call, a capitalised "Confirmar" and a message
    // without the word all pass through as sent.
    for (const auto& caso : std::vector<Caso>{
             {false, "Envie confirmar=true.", "CONFIRMAR:Envie confirmar=true."},
             {true, "Envie confirmar=true.", "Envie confirmar=true."},
             {false, "Confirmar antes.", "Confirmar antes."},
             {false, "Sem permissão.", "Sem permissão."},
         }) {
        Falha falha;
        falha.status = 422;
        // The message is spliced into a JSON body as is, so these messages must contain no quote
        // or backslash.
        falha.corpo = std::string(R"({"message":")") + caso.mensagem + R"("})";
        duplo.injetar_falha(falha);
        EXPECT_EQ(chamar("pasta_excluir", {{"id", 1}, {"confirmar", caso.confirmar}}), std::unexpected(caso.resposta))
            << caso.mensagem;
    }
    // Each answer was injected, so folder 1 is never deleted.
    EXPECT_TRUE(duplo.conta().pasta(1));
}

// ---- refusals before any request --------------------------------------------------------

struct CasoRecusa {
    const char* nome;
    const char* comando;
    Json argumentos;
    std::string erro;
};

// Reuses the account fixture but never connects, so any request would show up in the double's log.
class AppPastasRecusas : public AppPastas, public testing::WithParamInterface<CasoRecusa> {};

// Neither connected nor asked: the command's own check (or the argument reading) answers, no
// use is recorded and nothing reaches the service.
TEST_P(AppPastasRecusas, NemPrecisaDeConexao) {
    const auto& caso = GetParam();
    // The stamp is read before the call, because an unconnected fixture may hold any value there;
    // unchanged means no use was recorded.
    const auto uso = estado().ultimo_uso.copiar();
    EXPECT_EQ(chamar(caso.comando, caso.argumentos), std::unexpected(caso.erro));
    EXPECT_EQ(estado().ultimo_uso.copiar(), uso);
    // Neither the connection requests nor any command request reached the service.
    EXPECT_TRUE(duplo.requisicoes().empty());
}

const std::string NOME_PASTA(app::TEXTO_NOME_PASTA_VAZIO);
const std::string TIPO(app::TEXTO_TIPO_INVALIDO);
const std::string NOME_PACOTE(app::TEXTO_NOME_PACOTE);
const std::string IDENTIFICADOR(app::TEXTO_IDENTIFICADOR_PACOTE);
const std::string ESQUEMA(app::TEXTO_ESQUEMA_LINK);
const std::string NAO_E_SITE(app::TEXTO_LINK_NAO_E_SITE);
const std::string TITULO(app::TEXTO_TITULO_VAZIO);

INSTANTIATE_TEST_SUITE_P(
    App, AppPastasRecusas,
    testing::Values(
        CasoRecusa{"NomeSoDeEspacos", "pasta_criar", {{"nome", " \t\u00a0\u3000\n"}}, NOME_PASTA},
        CasoRecusa{"RenomearParaNada", "pasta_renomear", {{"id", 1}, {"nome", ""}}, NOME_PASTA},
        CasoRecusa{"TipoPdf", "item_excluir", {{"tipo", "pdf"}, {"id", 1}}, TIPO},
        CasoRecusa{"TipoMaiusculo", "item_excluir", {{"tipo", "Link"}, {"id", 1}}, TIPO},
        CasoRecusa{"TipoComEspaco", "item_mover", {{"tipo", "nota "}, {"id", 1}}, TIPO},
        CasoRecusa{"PacoteLongo", "pacote_criar",
                   {{"nome", std::string(51, 'a')}, {"descricao", ""}, {"codigo", false}, {"publico", false}},
                   NOME_PACOTE},
        CasoRecusa{"PacoteComEspaco", "pacote_criar",
                   {{"nome", "a b"}, {"descricao", ""}, {"codigo", false}, {"publico", false}}, NOME_PACOTE},
        CasoRecusa{"PacoteAcentuado", "pacote_criar",
                   {{"nome", "ação"}, {"descricao", ""}, {"codigo", false}, {"publico", false}}, NOME_PACOTE},
        CasoRecusa{"PacoteVazio", "pacote_criar",
                   {{"nome", "  "}, {"descricao", ""}, {"codigo", false}, {"publico", false}}, NOME_PACOTE},
        CasoRecusa{"IdentificadorSemPonto", "pacote_carregar", {{"identificador", "analinks"}, {"codigo", ""}},
                   IDENTIFICADOR},
        CasoRecusa{"IdentificadorDoisPontos", "pacote_carregar", {{"identificador", "a.b.c"}, {"codigo", ""}},
                   IDENTIFICADOR},
        CasoRecusa{"IdentificadorSemApelido", "pacote_carregar", {{"identificador", ".b"}, {"codigo", ""}},
                   IDENTIFICADOR},
        CasoRecusa{"IdentificadorSemNome", "pacote_carregar", {{"identificador", "a."}, {"codigo", ""}},
                   IDENTIFICADOR},
        CasoRecusa{"IdentificadorComBarra", "pacote_carregar", {{"identificador", "a.b/../x"}, {"codigo", ""}},
                   IDENTIFICADOR},
        CasoRecusa{"IdentificadorLongo", "pacote_carregar",
                   {{"identificador", "a." + std::string(119, 'b')}, {"codigo", ""}}, IDENTIFICADOR},
        CasoRecusa{"EsquemaMaiusculo", "link_editar", {{"id", 1}, {"titulo", "T"}, {"url", "HTTPS://a.example"}},
                   ESQUEMA},
        CasoRecusa{"OutroEsquema", "link_editar", {{"id", 1}, {"titulo", "T"}, {"url", "ftp://a.example"}}, ESQUEMA},
        CasoRecusa{"SemEsquema", "link_editar", {{"id", 1}, {"titulo", "T"}, {"url", "a.example"}}, ESQUEMA},
        CasoRecusa{"SoOEsquema", "link_editar", {{"id", 1}, {"titulo", "T"}, {"url", "https://"}}, NAO_E_SITE},
        CasoRecusa{"EspacoNoMeio", "link_editar", {{"id", 1}, {"titulo", "T"}, {"url", "https://a b.example"}},
                   NAO_E_SITE},
        CasoRecusa{"QuebraNoMeio", "link_editar", {{"id", 1}, {"titulo", "T"}, {"url", "https://a.example/\nb"}},
                   NAO_E_SITE},
        CasoRecusa{"TituloVazio", "link_editar", {{"id", 1}, {"titulo", " \u00a0"}, {"url", "https://a.example"}},
                   TITULO},
        // Arguments are read first, in their order; the own check comes after all of them.
        CasoRecusa{"TipoRuimEIdFaltando", "item_excluir", {{"tipo", "pdf"}}, "falta o argumento `id` em `item_excluir`"},
        CasoRecusa{"SemConfirmar", "pasta_excluir", {{"id", 1}}, "falta o argumento `confirmar` em `pasta_excluir`"},
        CasoRecusa{"IdTexto", "pasta_renomear", {{"id", "7"}, {"nome", "x"}},
                   "argumento inválido `id` em `pasta_renomear`: invalid type: string, expected u64"},
        CasoRecusa{"IdNegativo", "pasta_mover", {{"id", -1}},
                   "argumento inválido `id` em `pasta_mover`: invalid value: integer, expected u64"},
        // "-0" has a sign: the program's JSON reader (which reads the page's calls) gives -0.0,
        // refused, never sent as identifier 0.
        CasoRecusa{"IdMenosZero", "item_excluir", korvane::analisar_json(R"({"tipo":"link","id":-0})").value(),
                   "argumento inválido `id` em `item_excluir`: invalid type: floating point, expected u64"},
        CasoRecusa{"IdMenosZeroPontoZero", "pasta_excluir", korvane::analisar_json(R"({"id":-0.0,"confirmar":true})").value(),
                   "argumento inválido `id` em `pasta_excluir`: invalid type: floating point, expected u64"},
        CasoRecusa{"PaiMenosZero", "pasta_criar", korvane::analisar_json(R"({"nome":"x","pai":-0})").value(),
                   "argumento inválido `pai` em `pasta_criar`: invalid type: floating point, expected u64"},
        CasoRecusa{"PastaMenosZero", "item_mover", korvane::analisar_json(R"({"tipo":"nota","id":1,"pasta":-0})").value(),
                   "argumento inválido `pasta` em `item_mover`: invalid type: floating point, expected u64"},
        CasoRecusa{"IdFracionario", "item_mover", {{"tipo", "link"}, {"id", 1.5}},
                   "argumento inválido `id` em `item_mover`: invalid type: floating point, expected u64"},
        CasoRecusa{"PaiTexto", "pasta_criar", {{"nome", "x"}, {"pai", "3"}},
                   "argumento inválido `pai` em `pasta_criar`: invalid type: string, expected u64"},
        CasoRecusa{"ConfirmarTexto", "pasta_excluir", {{"id", 1}, {"confirmar", "false"}},
                   "argumento inválido `confirmar` em `pasta_excluir`: invalid type: string, expected a "
                   "boolean"},
        CasoRecusa{"UrlFaltando", "link_editar", {{"id", 1}, {"titulo", "T"}},
                   "falta o argumento `url` em `link_editar`"}),
    [](const auto& info) { return std::string(info.param.nome); });

// With every own check passed, no connection answers the connection text (the deletion without
// its mark), nothing is sent and the call counts as use.
TEST_F(AppPastas, SemConexaoCadaComandoPedeAChave) {
    // Each argument set is valid for its command, so the connection check is the only thing left
    // to refuse it.
    for (const auto& [comando, argumentos] : std::vector<std::pair<std::string, Json>>{
             {"arvore", Json::object()},
             {"pasta_criar", {{"nome", "x"}}},
             {"pasta_renomear", {{"id", 1}, {"nome", "x"}}},
             {"pasta_mover", {{"id", 1}}},
             {"pasta_excluir", {{"id", 1}, {"confirmar", false}}},
             {"item_mover", {{"tipo", "link"}, {"id", 1}}},
             {"item_excluir", {{"tipo", "arquivo"}, {"id", 1}}},
             {"link_editar", {{"id", 1}, {"titulo", "t"}, {"url", "https://a.example"}}},
             {"pacote_criar", {{"nome", "n"}, {"descricao", ""}, {"codigo", false}, {"publico", false}}},
             {"pacote_carregar", {{"identificador", "a.b"}, {"codigo", ""}}}}) {
        // The stamp is reset before every command, so each one must record use on its own rather
        // than relying on an earlier call.
        estado().ultimo_uso.guardar(app::Relogio::time_point{});
        // pasta_excluir with confirmar false gets the plain connection text, with no "CONFIRMAR:"
        // mark.
        EXPECT_EQ(chamar(comando, argumentos), std::unexpected(SEM_CONEXAO)) << comando;
        EXPECT_NE(estado().ultimo_uso.copiar(), app::Relogio::time_point{}) << comando;
    }
    // Checked once after the loop, this covers all ten commands.
    EXPECT_TRUE(duplo.requisicoes().empty());
}

}  // namespace
