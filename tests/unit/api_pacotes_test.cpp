// Bundle operations and the probe of the service's API description, against the double.
#include <gtest/gtest.h>

#include "cliente_duplo.hpp"
#include "duplo_servico.hpp"
#include "korvane/servico/api.hpp"

namespace korvane {
namespace {

using teste::DuploServico;
using teste::Falha;
using teste::favorito_duplo;

// Checks the bundle calls of ClienteApi and its probe of the service's API description against the
// local DuploServico. The fixture seeds a bundle "ana.links" with two favorites, then each test
// drives one client and reads back what the service received through ultima(): method, target and
// JSON body. The tests cover listing, fetching, creating, loading and deleting bundles, and the
// refusal of malformed identifiers before any request goes out. They also cover how the flags for
// folder bundles and bundle deletion are read from the description's shape.
constexpr const char* CHAVE = "chave-pacotes";

class ApiPacotes : public teste::ClienteContraDuplo {
protected:
    // The same CHAVE goes to the base and to the client built below. The bundle is added in the
    // body, so it exists before any test makes a call.
    ApiPacotes() : ClienteContraDuplo(CHAVE) {
        teste::PacoteDuplo links;
        links.identificador = "ana.links";
        links.descricao = "Links da Ana";
        links.favoritos = {{"Rust", "https://rust-lang.org", "Dev"}, {"Docs", "https://docs.example", std::nullopt}};
        duplo.adicionar_pacote(links);
    }

