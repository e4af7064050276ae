// The dialogue step and the note action step, each road against the local service double.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "duplo_servico.hpp"
#include "korvane/assistente/dialogo.hpp"

namespace korvane {
namespace {

using teste::DuploServico;
using teste::Falha;

// Builds an action with only its kind set; every other field keeps its default, so each test sets
// just the fields its case needs.
Acao acao(TipoAcao tipo) {
    Acao a;
    a.acao = tipo;
    return a;
}

// Turns a result into text so that a failed assertion shows what came back: an error becomes
// "<erro …>" and any step that is not a plain message becomes "<não é mensagem>".
std::string mensagem(const ResultadoAssistente<Passo>& r) {
    if (!r) return "<erro " + exibir_erro_assistente(r.error()) + ">";
    const auto* m = std::get_if<passo::Mensagem>(&*r);
    return m ? m->texto : "<não é mensagem>";
}

// Gives the step as type T, or nullptr when the result is an error or holds another step; tests
// check for nullptr before dereferencing.
template <class T>
const T* como(const ResultadoAssistente<Passo>& r) {
    return r ? std::get_if<T>(&*r) : nullptr;
}

// Looks inside a Confirmar step and gives its pending action as type T, or nullptr when the step
// is not a confirmation or its action is another kind.
template <class T>
const T* pendente_de(const ResultadoAssistente<Passo>& r) {
    const auto* c = como<passo::Confirmar>(r);
    return c ? std::get_if<T>(&c->acao) : nullptr;
}

// Each test gets a service double that accepts the key "kvn_boa", a client aimed at the double's
// origin, and a connection context that refers to the fixture's folder list and permission list,
// so tests can set those and then read them back.
class Dialogo : public ::testing::Test {
protected:
    Dialogo() { duplo.adicionar_chave("kvn_boa"); }

    // Recorded requests are cleared first, so requisicoes() and alvos() afterwards hold only the
    // requests made by this one action.
    ResultadoAssistente<Passo> executar(const Acao& a, std::optional<std::string> copiado = std::nullopt) {
        duplo.limpar_requisicoes();
        return executar_acao(std::move(copiado), conexao, a);
    }

    // One "METHOD target" string per recorded request, in the order they were made.
    std::vector<std::string> alvos() const {
        std::vector<std::string> lista;
        for (const auto& r : duplo.requisicoes()) lista.push_back(r.metodo + " " + r.alvo);
        return lista;
    }

    // Adds `quantos` bookmarks titled "titulo 0", "titulo 1", …, each with its own URL, all in
    // `pasta` when one is given.
    void favoritos(const std::string& titulo, int quantos, std::optional<std::uint64_t> pasta = {}) {
        for (int i = 0; i < quantos; ++i)
            duplo.adicionar_favorito({.titulo = titulo + " " + std::to_string(i),
                                      .url = "https://s" + std::to_string(i) + ".example", .pasta = pasta});
    }

