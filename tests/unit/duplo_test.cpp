// The service double's own contract, where a fault in it would mislead the client tests:
// keys and scopes, paging, failure injection, the request record and its shutdown.
#include <httplib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "duplo_servico.hpp"

namespace {

using korvane::Json;
using korvane::teste::ChaveApi;
using korvane::teste::DuploServico;
using korvane::teste::Falha;
using Relogio = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace std::string_literals;

// Sends the key as a bearer token in the Authorization header.
httplib::Headers com_chave(const std::string& chave) { return {{"Authorization", "Bearer " + chave}}; }

// Parses without exceptions: a body that is not JSON yields a discarded value, and the
// expectations then fail on it instead of throwing.
Json corpo_json(const httplib::Result& r) { return Json::parse(r->body, nullptr, false); }

// One access case: the key's permissions, one request, and the status and permissao_necessaria
// field the double must answer with.
struct CasoAcesso {
    const char* nome;
    std::vector<std::string> permissoes;
    const char* metodo;
    const char* caminho;
    int status;
    const char* permissao_necessaria;  // nullptr: the answer must not carry one
};

class DuploAcesso : public testing::TestWithParam<CasoAcesso> {};

// A note is seeded so that paths such as /notas/1 name an existing note, and a refusal comes from
// the scope check, not from a missing item.
TEST_P(DuploAcesso, ChecaPermissaoDaChave) {
    const auto& caso = GetParam();
    DuploServico duplo;
    duplo.adicionar_chave("k", caso.permissoes);
    duplo.adicionar_nota({.titulo = "N", .conteudo = "texto"});
    httplib::Client cliente(duplo.origem());
    const std::string caminho = std::string("/api/v1") + caso.caminho;
    // Any method other than GET or DELETE is sent as a POST with a small JSON body.
    const auto r = std::string(caso.metodo) == "GET"      ? cliente.Get(caminho, com_chave("k"))
                   : std::string(caso.metodo) == "DELETE" ? cliente.Delete(caminho, com_chave("k"))
                                                          : cliente.Post(caminho, com_chave("k"), R"({"nome":"X"})", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, caso.status) << r->body;
    const Json corpo = corpo_json(r);
    if (caso.permissao_necessaria)
        EXPECT_EQ(corpo.value("permissao_necessaria", ""), caso.permissao_necessaria);
    else
        EXPECT_FALSE(corpo.contains("permissao_necessaria"));
}

// Covers: "*" grants everything; only an exact, case-sensitive scope counts, so "notas:*" and
// "Notas:ler" do not; deleting needs its own scope; /eu needs none; and loading a package asks for
// favoritos:escrever, not a pacotes scope.
INSTANTIATE_TEST_SUITE_P(
    Escopos, DuploAcesso,
    testing::Values(
        CasoAcesso{"Tudo", {"*"}, "GET", "/notas", 200, nullptr},
        CasoAcesso{"Exato", {"notas:ler"}, "GET", "/notas", 200, nullptr},
        CasoAcesso{"EscreverNaoLe", {"notas:escrever"}, "GET", "/notas", 403, "notas:ler"},
        CasoAcesso{"AreaComAsteriscoNaoVale", {"notas:*"}, "GET", "/notas", 403, "notas:ler"},
        CasoAcesso{"CaixaConta", {"Notas:ler"}, "GET", "/notas", 403, "notas:ler"},
        CasoAcesso{"ExcluirPedeExcluir", {"notas:ler", "notas:escrever"}, "DELETE", "/notas/1", 403, "notas:excluir"},
        CasoAcesso{"CriarPasta", {"favoritos:ler"}, "POST", "/pastas", 403, "favoritos:escrever"},
        CasoAcesso{"EuSemEscopo", {}, "GET", "/eu", 200, nullptr},
        CasoAcesso{"CarregarPedeFavoritos", {"pacotes:escrever"}, "POST", "/pacotes/a.b/carregar", 403,
                   "favoritos:escrever"}),
    [](const auto& info) { return std::string(info.param.nome); });

// A missing key and an unknown, expired or revoked key are all refused with 401, but the missing
// key gets a different message.
TEST(DuploChaves, RecusaChaveAusenteDesconhecidaVencidaOuRevogada) {
    DuploServico duplo;
    duplo.adicionar_chave("boa");
    duplo.adicionar_chave(ChaveApi{.texto = "velha", .expira_em = "2000-01-01T00:00:00Z"});
    duplo.adicionar_chave("revogada");
    duplo.revogar_chave("revogada");
    httplib::Client cliente(duplo.origem());

    const auto sem = cliente.Get("/api/v1/eu");
    ASSERT_TRUE(sem);
    EXPECT_EQ(sem->status, 401);
    EXPECT_EQ(corpo_json(sem)["message"], "Chave não enviada.");
    for (const char* chave : {"outra", "velha", "revogada"}) {
        const auto r = cliente.Get("/api/v1/eu", com_chave(chave));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 401) << chave;
        EXPECT_EQ(corpo_json(r)["message"], "Chave inválida, vencida ou revogada.");
    }
    const auto boa = cliente.Get("/api/v1/eu", com_chave("boa"));
    ASSERT_TRUE(boa);
    // Compares raw bytes, so the field order and the null expira_em of a default key are part of
    // the contract.
    EXPECT_EQ(boa->body, R"({"data":{"apelido":"teste","chave":"chave de teste","permissoes":["*"],"expira_em":null}})");
}

