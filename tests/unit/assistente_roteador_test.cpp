// The rule router and the corrector of the model's action.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "korvane/assistente/roteador.hpp"

namespace korvane {
namespace {

// Builds an Acao with only its type set.
Acao feita(TipoAcao tipo) {
    Acao a;
    a.acao = tipo;
    return a;
}
// A search action carrying the given text.
Acao busca(std::string texto) {
    Acao a = feita(TipoAcao::buscar);
    a.busca = std::move(texto);
    return a;
}
// An add action carrying the url exactly as given.
Acao link(std::string url) {
    Acao a = feita(TipoAcao::adicionar);
    a.url = std::move(url);
    return a;
}
// A list action of the given kind with an optional order.
Acao lista(TipoAcao tipo, std::optional<Ordem> ordem) {
    Acao a = feita(tipo);
    a.ordem = ordem;
    return a;
}

TEST(Roteador, PedidosDigitados) {
    struct Caso {
        std::string texto;
        std::optional<Acao> esperado;  // none: the model
    };
    const Caso casos[] = {
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\t\n", std::nullopt},
        // a lone address, as typed
        {"example.com", link("example.com")},
        {"Example.COM/receitas", link("Example.COM/receitas")},
        {"www.example.com.br", link("www.example.com.br")},
        {"https://x", link("https://x")},
        {"localhost.dev:8080/a", link("localhost.dev:8080/a")},
        {"  HTTPS://Example.com/a?b=1  ", link("HTTPS://Example.com/a?b=1")},
        {"https://exemplo.com.br/ação", link("https://exemplo.com.br/ação")},
        {"example", busca("example")},
        {"example.c", busca("example.c")},
        {"exa mple.com", busca("exa mple.com")},
        {"example.com.", busca("example.com")},
        {"http://", busca("http://")},
        // list phrases
        {"Meus Favoritos!!", lista(TipoAcao::listar, Ordem::nome)},
        {"MAIS RECENTES?", lista(TipoAcao::listar, Ordem::recentes)},
        {"  lista   tudo ", lista(TipoAcao::listar, Ordem::nome)},
        {"Últimos", lista(TipoAcao::listar, Ordem::recentes)},
        {"mais antigos", lista(TipoAcao::listar, Ordem::antigos)},
        {"pastas.", lista(TipoAcao::listar_pastas, std::nullopt)},
        {"lista as pastas", lista(TipoAcao::listar_pastas, std::nullopt)},
        {"nota", lista(TipoAcao::listar_notas, std::nullopt)},
        {"Minhas notas?", lista(TipoAcao::listar_notas, std::nullopt)},
        // one word skips the linking-word test
        {"pasta", busca("pasta")},
        {"site", busca("site")},
        {"link", busca("link")},
        // searches keep the typed form
        {"Receita de bolo", std::nullopt},
        {"receita bolo chocolate", busca("receita bolo chocolate")},
        {"receita bolo chocolate fácil", std::nullopt},
        {"Bolo de Cenoura?", std::nullopt},
        {"Bolo Cenoura?", busca("Bolo Cenoura")},
        {"Pão  Doce", busca("Pão  Doce")},
        {"?!.", busca("")},
        // action words send the request to the model
        {"acha google", std::nullopt},
        {"google por favor", std::nullopt},
        {"que horas", std::nullopt},
        {"guarda esse site", std::nullopt},
        {"Apaga", std::nullopt},
        {"VÊ receitas", std::nullopt},
        {"notas viagem", std::nullopt},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE("\"" + caso.texto + "\"");
        EXPECT_EQ(rotear_pedido(caso.texto), caso.esperado);
    }
}

// Pasted texts: a long one never reads as a search, and a long run without blanks is settled
// (as an address or not) without the search giving up.
TEST(Roteador, TextosColados) {
    // Fifty thousand repeats give a 250,000-character text, which must go to the model.
    const std::string palavras = [] {
        std::string t;
        for (int i = 0; i < 50'000; ++i) t += "bolo ";
        return t;
    }();
    EXPECT_EQ(rotear_pedido(palavras), std::nullopt);

    // A million-character path is still routed as an add, with the url kept whole.
    const std::string endereco = "https://example.com/" + std::string(1'000'000, 'a');
    EXPECT_EQ(rotear_pedido(endereco), link(endereco));

    // Two hundred thousand "ab." labels ending in "!" must come back as a search.
    std::string rotulos;
    for (int i = 0; i < 200'000; ++i) rotulos += "ab.";
    rotulos += '!';
    const auto acao = rotear_pedido(rotulos);
    ASSERT_TRUE(acao);
    EXPECT_EQ(acao->acao, TipoAcao::buscar);
}

TEST(Roteador, ExclusaoEmMassa) {
    struct Caso {
        const char* texto;
        bool massa;
    };
    const Caso casos[] = {
        {"apaga todos os links", true}, {"apague TUDO", true},         {"Meus Favoritos", true},
        {"notas", true},                {"delete everything", true},    {"apaga o link do banco", false},
        {"todosabem", false},           {"meus links antigos", false},  {"", false},
    };
    for (const Caso& caso : casos) EXPECT_EQ(detectar_exclusao_em_massa(caso.texto), caso.massa) << caso.texto;
}

TEST(Corretor, RegrasNaOrdem) {
    // Any refused mass deletion becomes this single nao_entendi action with a fixed reply.
    const Acao recusada = [] {
        Acao a = feita(TipoAcao::nao_entendi);
        a.resposta = "Eu excluo um item por vez.";
        return a;
    }();
    // Builds an action of the given type, then lets the lambda fill in its fields.
    const auto com = [](TipoAcao tipo, auto preencher) {
        Acao a = feita(tipo);
        preencher(a);
        return a;
    };
    struct Caso {
        const char* nome;
        std::string texto;
        Acao modelo;
        Acao esperado;
    };
    const Caso casos[] = {
        {"link sem ponto é um nome", "move banco pra pasta Dev", com(TipoAcao::adicionar, [](Acao& a) {
             // The model's url "banco" has no dot, so the typed "move" turns it into the search of
             // a move to Dev, and the model's search "outra" is dropped.
             a.url = "banco";
             a.busca = "outra";
             a.pasta = "Dev";
         }),
         com(TipoAcao::mover, [](Acao& a) {
             a.busca = "banco";
             a.pasta = "Dev";
         })},
        {"link com ponto fica", "salva example.com", link("example.com"), link("example.com")},
        {"excluir todos", "apaga todos", com(TipoAcao::excluir, [](Acao& a) { a.busca = "todos"; }), recusada},
        {"excluir pelo texto", "apaga todos os links do banco", com(TipoAcao::excluir, [](Acao& a) { a.busca = "banco"; }),
         recusada},
        {"excluir um", "apaga o link do banco", com(TipoAcao::excluir, [](Acao& a) { a.busca = "banco"; }),
         com(TipoAcao::excluir, [](Acao& a) { a.busca = "banco"; })},
        {"excluir notas", "apaga", com(TipoAcao::excluir_nota, [](Acao& a) { a.nota_busca = "minhas notas"; }), recusada},
        {"excluir uma nota", "apaga a nota mercado",
         com(TipoAcao::excluir_nota, [](Acao& a) { a.nota_busca = "mercado"; }),
         com(TipoAcao::excluir_nota, [](Acao& a) { a.nota_busca = "mercado"; })},
        {"pasta chamada Todos", "apaga a pasta Todos", com(TipoAcao::excluir_pasta, [](Acao& a) { a.pasta = "Todos"; }),
         com(TipoAcao::excluir_pasta, [](Acao& a) { a.pasta = "Todos"; })},
        {"todas as pastas", "apaga todas as pastas", com(TipoAcao::excluir_pasta, [](Acao& a) { a.pasta = "Viagens"; }),
         recusada},
        {"pasta vazia: o texto todo", "apaga tudo", feita(TipoAcao::excluir_pasta), recusada},
        // The folder's name goes only where it stands as whole words: a folder "a" or "to"
        // does not hide "todas".
        {"pasta de uma letra", "apaga todas as pastas", com(TipoAcao::excluir_pasta, [](Acao& a) { a.pasta = "a"; }),
         recusada},
        {"pasta to", "apaga todas", com(TipoAcao::excluir_pasta, [](Acao& a) { a.pasta = "to"; }), recusada},
        {"pasta de duas palavras", "apaga a pasta Tudo Velho",
         com(TipoAcao::excluir_pasta, [](Acao& a) { a.pasta = "tudo velho"; }),
         com(TipoAcao::excluir_pasta, [](Acao& a) { a.pasta = "tudo velho"; })},
        {"acrescentar sem nota", "anota pão", com(TipoAcao::acrescentar_nota, [](Acao& a) { a.nota_texto = "pão"; }),
         com(TipoAcao::criar_nota, [](Acao& a) { a.nota_texto = "pão"; })},
        {"link digitado com barra", "guarda example.com/", link("https://example.com"), link("https://example.com")},
        {"link que não foi digitado", "guarda esse site", link("https://example.com"), feita(TipoAcao::adicionar)},
        {"www não digitado", "salva example.com", link("https://www.example.com"), feita(TipoAcao::adicionar)},
        {"mover perde o link", "move o banco", com(TipoAcao::mover, [](Acao& a) {
             // A move keeps its search "banco" and loses this url.
             a.busca = "banco";
             a.url = "banco.com";
         }),
         com(TipoAcao::mover, [](Acao& a) { a.busca = "banco"; })},
        {"busca não é salvar", "acha o site do banco", feita(TipoAcao::adicionar), busca("banco")},
        {"busca normalizada", "Procura Receitas Fáceis", feita(TipoAcao::adicionar), busca("receitas faceis")},
        {"nada sobra", "acha o site", feita(TipoAcao::adicionar), feita(TipoAcao::adicionar)},
        {"salvar vence", "salva e acha", feita(TipoAcao::adicionar), feita(TipoAcao::adicionar)},
        {"sem verbo de busca", "esse aqui", feita(TipoAcao::adicionar), feita(TipoAcao::adicionar)},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        EXPECT_EQ(corrigir_acao(caso.texto, caso.modelo), caso.esperado);
    }
}

}  // namespace
}  // namespace korvane