    // Members are built in declaration order: the double must come before the client, which takes
    // its origin, and the context must come last because it refers to cliente, pastas and
    // permissoes.
    DuploServico duplo;
    ClienteApi cliente = criar_cliente_api("kvn_boa", duplo.origem());
    std::vector<Pasta> pastas;
    std::optional<std::vector<std::string>> permissoes;
    ContextoConexao conexao{cliente, pastas, permissoes};
};

// ---- bookmarks --------------------------------------------------------------------------

TEST_F(Dialogo, BuscaUmaPaginaComOTotalNoTitulo) {
    // 120 bookmarks whose titles contain "git", plus one that matches "única" alone.
    favoritos("git", 120);
    duplo.adicionar_favorito({.titulo = "Receita única", .url = "https://r.example"});
    struct Caso {
        std::string busca;
        std::string titulo;
        std::size_t itens;
    };
    // With 120 hits the title shows the full total while the page holds only 50 items; one hit
    // uses the singular form, and no hit at all gets its own title.
    const Caso casos[] = {
        {"git", "120 resultados para \"git\"", 50},
        {"única", "1 resultado para \"única\"", 1},
        {"xyz", "Nada encontrado para \"xyz\"", 0},
    };
    for (const Caso& caso : casos) {
        Acao a = acao(TipoAcao::buscar);
        a.busca = caso.busca;
        const auto r = executar(a);
        const auto* f = como<passo::Favoritos>(r);
        ASSERT_NE(f, nullptr) << caso.busca;
        EXPECT_EQ(f->titulo, caso.titulo);
        EXPECT_EQ(f->itens.size(), caso.itens);
        // A single request per search: even with 120 matches, only the first page is fetched.
        ASSERT_EQ(duplo.requisicoes().size(), 1u);
        EXPECT_EQ(duplo.requisicoes()[0].consulta.find("ordem"), std::string::npos) << "a busca não manda ordem";
    }
    // With no search text the step asks a question and no request is made.
    EXPECT_EQ(mensagem(executar(acao(TipoAcao::buscar))), "O que você quer procurar?");
    EXPECT_TRUE(alvos().empty());
}

TEST_F(Dialogo, ListagemPorPastaComAteCincoPaginas) {
    const auto musicas = duplo.adicionar_pasta("Músicas");
    favoritos("m", 3, musicas);
    favoritos("solto", 7);

    struct Caso {
        std::string pasta;
        std::string titulo;
        std::string consulta;  // part of the bookmark request's query
    };
    // An empty folder name lists everything sorted by name, 3 + 7 = 10 items. "Sem Pasta" maps to
    // the sem-pasta filter whatever its case. "musicas" finds "Músicas" despite case and accent,
    // and the request filters by that folder's id.
    const Caso casos[] = {
        {"", "Todos os favoritos (10)", "ordem=nome"},
        {"Sem Pasta", "Favoritos sem pasta (7)", "pasta=sem-pasta"},
        {"musicas", "Pasta Músicas (3)", "pasta=" + std::to_string(musicas)},
    };
    for (const Caso& caso : casos) {
        Acao a = acao(TipoAcao::listar);
        a.pasta = caso.pasta;
        const auto r = executar(a);
        const auto* f = como<passo::Favoritos>(r);
        ASSERT_NE(f, nullptr) << caso.pasta;
        EXPECT_EQ(f->titulo, caso.titulo);
        EXPECT_NE(duplo.requisicoes().back().consulta.find(caso.consulta), std::string::npos)
            << duplo.requisicoes().back().consulta;
    }
    // Asking for the most recent ones changes the order parameter from nome to recentes.
    Acao recentes = acao(TipoAcao::listar);
    recentes.ordem = Ordem::recentes;
    ASSERT_TRUE(executar(recentes));
    EXPECT_NE(duplo.requisicoes().back().consulta.find("ordem=recentes"), std::string::npos);

    Acao outra = acao(TipoAcao::listar);
    outra.pasta = "Viagens";
    // An unknown folder name ends in a message, not in an error.
    EXPECT_EQ(mensagem(executar(outra)), "Você não tem uma pasta chamada \"Viagens\".");
}

TEST_F(Dialogo, ListagemLongaParaEmQuinhentosEFalhaInteira) {
    // The double's limit is raised so that all 1234 bookmarks can be served.
    duplo.definir_limite_favoritos(2000);
    favoritos("f", 1234);
    auto r = executar(acao(TipoAcao::listar));
    const auto* f = como<passo::Favoritos>(r);
    ASSERT_NE(f, nullptr);
    // The listing stops at 500 items after five requests, so 100 per page, and the title reports
    // those 500, not the 1234 held by the account.
    EXPECT_EQ(f->titulo, "Todos os favoritos (500)");
    EXPECT_EQ(f->itens.size(), 500u);
    EXPECT_EQ(alvos().size(), 5u);

    // The first page is served, the second fails: no partial list.
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/favoritos", .status = 0});
    duplo.injetar_falha(Falha{.prefixo = "/api/v1/favoritos", .status = 500});
    r = executar(acao(TipoAcao::listar));
    // One failed page makes the whole listing fail with an Api error instead of returning the
    // pages already read.
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().eh<erro_assistente::Api>());
}

TEST_F(Dialogo, PastasLidasDeNovo) {
    // The connection starts with a stale folder list that the service does not have.
    pastas = {{99, "Velha", 0}};
    duplo.adicionar_pasta("Dev");
    const auto r = executar(acao(TipoAcao::listar_pastas));
    const auto* p = como<passo::Pastas>(r);
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->itens.size(), 1u);
    EXPECT_EQ(p->itens[0].nome, "Dev");
    // Listing folders reads them again from the service and replaces the connection's list with
    // what was read.
    EXPECT_EQ(pastas, p->itens) << "a lista guardada na conexão é a lida";
}

