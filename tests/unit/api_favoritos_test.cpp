// Account, bookmark and folder operations against the local service double.
#include <gtest/gtest.h>

#include "cliente_duplo.hpp"
#include "duplo_servico.hpp"
#include "korvane/servico/api.hpp"

namespace korvane {
namespace {

using teste::DuploServico;
using teste::Falha;
using teste::favorito_duplo;

// The fixture uses this one constant both for its base and for criar_cliente_api.
constexpr const char* CHAVE = "chave-favoritos";

// Each member is optional. A nullopt member is left out of the JSON body altogether, as
// CriarFavorito and AtualizarFavorito check.
DadosFavorito dados_favorito(std::optional<std::string> titulo, std::optional<std::string> url,
                             std::optional<std::string> pasta) {
    DadosFavorito dados;
    dados.titulo = std::move(titulo);
    dados.url = std::move(url);
    dados.pasta = std::move(pasta);
    return dados;
}

class ApiFavoritos : public teste::ClienteContraDuplo {
protected:
    ApiFavoritos() : ClienteContraDuplo(CHAVE) {}

    // Adds quantos bookmarks numbered from 0, each with its own title and URL, so pages can be
    // told apart.
    void semear_favoritos(int quantos) {
        for (int i = 0; i < quantos; ++i)
            duplo.adicionar_favorito(
                favorito_duplo("Site " + std::to_string(i), "https://s" + std::to_string(i) + ".example"));
    }