// With five bookmarks and a service cap of 2, a request for limite=100 is cut to 2. That gives
// ceil(5/2) = 3 pages, and page 3 holds only F5.
TEST(DuploPaginas, RespeitaLimiteDoServicoEPaginas) {
    DuploServico duplo;
    duplo.adicionar_chave("k");
    for (int i = 1; i <= 5; ++i)
        duplo.adicionar_favorito({.titulo = "F" + std::to_string(i), .url = "https://f" + std::to_string(i) + ".example"});
    duplo.definir_limite_pagina(2);
    httplib::Client cliente(duplo.origem());

    const auto terceira = cliente.Get("/api/v1/favoritos?limite=100&pagina=3&ordem=nome", com_chave("k"));
    ASSERT_TRUE(terceira);
    ASSERT_EQ(terceira->status, 200);
    const Json corpo = corpo_json(terceira);
    // The limite in meta reports the cap actually applied (2), not the 100 that was asked for.
    EXPECT_EQ(corpo["meta"].dump(), R"({"total":5,"pagina":3,"paginas":3,"limite":2})");
    ASSERT_EQ(corpo["data"].size(), 1u);
    EXPECT_EQ(corpo["data"][0]["titulo"], "F5");

    // A page past the end is not an error; it answers with an empty data array.
    const auto alem = cliente.Get("/api/v1/favoritos?limite=2&pagina=9", com_chave("k"));
    ASSERT_TRUE(alem);
    EXPECT_EQ(corpo_json(alem)["data"], Json::array());

    // The client clamps these itself; the double must not hide a client that does not.
    for (const char* consulta : {"limite=0", "limite=101", "limite=abc", "pagina=0"}) {
        const auto r = cliente.Get(std::string("/api/v1/favoritos?") + consulta, com_chave("k"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 422) << consulta;
        EXPECT_TRUE(corpo_json(r)["errors"].is_object()) << consulta;
    }
}

// A folder with contents cannot be deleted without confirmar=true. Once confirmed, the delete
// reaches into its subfolder.
TEST(DuploPastas, ExclusaoDePastaComItensPedeConfirmar) {
    DuploServico duplo;
    duplo.adicionar_chave("k");
    const auto dev = duplo.adicionar_pasta("Dev");
    const auto sub = duplo.adicionar_pasta("C++", dev);
    duplo.adicionar_favorito({.titulo = "A", .url = "https://a.example", .pasta = sub});
    duplo.adicionar_nota({.titulo = "N", .pasta = dev});
    httplib::Client cliente(duplo.origem());
    const std::string caminho = "/api/v1/pastas/" + std::to_string(dev);

    const auto recusa = cliente.Delete(caminho + "?confirmar=false", com_chave("k"));
    ASSERT_TRUE(recusa);
    EXPECT_EQ(recusa->status, 422);
    EXPECT_NE(corpo_json(recusa)["message"].get<std::string>().find("confirmar"), std::string::npos);
    // After the refusal both folders are still there.
    EXPECT_EQ(duplo.conta().pastas.size(), 2u);

    const auto feita = cliente.Delete(caminho + "?confirmar=true", com_chave("k"));
    ASSERT_TRUE(feita);
    // The counts include nested contents: the bookmark sits in the C++ subfolder, the note in Dev
    // itself, and the subfolder is counted as one folder deleted.
    EXPECT_EQ(corpo_json(feita)["data"].dump(),
              R"({"id":)" + std::to_string(dev) +
                  R"(,"nome":"Dev","links_excluidos":1,"notas_excluidas":1,"arquivos_excluidos":0,"pastas_excluidas":1})");
    EXPECT_TRUE(duplo.conta().pastas.empty());
    EXPECT_TRUE(duplo.conta().favoritos.empty());
}

// A one-time failure injected on a path prefix passes other routes through, fires once on a match,
// and then the route answers normally.
TEST(DuploFalhas, UmaVezPorPrefixoDepoisNormal) {
    DuploServico duplo;
    duplo.adicionar_chave("k");
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/notas", .status = 401, .corpo = "<html>sair</html>", .tipo = "text/html"});
    httplib::Client cliente(duplo.origem());

    const auto outra_rota = cliente.Get("/api/v1/eu", com_chave("k"));
    ASSERT_TRUE(outra_rota);
    EXPECT_EQ(outra_rota->status, 200);
    const auto falhou = cliente.Get("/api/v1/notas", com_chave("k"));
    ASSERT_TRUE(falhou);
    EXPECT_EQ(falhou->status, 401);
    EXPECT_EQ(falhou->body, "<html>sair</html>");
    const auto depois = cliente.Get("/api/v1/notas", com_chave("k"));
    ASSERT_TRUE(depois);
    EXPECT_EQ(depois->status, 200);
}

// A persistent failure bound to GET repeats and carries its Retry-After text unchanged. A POST is
// not affected, and limpar_falhas ends it.
TEST(DuploFalhas, PersistenteComRetryAfterAteLimpar) {
    DuploServico duplo;
    duplo.adicionar_chave("k");
    duplo.injetar_falha(Falha{.metodo = "GET", .status = 429, .retry_after = "+30", .persistente = true});
    httplib::Client cliente(duplo.origem());
    for (int i = 0; i < 2; ++i) {
        const auto r = cliente.Get("/api/v1/eu", com_chave("k"));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->status, 429);
        EXPECT_EQ(r->get_header_value("Retry-After"), "+30");
    }
    const auto post = cliente.Post("/api/v1/pastas", com_chave("k"), R"({"nome":"X"})", "application/json");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 201);
    duplo.limpar_falhas();
    const auto limpo = cliente.Get("/api/v1/eu", com_chave("k"));
    ASSERT_TRUE(limpo);
    EXPECT_EQ(limpo->status, 200);
}