// "GitHub" matches "github" exactly, ignoring case, while "github docs" and "Gists" match "git"
// only in part.
TEST_F(Dialogo, UmFavoritoParaAgir) {
    duplo.adicionar_favorito({.titulo = "GitHub", .url = "https://github.com"});
    duplo.adicionar_favorito({.titulo = "github docs", .url = "https://docs.github.com"});
    duplo.adicionar_favorito({.titulo = "Gists", .url = "https://gist.github.com"});
    favoritos("x", 25);

    Acao mover = acao(TipoAcao::mover);
    mover.busca = "github";
    mover.pasta = "Dev";
    // An exact title match goes straight to confirmation, even though other bookmarks also contain
    // the text.
    const auto exato = executar(mover);
    const auto* e = pendente_de<pendente::EditarLink>(exato);
    ASSERT_NE(e, nullptr) << mensagem(exato);
    EXPECT_EQ(e->favorito.titulo, "GitHub");

    mover.busca = "git";
    const auto escolha = executar(mover);
    // With several partial matches the step asks which one, and it carries the whole action along
    // so the choice can resume it.
    const auto* c = como<passo::EscolherFavorito>(escolha);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->pergunta, "Qual \"git\"?");
    EXPECT_EQ(c->itens.size(), 3u);
    EXPECT_EQ(c->acao, mover);

    Acao excluir = acao(TipoAcao::excluir);
    excluir.busca = "x";
    const auto muitos = executar(excluir);
    ASSERT_NE(como<passo::EscolherFavorito>(muitos), nullptr);
    // When more than 20 bookmarks match, the choice lists only 20.
    EXPECT_EQ(como<passo::EscolherFavorito>(muitos)->itens.size(), 20u);

    excluir.busca = "Gists";
    EXPECT_NE(pendente_de<pendente::ExcluirLink>(executar(excluir)), nullptr);
    excluir.busca = "nenhum";
    EXPECT_EQ(mensagem(executar(excluir)), "Não achei nenhum favorito com \"nenhum\".");
    // An action that needs a bookmark but has no search text asks for one.
    EXPECT_EQ(mensagem(executar(acao(TipoAcao::renomear_favorito))), "Qual favorito?");
}

TEST_F(Dialogo, PastaParaExcluir) {
    const auto dev = duplo.adicionar_pasta("Dev");
    favoritos("d", 2, dev);
    Acao a = acao(TipoAcao::excluir_pasta);
    // "sem pasta" names no real folder, so deletion asks which folder before making any request.
    a.pasta = "sem pasta";
    EXPECT_EQ(mensagem(executar(a)), "Qual pasta?");
    EXPECT_TRUE(alvos().empty());

    a.pasta = "dev";
    const auto r = executar(a);
    const auto* e = pendente_de<pendente::ExcluirPasta>(r);
    ASSERT_NE(e, nullptr);
    // "dev" finds "Dev" whatever the case, and the pending deletion carries the link count the
    // service reported for it, here 2.
    EXPECT_EQ(e->pasta, (Pasta{dev, "Dev", 2}));

    a.pasta = "Viagens";
    EXPECT_EQ(mensagem(executar(a)), "Você não tem uma pasta chamada \"Viagens\".");
}