    // A base class is built before members, so duplo already exists when its origem() is read
    // here.
    ClienteApi cliente = criar_cliente_api(CHAVE, duplo.origem());
};

std::string texto(const ErroApi& erro) { return exibir_erro_api(erro); }

// obter_eu sends a GET to /api/v1/eu. The result carries the nickname, the key label and the
// permission list from the reply.
TEST_F(ApiFavoritos, ObterEu) {
    auto eu = cliente.obter_eu();
    ASSERT_TRUE(eu) << texto(eu.error());
    EXPECT_EQ(eu->apelido, duplo.apelido_padrao());
    EXPECT_EQ(eu->chave, "chave de teste");
    EXPECT_EQ(eu->permissoes, std::vector<std::string>{"*"});
    const auto pedido = ultima();
    EXPECT_EQ(pedido.metodo, "GET");
    EXPECT_EQ(pedido.alvo, "/api/v1/eu");
}

// The client must build the query string the same way whether or not the request succeeds, so only
// the request target is checked.
TEST_F(ApiFavoritos, ConsultaDaLista) {
    // 200 copies of the two-byte "é" plus 50 'x' make a search of 250 characters and 450 bytes.
    const std::string duzentos_acentuados = [] {
        std::string s;
        for (int i = 0; i < 200; ++i) s += "é";
        return s;
    }();
    std::string duzentos_e_cinquenta = duzentos_acentuados + std::string(50, 'x');
    struct Caso {
        FiltroFavoritos filtro;
        std::uint32_t limite;
        std::uint32_t pagina;
        std::string consulta;
    };
    // The expected query for that long search: limit 0 becomes 1, page 0 becomes 1, and the search
    // keeps 200 characters, all "é". The cut counts characters, not bytes; a 200-byte cut would
    // keep only 100 "é". Each "é" is sent percent-encoded as its two UTF-8 bytes.
    std::string busca_cortada = "limite=1&pagina=1&busca=";
    for (int i = 0; i < 200; ++i) busca_cortada += "%C3%A9";
    // limite is clamped to 1..100 (0 becomes 1, 250 becomes 100) and pagina 0 becomes 1. busca and
    // pasta are trimmed, including U+3000, and left out when empty. busca is form-encoded (space
    // as '+', '&' as %26). A 300-digit pasta is not cut. Members appear in the order limite,
    // pagina, busca, pasta, ordem.
    const Caso casos[] = {
        {{}, 0, 0, "limite=1&pagina=1"},
        {{}, 100, 7, "limite=100&pagina=7"},
        {{}, 250, 1, "limite=100&pagina=1"},
        {{.busca = "", .pasta = "   "}, 10, 2, "limite=10&pagina=2"},
        {{.busca = " \t\u3000 "}, 10, 2, "limite=10&pagina=2"},
        {{.busca = "  rust  "}, 10, 1, "limite=10&pagina=1&busca=rust"},
        {{.busca = "a b&c"}, 10, 1, "limite=10&pagina=1&busca=a+b%26c"},
        {{.busca = duzentos_e_cinquenta}, 0, 0, busca_cortada},
        {{.pasta = " 12 "}, 10, 1, "limite=10&pagina=1&pasta=12"},
        {{.pasta = "sem-pasta"}, 10, 1, "limite=10&pagina=1&pasta=sem-pasta"},
        {{.pasta = std::string(300, '9')}, 10, 1, "limite=10&pagina=1&pasta=" + std::string(300, '9')},
        {{.ordem = Ordem::recentes}, 10, 1, "limite=10&pagina=1&ordem=recentes"},
        {{.busca = "x", .pasta = "3", .ordem = Ordem::pasta}, 5, 4, "limite=5&pagina=4&busca=x&pasta=3&ordem=pasta"},
        {{.ordem = Ordem::nome}, 1, 1, "limite=1&pagina=1&ordem=nome"},
        {{.ordem = Ordem::antigos}, 1, 1, "limite=1&pagina=1&ordem=antigos"},
    };
    // The result is thrown away. Only the target of the last recorded request, from ultima(), is
    // compared.
    for (const auto& caso : casos) {
        (void)cliente.listar_favoritos(caso.filtro, caso.limite, caso.pagina);
        EXPECT_EQ(ultima().alvo, "/api/v1/favoritos?" + caso.consulta);
    }
}

// Filtering by folder id returns only the bookmark in Dev. Its folder comes back as a PastaRef
// with id and name, and its timestamps equal the ones stored by the double. meta gives total 1,
// page 1, 1 page and limit 10.
TEST_F(ApiFavoritos, ListaDevolveRegistrosEMeta) {
    const auto pasta = duplo.adicionar_pasta("Dev");
    const auto id = duplo.adicionar_favorito(favorito_duplo("Rust", "https://rust-lang.org", pasta));
    duplo.adicionar_favorito(favorito_duplo("Outro", "https://outro.example"));
    auto lido = cliente.listar_favoritos({.pasta = std::to_string(pasta)}, 10, 1);
    ASSERT_TRUE(lido) << texto(lido.error());
    ASSERT_EQ(lido->dados.size(), 1u);
    const Favorito& f = lido->dados[0];
    const auto semente = duplo.conta().favorito(id);
    ASSERT_NE(semente, nullptr);
    EXPECT_EQ(f, (Favorito{id, "Rust", "https://rust-lang.org", PastaRef{pasta, "Dev"}, semente->criado_em,
                           semente->atualizado_em}));
    EXPECT_EQ(lido->meta.total, 1u);
    EXPECT_EQ(lido->meta.pagina, 1u);
    EXPECT_EQ(lido->meta.paginas, 1u);
    EXPECT_EQ(lido->meta.limite, 10u);
}

// The client always asks for 100 records per page, but the double caps pages at 10, so 400
// bookmarks make 40 pages. teto caps the number of requests, and teto 0 still sends one. Each page
// holds 10 records, so 20 requests return 200 records.
TEST_F(ApiFavoritos, TodasAsPaginas) {
    duplo.definir_limite_pagina(10);
    semear_favoritos(400);  // 40 pages of 10
    struct Caso {
        std::uint32_t teto;
        std::size_t pedidos;
    };
    for (const Caso caso : {Caso{20, 20}, Caso{1, 1}, Caso{0, 1}, Caso{3, 3}}) {
        duplo.limpar_requisicoes();
        auto lido = cliente.listar_todos_favoritos({.ordem = Ordem::nome}, caso.teto);
        ASSERT_TRUE(lido) << texto(lido.error());
        const auto pedidos = alvos();
        ASSERT_EQ(pedidos.size(), caso.pedidos) << caso.teto;
        for (std::size_t i = 0; i < pedidos.size(); ++i)
            EXPECT_EQ(pedidos[i], "/api/v1/favoritos?limite=100&pagina=" + std::to_string(i + 1) + "&ordem=nome");
        EXPECT_EQ(lido->size(), caso.pedidos * 10);
    }
    // Pages come in the order delivered.
    auto tres = cliente.listar_todos_favoritos({.ordem = Ordem::nome}, 3);
    ASSERT_TRUE(tres);
    auto uma = cliente.listar_favoritos({.ordem = Ordem::nome}, 100, 2);
    ASSERT_TRUE(uma);
    // Page 2 fetched alone must equal records 10 to 19 of the three-page result, so pages are
    // appended in the order they were fetched.
    EXPECT_TRUE(std::equal(uma->dados.begin(), uma->dados.end(), tres->begin() + 10));
}

// The number of requests follows the first reply's meta.paginas, capped by teto 20. 0 and 1 give
// one request, 3 gives three, and a negative count gives one.
TEST_F(ApiFavoritos, TodasAsPaginasSegueOPrimeiroMeta) {
    semear_favoritos(3);
    for (const auto& [meta, pedidos] : std::initializer_list<std::pair<const char*, std::size_t>>{
             {R"({"paginas":0})", 1}, {R"({"paginas":1})", 1}, {R"({"paginas":3})", 3}, {R"({"paginas":-3})", 1}}) {
        duplo.limpar_requisicoes();
        responder(200, std::string(R"({"data":[],"meta":)") + meta + "}");
        auto lido = cliente.listar_todos_favoritos({}, 20);
        ASSERT_TRUE(lido) << meta;
        EXPECT_EQ(alvos().size(), pedidos) << meta;
    }
}

// The first reply says 3 pages and the second is a 500. The whole call fails with that error, page
// one's records are dropped, and no third request is sent.
TEST_F(ApiFavoritos, FalhaNumaPaginaDescartaTudo) {
    responder(200, R"({"data":[],"meta":{"paginas":3}})");
    responder(500, R"({"message":"caiu"})");
    auto lido = cliente.listar_todos_favoritos({}, 20);
    ASSERT_FALSE(lido);
    EXPECT_EQ(texto(lido.error()), "erro 500 do servidor: caiu");
    EXPECT_EQ(alvos().size(), 2u);
}

// Each Pasta carries its bookmark count: C++ holds one bookmark and Dev none. Only C++, which has
// a parent, is listed in subpastas.
TEST_F(ApiFavoritos, ListarPastasDaContaDizOndeCadaUmaFica) {
    const auto dev = duplo.adicionar_pasta("Dev");
    const auto cpp = duplo.adicionar_pasta("C++", dev);
    duplo.adicionar_favorito(favorito_duplo("a", "https://a.example", cpp));
    auto lidas = cliente.listar_pastas_da_conta();
    ASSERT_TRUE(lidas) << texto(lidas.error());
    EXPECT_EQ(lidas->pastas, (std::vector<Pasta>{Pasta{cpp, "C++", 1}, Pasta{dev, "Dev", 0}}));
    EXPECT_EQ(lidas->subpastas, std::vector<std::uint64_t>{cpp});
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas");

    // "pai" is no member of the record: whatever else it holds leaves the folder at the top
    // level and the list readable.
    responder(200, R"({"data":[{"id":9,"nome":"A","links":0,"pai":4},{"id":3,"nome":"B","links":0,"pai":null},)"
                   R"({"id":5,"nome":"C","links":0},{"id":7,"nome":"D","links":0,"pai":"4"},)"
                   R"({"id":8,"nome":"E","links":0,"pai":-1},{"id":2,"nome":"F","links":0,"pai":0}]})");
    lidas = cliente.listar_pastas_da_conta();
    ASSERT_TRUE(lidas) << texto(lidas.error());
    // All six records parse, whatever "pai" holds: a number, null, missing, a string, a negative
    // or zero.
    EXPECT_EQ(lidas->pastas.size(), 6u);
    EXPECT_EQ(lidas->subpastas, (std::vector<std::uint64_t>{2, 9}));

    // One record without links fails the whole list. The error is Servidor with status 200, and
    // its message is "resposta inesperada: " followed by the parse message.
    responder(200, R"({"data":[{"id":9,"nome":"A"}]})");
    lidas = cliente.listar_pastas_da_conta();
    ASSERT_FALSE(lidas);
    EXPECT_EQ(texto(lidas.error()), "erro 200 do servidor: resposta inesperada: missing field `links`");
}

// The members are sent in the order titulo, url, pasta, with the folder id as a string. The
// reply's folder comes back as a PastaRef with id and name, and the bookmark now exists in the
// double.
TEST_F(ApiFavoritos, CriarFavorito) {
    const auto dev = duplo.adicionar_pasta("Dev");
    auto criado = cliente.criar_favorito(dados_favorito("Rust", "https://rust-lang.org", std::to_string(dev)));
    ASSERT_TRUE(criado) << texto(criado.error());
    const auto pedido = ultima();
    EXPECT_EQ(pedido.metodo, "POST");
    EXPECT_EQ(pedido.alvo, "/api/v1/favoritos");
    EXPECT_EQ(pedido.corpo, R"({"titulo":"Rust","url":"https://rust-lang.org","pasta":")" + std::to_string(dev) + "\"}");
    EXPECT_EQ(criado->titulo, "Rust");
    EXPECT_EQ(criado->pasta, (PastaRef{dev, "Dev"}));
    EXPECT_NE(duplo.conta().favorito(criado->id), nullptr);

    // Only the members given travel.
    ASSERT_TRUE(cliente.criar_favorito(dados_favorito(std::nullopt, "https://so-url.example", std::nullopt)));
    EXPECT_EQ(ultima().corpo, R"({"url":"https://so-url.example"})");
}

// Each PATCH carries only the members that were set. "sem-pasta" as pasta detaches the bookmark,
// so after the last case the stored title is "T" and there is no folder.
TEST_F(ApiFavoritos, AtualizarFavorito) {
    const auto dev = duplo.adicionar_pasta("Dev");
    const auto id = duplo.adicionar_favorito(favorito_duplo("a", "https://a.example", dev));
    const std::string rota = "/api/v1/favoritos/" + std::to_string(id);
    const std::pair<DadosFavorito, std::string> casos[] = {
        {dados_favorito(std::nullopt, std::nullopt, "sem-pasta"), R"({"pasta":"sem-pasta"})"},
        {dados_favorito(std::nullopt, std::nullopt, std::to_string(dev)), R"({"pasta":")" + std::to_string(dev) + "\"}"},
        {dados_favorito("Novo", std::nullopt, std::nullopt), R"({"titulo":"Novo"})"},
        {dados_favorito("T", "https://b.example", "sem-pasta"),
         R"({"titulo":"T","url":"https://b.example","pasta":"sem-pasta"})"},
    };
    for (const auto& [dados, corpo] : casos) {
        auto mudado = cliente.atualizar_favorito(id, dados);
        ASSERT_TRUE(mudado) << corpo << ": " << texto(mudado.error());
        EXPECT_EQ(mudado->id, id);
        const auto pedido = ultima();
        EXPECT_EQ(pedido.metodo, "PATCH");
        EXPECT_EQ(pedido.alvo, rota);
        EXPECT_EQ(pedido.corpo, corpo);
    }
    const auto final = duplo.conta().favorito(id);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->titulo, "T");
    EXPECT_EQ(final->pasta, std::nullopt);
}

// DELETE returns the removed bookmark. Deleting the same id again maps to NaoEncontrado. A 200
// reply whose data is null is not a record, so it becomes Servidor with status 200.
TEST_F(ApiFavoritos, ExcluirFavorito) {
    const auto id = duplo.adicionar_favorito(favorito_duplo("Some", "https://some.example"));
    auto excluido = cliente.excluir_favorito(id);
    ASSERT_TRUE(excluido) << texto(excluido.error());
    EXPECT_EQ(excluido->id, id);
    EXPECT_EQ(excluido->titulo, "Some");
    EXPECT_EQ(ultima().metodo, "DELETE");
    EXPECT_EQ(ultima().alvo, "/api/v1/favoritos/" + std::to_string(id));
    EXPECT_EQ(duplo.conta().favorito(id), nullptr);

    auto sumido = cliente.excluir_favorito(id);
    ASSERT_FALSE(sumido);
    EXPECT_TRUE(sumido.error().eh<erro_api::NaoEncontrado>());

    responder(200, R"({"data":null})");
    auto nulo = cliente.excluir_favorito(1);
    ASSERT_FALSE(nulo);
    const auto* servidor = nulo.error().como<erro_api::Servidor>();
    ASSERT_NE(servidor, nullptr);
    EXPECT_EQ(servidor->status, 200);
    EXPECT_TRUE(servidor->mensagem.starts_with("resposta inesperada: "));
}

// The folder name is sent as given, spaces included, and a new folder has 0 links. excluir_pasta
// always puts confirmar=true or confirmar=false in the query. PastaExcluida counts the one
// bookmark added before the deletion.
TEST_F(ApiFavoritos, EscritasDePasta) {
    auto criada = cliente.criar_pasta(" Dev ");
    ASSERT_TRUE(criada) << texto(criada.error());
    EXPECT_EQ(ultima().metodo, "POST");
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas");
    EXPECT_EQ(ultima().corpo, R"({"nome":" Dev "})");
    EXPECT_EQ(criada->links, 0u);

    auto renomeada = cliente.renomear_pasta(criada->id, "Código");
    ASSERT_TRUE(renomeada) << texto(renomeada.error());
    EXPECT_EQ(ultima().metodo, "PATCH");
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas/" + std::to_string(criada->id));
    EXPECT_EQ(ultima().corpo, R"({"nome":"Código"})");
    EXPECT_EQ(*renomeada, (Pasta{criada->id, "Código", 0}));

    duplo.adicionar_favorito(favorito_duplo("a", "https://a.example", criada->id));
    auto excluida = cliente.excluir_pasta(criada->id, true);
    ASSERT_TRUE(excluida) << texto(excluida.error());
    EXPECT_EQ(ultima().metodo, "DELETE");
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas/" + std::to_string(criada->id) + "?confirmar=true");
    EXPECT_EQ(*excluida, (PastaExcluida{criada->id, "Código", 1}));

    (void)cliente.excluir_pasta(77, false);
    EXPECT_EQ(ultima().alvo, "/api/v1/pastas/77?confirmar=false");
}

}  // namespace
}  // namespace korvane