// Status 0 keeps the normal answer but delivers its body slowly. The headers must arrive within
// 300 ms while the whole body takes at least 500 of the 600 ms.
TEST(DuploFalhas, CorpoLentoMandaCabecalhosAntes) {
    DuploServico duplo;
    duplo.adicionar_chave("k");
    duplo.injetar_falha(Falha{.status = 0, .lento = 600ms});
    httplib::Client cliente(duplo.origem());
    const auto inicio = Relogio::now();
    Relogio::time_point cabecalhos;
    std::string corpo;
    const auto r = cliente.Get(
        "/api/v1/eu", com_chave("k"),
        [&](const httplib::Response&) {
            cabecalhos = Relogio::now();
            return true;
        },
        [&](const char* dados, std::size_t n) {
            corpo.append(dados, n);
            return true;
        });
    ASSERT_TRUE(r);
    EXPECT_LT(cabecalhos - inicio, 300ms);
    EXPECT_GE(Relogio::now() - inicio, 500ms);
    EXPECT_EQ(Json::parse(corpo)["data"]["apelido"], "teste");
}

// Destroying the double must not wait for a 30 s slow body: the reset has to finish within 3 s,
// and the client's read then ends in error.
TEST(DuploFalhas, ParaSemEsperarCorpoLento) {
    auto duplo = std::make_unique<DuploServico>();
    duplo->adicionar_chave("k");
    duplo->injetar_falha(Falha{.status = 0, .lento = 30s});
    const std::string origem = duplo->origem();
    auto leitura = std::async(std::launch::async, [origem] {
        httplib::Client cliente(origem);
        return cliente.Get("/api/v1/eu", com_chave("k")).error();
    });
    // Gives the request time to reach the double and start its slow body before the reset.
    std::this_thread::sleep_for(200ms);
    const auto inicio = Relogio::now();
    duplo.reset();
    EXPECT_LT(Relogio::now() - inicio, 3s);
    EXPECT_NE(leitura.get(), httplib::Error::Success);
}