TEST_F(Dialogo, FalhaDoServicoViraErro) {
    // A 401 with a message body must come back as an invalid-key error wrapped in the Api error.
    duplo.injetar_falha(Falha{.status = 401, .corpo = R"({"message":"x"})"});
    Acao a = acao(TipoAcao::buscar);
    a.busca = "git";
    const auto r = executar(a);
    ASSERT_FALSE(r);
    const auto* api = r.error().como<erro_assistente::Api>();
    ASSERT_NE(api, nullptr);
    EXPECT_TRUE(api->erro.eh<erro_api::ChaveInvalida>());
}

// ---- notes ------------------------------------------------------------------------------

TEST_F(Dialogo, ListaEBuscaDeNotas) {
    struct Caso {
        int notas;
        std::string titulo;
    };
    // Each case uses its own double and client, so the note counts do not add up across cases: 0
    // notes gives the empty title, 12 shows the count, and 73 shows a page of 50 out of the 73.
    for (const Caso& caso : {Caso{0, "Você ainda não tem notas"}, Caso{12, "Notas (12)"}, Caso{73, "Notas (50 de 73)"}}) {
        DuploServico outro;
        outro.adicionar_chave("kvn_boa");
        for (int i = 0; i < caso.notas; ++i) outro.adicionar_nota({.titulo = "n" + std::to_string(i), .conteudo = "x"});
        ClienteApi c = criar_cliente_api("kvn_boa", outro.origem());
        // The fixture's connection points at the other double, so a context is built here around
        // this case's client.
        const auto r = executar_acao(std::nullopt, ContextoConexao{c, pastas, permissoes}, acao(TipoAcao::listar_notas));
        const auto* n = como<passo::Notas>(r);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->titulo, caso.titulo);
    }

    duplo.adicionar_nota({.titulo = "Compras", .conteudo = "pão"});
    Acao busca = acao(TipoAcao::buscar_notas);
    // With no search text the step asks what to search for.
    EXPECT_EQ(mensagem(executar(busca)), "O que procurar nas notas?");
    busca.nota_busca = "compras";
    const auto r = executar(busca);
    ASSERT_NE(como<passo::Notas>(r), nullptr);
    // The search ignores case, and a single hit uses the singular form.
    EXPECT_EQ(como<passo::Notas>(r)->titulo, "1 nota com \"compras\"");
    busca.nota_busca = "nada";
    EXPECT_EQ(como<passo::Notas>(executar(busca))->titulo, "Nenhuma nota com \"nada\"");
}

TEST_F(Dialogo, UmaNotaParaAgir) {
    const auto viagem = duplo.adicionar_nota({.titulo = "Viagem", .conteudo = "mala"});
    duplo.adicionar_nota({.titulo = "Viagem à praia", .conteudo = "sol"});
    duplo.adicionar_nota({.titulo = "Leite", .conteudo = "- [ ] leite\n"});

    // A search that finds nothing is tried again without its stop words; the shorter search
    // counts for the exact title too.
    Acao ver = acao(TipoAcao::ver_nota);
    ver.nota_busca = "minhas notas de viagem";
    const auto r = executar(ver);
    const auto* n = como<passo::Nota>(r);
    ASSERT_NE(n, nullptr) << mensagem(r);
    EXPECT_EQ(n->titulo, "Viagem");
    // After the note is found by its exact title, its full content is fetched by id, which makes
    // that the last request.
    EXPECT_EQ(alvos().back(), "GET /api/v1/notas/" + std::to_string(viagem));

    ver.nota_busca = "viagem montanha";
    // When even the retry finds nothing, the message quotes the text as the user gave it.
    EXPECT_EQ(mensagem(executar(ver)), "Não achei nenhuma nota com \"viagem montanha\".");

    // Two hits and no exact title: a choice carrying the working copy.
    ver.nota_busca = "a";
    const auto escolha = executar(ver);
    const auto* e = como<passo::EscolherNota>(escolha);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->pergunta, "Qual nota \"a\"?");
    EXPECT_EQ(e->acao, ver);

    // "troca X por Y" without a note: the notes holding X.
    Acao editar = acao(TipoAcao::editar_nota);
    // A "troca X por Y" instruction is applied to the content of the note that holds X, giving the
    // new content in the pending edit.
    editar.nota_instrucao = "troca leite por café";
    const auto edicao = executar(editar);
    const auto* p = pendente_de<pendente::EditarNota>(edicao);
    ASSERT_NE(p, nullptr) << mensagem(edicao);
    EXPECT_EQ(p->conteudo, "- [ ] café\n");
    // Renaming a note with nothing to find it by asks which note.
    EXPECT_EQ(mensagem(executar(acao(TipoAcao::renomear_nota))), "Qual nota?");
}