    // Default member initializers run after the base subobject is built, so duplo already exists
    // here and its origin is known.
    ClienteApi cliente = criar_cliente_api(CHAVE, duplo.origem());
};

// Turns an error into its display text, for assertion messages.
std::string texto(const ErroApi& erro) { return exibir_erro_api(erro); }

TEST_F(ApiPacotes, ListarEObter) {
    duplo.adicionar_favorito(favorito_duplo("a", "https://a.example"));
    // The listing below holds one entry even though the fixture seeded "ana.links". That entry is
    // the bundle created here, named with the service's default alias plus "." plus the slug, and
    // it counts 1 link, the one favorite added just above.
    ASSERT_TRUE(cliente.criar_pacote("meus", std::nullopt, std::nullopt));
    auto lista = cliente.listar_pacotes();
    ASSERT_TRUE(lista) << texto(lista.error());
    EXPECT_EQ(ultima().metodo, "GET");
    EXPECT_EQ(ultima().alvo, "/api/v1/pacotes");
    ASSERT_EQ(lista->size(), 1u);
    // The optional description stays nullopt because none was given at creation.
    EXPECT_EQ((*lista)[0], (PacoteResumo{duplo.apelido_padrao() + ".meus", std::nullopt, 1, false, false, 0, 0}));

    auto pacote = cliente.obter_pacote("ana.links");
    ASSERT_TRUE(pacote) << texto(pacote.error());
    EXPECT_EQ(ultima().metodo, "GET");
    EXPECT_EQ(ultima().alvo, "/api/v1/pacotes/ana.links");
    EXPECT_EQ(pacote->identificador, "ana.links");
    EXPECT_EQ(pacote->descricao, "Links da Ana");
    EXPECT_EQ(pacote->links, 2u);
    EXPECT_EQ(pacote->favoritos,
              (std::vector<FavoritoPacote>{{"Rust", "https://rust-lang.org", "Dev"},
                                           {"Docs", "https://docs.example", std::nullopt}}));

    // A well-formed identifier that the service does not know gives NaoEncontrado. A malformed one
    // is refused locally with a Rede error instead; see IdentificadorInvalidoNaoViraCaminho.
    auto sumido = cliente.obter_pacote("ana.nada");
    ASSERT_FALSE(sumido);
    EXPECT_TRUE(sumido.error().eh<erro_api::NaoEncontrado>());
}

TEST_F(ApiPacotes, CorpoDaCriacao) {
    const auto dev = duplo.adicionar_pasta("Dev");
    duplo.adicionar_favorito(favorito_duplo("a", "https://a.example", dev));
    const std::string p = std::to_string(dev);
    // Each row is slug, description, folder and the exact body expected. An empty description
    // ("dois") is left out just as nullopt is, and the folder id is spliced in as a bare JSON
    // number after the other keys. For example, folder 3 gives {"slug":"quatro","pasta":3}.
    const std::tuple<std::string, std::optional<std::string>, std::optional<std::uint64_t>, std::string> casos[] = {
        {"um", std::nullopt, std::nullopt, R"({"slug":"um"})"},
        {"dois", "", std::nullopt, R"({"slug":"dois"})"},
        {"tres", "Coisas úteis", std::nullopt, R"({"slug":"tres","descricao":"Coisas úteis"})"},
        {"quatro", std::nullopt, dev, R"({"slug":"quatro","pasta":)" + p + "}"},
        {"cinco", "D", dev, R"({"slug":"cinco","descricao":"D","pasta":)" + p + "}"},
    };
    for (const auto& [slug, descricao, pasta, corpo] : casos) {
        auto criado = cliente.criar_pacote(slug, descricao, pasta);
        ASSERT_TRUE(criado) << corpo << ": " << texto(criado.error());
        EXPECT_EQ(ultima().metodo, "POST");
        EXPECT_EQ(ultima().alvo, "/api/v1/pacotes");
        EXPECT_EQ(ultima().corpo, corpo);
        EXPECT_EQ(criado->identificador, duplo.apelido_padrao() + "." + slug);
        // All five creations report 1 link, with or without a folder, and the account holds that
        // single favorite.
        EXPECT_EQ(criado->links, 1u);
    }
}

TEST_F(ApiPacotes, CarregarEExcluir) {
    auto carga = cliente.carregar_pacote("ana.links");
    ASSERT_TRUE(carga) << texto(carga.error());
    EXPECT_EQ(ultima().metodo, "POST");
    EXPECT_EQ(ultima().alvo, "/api/v1/pacotes/ana.links/carregar");
    // Loading always sends the "adicionar" mode in the body, and the identifier becomes a path
    // segment followed by /carregar.
    EXPECT_EQ(ultima().corpo, R"({"modo":"adicionar"})");
    EXPECT_EQ(*carga, (CargaPacote{"ana.links", 2, 2, false}));
    // The account started with no favorites, so both favorites of the bundle were added to it.
    EXPECT_EQ(duplo.conta().favoritos.size(), 2u);

    duplo.adicionar_favorito(favorito_duplo("a", "https://a.example"));
    ASSERT_TRUE(cliente.criar_pacote("velho", std::nullopt, std::nullopt));
    const std::string meu = duplo.apelido_padrao() + ".velho";
    ASSERT_TRUE(cliente.excluir_pacote(meu));
    EXPECT_EQ(ultima().metodo, "DELETE");
    EXPECT_EQ(ultima().alvo, "/api/v1/pacotes/" + meu);
    // Deletion sends no body at all.
    EXPECT_EQ(ultima().corpo, "");

    // Deletion succeeds for an empty 204, a plain-text 200 and a 200 with a JSON envelope alike,
    // so its result does not depend on the answer body.
    for (const auto& [status, corpo] : std::initializer_list<std::pair<int, const char*>>{
             {204, ""}, {200, "apagado"}, {200, R"({"data":{"x":1}})"}}) {
        responder(status, corpo);
        EXPECT_TRUE(cliente.excluir_pacote("ana.links")) << corpo;
    }
}

// Each identifier breaks the identifier rule: a traversal, an extra slash, an empty part, a
// percent escape, no dot, a space, or nothing at all. All three calls must fail with the same Rede
// error, and the service must record no request.
TEST_F(ApiPacotes, IdentificadorInvalidoNaoViraCaminho) {
    for (const char* identificador : {"../eu", "ana.links/carregar", "ana..x", "ana.%2e", "ana", "a na.x", ""}) {
        // Clearing first makes the emptiness check below cover only this identifier's three calls.
        duplo.limpar_requisicoes();
        const ErroApi esperado{erro_api::Rede{"identificador de pacote inválido"}};
        auto obtido = cliente.obter_pacote(identificador);
        ASSERT_FALSE(obtido) << identificador;
        EXPECT_EQ(obtido.error(), esperado) << identificador;
        auto carga = cliente.carregar_pacote(identificador);
        ASSERT_FALSE(carga) << identificador;
        EXPECT_EQ(carga.error(), esperado) << identificador;
        auto excluido = cliente.excluir_pacote(identificador);
        ASSERT_FALSE(excluido) << identificador;
        EXPECT_EQ(excluido.error(), esperado) << identificador;
        EXPECT_TRUE(duplo.requisicoes().empty()) << identificador;
    }
}

TEST_F(ApiPacotes, SondaDaDescricaoSemCredencial) {
    auto descricao = cliente.obter_openapi();
    ASSERT_TRUE(descricao) << texto(descricao.error());
    EXPECT_EQ(*descricao, DuploServico::openapi_padrao());
    const auto pedido = ultima();
    EXPECT_EQ(pedido.metodo, "GET");
    EXPECT_EQ(pedido.alvo, "/api/v1/openapi.json");
    // The description probe is the one request shown here that carries neither the bearer key nor
    // the JSON Accept header; only the User-Agent is sent.
    EXPECT_EQ(pedido.cabecalho("Authorization"), std::nullopt);
    EXPECT_EQ(pedido.cabecalho("Accept"), std::nullopt);
    EXPECT_EQ(pedido.cabecalho("User-Agent"), "KorvaneDesktop/0.2.1");
}

TEST_F(ApiPacotes, RecursosDaDescricao) {
    struct Caso {
        const char* nome;
        const char* descricao;
        bool de_pasta;
        bool excluir;
    };
    // Each case pairs a description with the two expected flags. A "pasta" property counts even
    // when its value is null, and a delete key under the identifier path counts even when null. A
    // description with only get, an empty object, or "paths" given as an array reads as neither
    // feature, and still gives no error.
    const Caso casos[] = {
        {"padrao", nullptr, true, true},
        {"vazia", "{}", false, false},
        {"pasta_nula",
         R"({"paths":{"/pacotes":{"post":{"requestBody":{"content":{"application/json":{"schema":{"properties":{"pasta":null}}}}}}}}})",
         true, false},
        {"sem_pasta",
         R"({"paths":{"/pacotes":{"post":{"requestBody":{"content":{"application/json":{"schema":{"properties":{"slug":{}}}}}}}}}})",
         false, false},
        {"excluir_nulo", R"({"paths":{"/pacotes/{identificador}":{"delete":null}}})", false, true},
        {"so_leitura", R"({"paths":{"/pacotes/{identificador}":{"get":{}}}})", false, false},
        {"paths_array", R"({"paths":[1,2]})", false, false},
    };
    for (const auto& caso : casos) {
        if (caso.descricao) {
            // The case text is parsed here, so a malformed table entry stops the test at the next
            // line rather than being sent.
            auto valor = analisar_json(caso.descricao);
            ASSERT_TRUE(valor) << caso.nome;
            duplo.definir_openapi(*valor);
        } else {
            duplo.definir_openapi(DuploServico::openapi_padrao());
        }
        // Both probes return an expected whose value is the flag, so a description that is merely
        // odd in shape is still a success.
        auto de_pasta = cliente.aceita_pacote_de_pasta();
        ASSERT_TRUE(de_pasta) << caso.nome;
        EXPECT_EQ(*de_pasta, caso.de_pasta) << caso.nome;
        auto excluir = cliente.aceita_excluir_pacote();
        ASSERT_TRUE(excluir) << caso.nome;
        EXPECT_EQ(*excluir, caso.excluir) << caso.nome;
    }
}

TEST_F(ApiPacotes, DescricaoQueNaoEJson) {
    responder(200, "<html>manutenção</html>", "text/html");
    auto de_pasta = cliente.aceita_pacote_de_pasta();
    ASSERT_FALSE(de_pasta);
    // A 200 answer that is not JSON is a Rede error, unlike the JSON error answer below.
    EXPECT_TRUE(de_pasta.error().eh<erro_api::Rede>());

    // An error status with a JSON body is no failure: the feature is simply not there.
    responder(503, R"({"message":"fora"})");
    auto excluir = cliente.aceita_excluir_pacote();
    ASSERT_TRUE(excluir) << texto(excluir.error());
    EXPECT_FALSE(*excluir);
}

}  // namespace
}  // namespace korvane