TEST(DuploRegistro, GuardaPedidoComoChegou) {
    DuploServico duplo;
    duplo.adicionar_chave("k");
    httplib::Client cliente(duplo.origem());
    cliente.set_url_encode(false);  // the target goes out exactly as written
    const std::string corpo = R"({"titulo":"Á b","conteudo":"x"})";
    ASSERT_TRUE(cliente.Post("/api/v1/notas?b=a+b%26c&a=1", com_chave("k"), corpo, "application/json"));

    // A body with CR/LF, a line that looks like a boundary, a NUL and a 0xff byte. The "s" literal
    // keeps the bytes after the NUL.
    const std::string pdf = "%PDF-1.4\r\n--quase fronteira\r\n\x00\xff fim"s;
    const httplib::MultipartFormDataItems partes = {{"pasta", "sem-pasta", "", ""},
                                                    {"arquivo", pdf, "a.pdf", "application/pdf"}};
    const auto envio = cliente.Post("/api/v1/arquivos-notas", com_chave("k"), partes);
    ASSERT_TRUE(envio);
    EXPECT_EQ(envio->status, 201) << envio->body;

    const auto pedidos = duplo.requisicoes();
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0].metodo, "POST");
    EXPECT_EQ(pedidos[0].caminho, "/api/v1/notas");
    // The query is recorded as it came, still percent-encoded and not decoded.
    EXPECT_EQ(pedidos[0].consulta, "b=a+b%26c&a=1");
    EXPECT_EQ(pedidos[0].corpo, corpo);
    // Header lookup ignores case: "authorization" finds Authorization.
    EXPECT_EQ(pedidos[0].cabecalho("authorization"), "Bearer k");
    EXPECT_EQ(pedidos[0].cabecalho("content-type"), "application/json");
    ASSERT_EQ(duplo.conta().notas.size(), 1u);
    EXPECT_EQ(duplo.conta().notas[0].titulo, "Á b");

    const auto tipo = pedidos[1].cabecalho("Content-Type").value_or("");
    EXPECT_TRUE(tipo.starts_with("multipart/form-data; boundary=")) << tipo;
    // The multipart body is recorded whole, so the file bytes appear inside it unchanged.
    EXPECT_NE(pedidos[1].corpo.find(pdf), std::string::npos);
    ASSERT_EQ(duplo.conta().arquivos.size(), 1u);
    // The stored file equals the part's bytes exactly, NUL included.
    EXPECT_EQ(duplo.conta().arquivos[0].bytes, pdf);
    EXPECT_EQ(duplo.conta().arquivos[0].tipo, "application/pdf");
}

// Seed ids only link records inside the seed. The double assigns its own ids, so the checks
// compare through lookups by name, not through the seed's numbers.
TEST(DuploSemente, LigaReferenciasOuNaoMudaNada) {
    DuploServico duplo;
    const Json boa = Json::parse(R"({
        "pastas": [{"id": 10, "nome": "Dev"}, {"id": 20, "nome": "C++", "pai": 10}],
        "favoritos": [{"titulo": "A", "url": "https://a.example", "pasta": 20}],
        "arquivos": [{"nome": "p.gif", "hex": "474946383961", "pasta": 10}],
        "pacotes": [{"nome": "meu", "favoritos": [{"titulo": "A", "url": "https://a.example"}]}]
    })");
    ASSERT_TRUE(duplo.carregar_semente(boa));
    const auto conta = duplo.conta();
    const auto cpp = conta.pasta("C++");
    ASSERT_NE(cpp, nullptr);
    EXPECT_EQ(cpp->pai, conta.pasta("Dev")->id);
    EXPECT_EQ(conta.favoritos.at(0).pasta, cpp->id);
    // The seed gives no type for the file, so the double fills one in.
    EXPECT_EQ(conta.arquivos.at(0).tipo, "image/gif");
    // A seeded package gets the identifier "teste." followed by its name.
    EXPECT_EQ(duplo.pacotes().at(0).identificador, "teste.meu");

    const Json ruim = Json::parse(R"({
        "pastas": [{"id": 1, "nome": "Nova"}],
        "notas": [{"titulo": "N", "pasta": 2}]
    })");
    // The note points at folder 2, which is not among the seed's folders, so the seed is refused
    // with a message naming notas[0].
    const auto erro = duplo.carregar_semente(ruim);
    ASSERT_FALSE(erro);
    EXPECT_EQ(erro.error(), "notas[0]: a pasta 2 não está entre as pastas da semente");
    // A refused seed adds nothing: the valid folder "Nova" from the same seed is absent too.
    EXPECT_EQ(duplo.conta().pasta("Nova"), nullptr);
}

}  // namespace