TEST_F(Dialogo, AcrescentarSemNotaOfereceCriar) {
    Acao a = acao(TipoAcao::acrescentar_nota);
    a.nota_busca = "lista de mercado";
    a.nota_texto = "pão";
    const auto r = executar(a);
    const auto* c = pendente_de<pendente::CriarNota>(r);
    ASSERT_NE(c, nullptr) << mensagem(r);
    // The offered creation capitalises the search text for the title, keeps the text to add, says
    // why, and has no folder.
    EXPECT_EQ(*c, (pendente::CriarNota{"Lista de mercado", "pão", "Você não tem uma nota \"lista de mercado\".",
                                       std::nullopt}));
    // Both searches were made: the whole text, then without stop words.
    EXPECT_EQ(alvos().size(), 2u);

    // Without any text to add there is nothing to create, so only the not-found message comes
    // back.
    a.nota_texto.clear();
    EXPECT_EQ(mensagem(executar(a)), "Não achei nenhuma nota com \"lista de mercado\".");
}

TEST_F(Dialogo, ExcluirNotaPedeAPermissaoAntes) {
    duplo.adicionar_nota({.titulo = "Mercado", .conteudo = "x"});
    Acao a = acao(TipoAcao::excluir_nota);
    a.nota_busca = "mercado";
    // A key known to hold only the read permission is refused before any request; "*" allows the
    // deletion to reach confirmation.
    permissoes = std::vector<std::string>{"notas:ler"};
    EXPECT_EQ(mensagem(executar(a)),
              "Sua chave não pode excluir notas. Exclua pelo site, ou crie uma chave com \"Excluir uma nota\".");
    EXPECT_TRUE(alvos().empty());
    permissoes = std::vector<std::string>{"*"};
    EXPECT_NE(pendente_de<pendente::ExcluirNota>(executar(a)), nullptr);
}

TEST_F(Dialogo, NaoEntendi) {
    EXPECT_EQ(mensagem(executar(acao(TipoAcao::nao_entendi))),
              "Não entendi. Tente \"acha google\" ou \"guarda esse site\".");
    Acao a = acao(TipoAcao::nao_entendi);
    // A reply supplied with the action replaces the default "not understood" text as it is.
    a.resposta = "Eu excluo um item por vez.";
    EXPECT_EQ(mensagem(executar(a)), "Eu excluo um item por vez.");
}

TEST_F(Dialogo, AcoesNumaNotaEscolhida) {
    // 3001 and 3000 characters sit on either side of the size limit for edits that would need the
    // model.
    const std::string grande(3'001, 'x');
    const std::string limite(3'000, 'x');
    const auto resumo = [](std::uint64_t id, std::string titulo) {
        NotaResumo n;
        n.id = id;
        n.titulo = std::move(titulo);
        return n;
    };
    // agir_na_nota works on a note already chosen, given by id and title; "Lista" is far larger
    // than the limit, yet a checklist rule can still edit it.
    const NotaResumo lista =
        resumo(duplo.adicionar_nota({.titulo = "Lista", .conteudo = std::string(10'000, 'y') + "\n- [ ] leite\n"}), "Lista");
    const NotaResumo longa = resumo(duplo.adicionar_nota({.titulo = "Longa", .conteudo = grande}), "Longa");
    const NotaResumo justa = resumo(duplo.adicionar_nota({.titulo = "Justa", .conteudo = limite}), "Justa");

    Acao editar = acao(TipoAcao::editar_nota);
    // An edit with no instruction asks what to change.
    EXPECT_EQ(mensagem(agir_na_nota(conexao, editar, lista)), "O que mudar na nota?");
    // The rules come before the size limit and before the model.
    editar.nota_instrucao = "marca leite como feito";
    const auto marcada = agir_na_nota(conexao, editar, lista);
    ASSERT_NE(pendente_de<pendente::EditarNota>(marcada), nullptr) << mensagem(marcada);
    EXPECT_TRUE(pendente_de<pendente::EditarNota>(marcada)->conteudo.ends_with("- [x] leite\n"));

    editar.nota_instrucao = "deixa mais formal";
    // The double gives every note a link, which the message points to.
    const std::string grande_demais = mensagem(agir_na_nota(conexao, editar, longa));
    EXPECT_TRUE(grande_demais.starts_with("A nota \"Longa\" é grande demais para eu editar aqui. Edite pelo site: http"))
        << grande_demais;
    EXPECT_TRUE(grande_demais.ends_with("/notas/" + std::to_string(longa.id) + ".")) << grande_demais;
    // At exactly 3000 characters the size check passes and the edit goes on to the model step,
    // which fails here with PrecisaIa.
    const auto sem_ia = agir_na_nota(conexao, editar, justa);
    ASSERT_FALSE(sem_ia);
    EXPECT_TRUE(sem_ia.error().eh<erro_assistente::PrecisaIa>());

    Acao renomear = acao(TipoAcao::renomear_nota);
    renomear.nota_titulo = std::string(300, 't');
    const auto renomeada = agir_na_nota(conexao, renomear, justa);
    const auto* rn = pendente_de<pendente::RenomearNota>(renomeada);
    ASSERT_NE(rn, nullptr);
    // A 300-character title is cut to 255 characters.
    EXPECT_EQ(rn->titulo, std::string(255, 't'));

    Acao acrescentar = acao(TipoAcao::acrescentar_nota);
    EXPECT_EQ(mensagem(agir_na_nota(conexao, acrescentar, justa)), "O que acrescentar?");
    acrescentar.nota_texto = std::string(150'000, 'a');
    const auto acrescida = agir_na_nota(conexao, acrescentar, justa);
    const auto* ac = pendente_de<pendente::AcrescentarNota>(acrescida);
    ASSERT_NE(ac, nullptr);
    // Text to append is cut from 150 000 to 100 000 characters.
    EXPECT_EQ(ac->texto.size(), 100'000u);

    // Creating is not an action on a chosen note, so it is not understood.
    EXPECT_EQ(mensagem(agir_na_nota(conexao, acao(TipoAcao::criar_nota), justa)), "Não entendi.");
    EXPECT_EQ(mensagem(agir_na_nota(conexao, acao(TipoAcao::renomear_nota), justa)), "Qual o título novo?");

    // A note deleted since the list was shown.
    const NotaResumo sumida = resumo(9999, "Sumida");
    const auto r = agir_na_nota(conexao, acao(TipoAcao::ver_nota), sumida);
    ASSERT_FALSE(r);
    ASSERT_NE(r.error().como<erro_assistente::Api>(), nullptr);
    EXPECT_TRUE(r.error().como<erro_assistente::Api>()->erro.eh<erro_api::NaoEncontrado>());
}

}  // namespace
}  // namespace korvane
