/*
 * Checks the record layer's readers and writers against exact texts. A reader takes an already
 * parsed Json value and accepts a record either as an object by member name or as a positional
 * array. It fills absent optional members with defaults and otherwise gives an error text in one
 * fixed wording: missing field, invalid type, invalid value or invalid length. Most cases read an
 * input and write the record back, so one string comparison shows both the defaults chosen and the
 * writer's fixed member order. The readers that take raw text add a line and column to the same
 * wordings and refuse duplicate members, while the generic parser analisar_json keeps the last
 * value of a repeated name and answers only fixed error texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "korvane/registros/registros.hpp"

using namespace korvane;

namespace {

// Every input given here is valid JSON, so only the readers' own checks can fail. ler_sessao_texto
// and ler_acao_json below are the readers that take raw text instead.
Json j(std::string_view texto) { return Json::parse(texto); }

// Reads `entrada` with `ler` and writes the record back, or gives the error text.
template <class T>
using Leitor = Lido<T> (*)(const Json&);

// Collapses both outcomes into one string: the record as the writer prints it on success, or ERRO
// plus the reader's text on failure. An expected error therefore cannot be matched by a successful
// read.
template <class T>
std::string ler_e_escrever(Leitor<T> ler, void (*escrever)(const T&, std::string&), std::string_view entrada) {
    auto r = ler(j(entrada));
    if (!r) return "ERRO " + r.error().texto;
    std::string s;
    escrever(*r, s);
    return s;
}

struct Caso {
    std::string entrada;
    std::string esperado;  // written form, or "ERRO " + reading error text
};

// Streams the input after a mismatch so the failing case is named. Later cases still run after one
// fails.
template <class T>
void conferir(Leitor<T> ler, void (*escrever)(const T&, std::string&), const std::vector<Caso>& casos) {
    for (const auto& c : casos) EXPECT_EQ(ler_e_escrever(ler, escrever, c.entrada), c.esperado) << c.entrada;
}

}  // namespace

// Object and two-element array forms read to the same record, and extra members, however nested,
// are ignored. An id must be a non-negative integer within u64: 18446744073709551615 is the
// largest accepted, and one more no longer fits and is reported as the float
// 18446744073709551616.0. Numbers written with a point or an exponent, such as 7.0 or 1e2, count
// as floats even when their value is whole.
TEST(RegistrosPastaRef, FormasEErros) {
    // Array length errors differ by side: too short names the struct and its 2 elements, and too
    // long says fewer elements in array. A quoted string in an error keeps at most 300 characters.
    // 300 x's appear whole, while a newline plus 300 x's keeps the escaped newline and 299 x's,
    // 300 characters in all, followed by an ellipsis.
    conferir<PastaRef>(ler_pasta_ref, escrever_pasta_ref, {
        {R"({"id": 7, "nome": "Dev"})", R"({"id":7,"nome":"Dev"})"},
        {R"([7, "Dev"])", R"({"id":7,"nome":"Dev"})"},
        {R"({"nome": "Dev", "id": 7, "cor": [1, {"x": null}]})", R"({"id":7,"nome":"Dev"})"},
        {R"({"nome": "Dev"})", "ERRO missing field `id`"},
        {R"({})", "ERRO missing field `id`"},
        {R"([7])", "ERRO invalid length 1, expected struct PastaRef with 2 elements"},
        {R"([])", "ERRO invalid length 0, expected struct PastaRef with 2 elements"},
        {R"([7, "Dev", 1])", "ERRO invalid length 3, expected fewer elements in array"},
        {R"({"id": -1, "nome": "a"})", "ERRO invalid value: integer `-1`, expected u64"},
        {R"({"id": 7.0, "nome": "a"})", "ERRO invalid type: floating point `7.0`, expected u64"},
        {R"({"id": 1e2, "nome": "a"})", "ERRO invalid type: floating point `100.0`, expected u64"},
        {R"({"id": 1.5, "nome": "a"})", "ERRO invalid type: floating point `1.5`, expected u64"},
        {R"({"id": 1e300, "nome": "a"})", "ERRO invalid type: floating point `1e300`, expected u64"},
        {R"({"id": "7", "nome": "a"})", R"(ERRO invalid type: string "7", expected u64)"},
        {R"({"id": true, "nome": "a"})", "ERRO invalid type: boolean `true`, expected u64"},
        {R"({"id": [], "nome": "a"})", "ERRO invalid type: sequence, expected u64"},
        {R"({"id": {}, "nome": "a"})", "ERRO invalid type: map, expected u64"},
        {R"({"id": 18446744073709551615, "nome": "a"})", R"({"id":18446744073709551615,"nome":"a"})"},
        {R"({"id": 18446744073709551616, "nome": "a"})",
         "ERRO invalid type: floating point `18446744073709551616.0`, expected u64"},
        {R"({"id": 1, "nome": null})", "ERRO invalid type: null, expected a string"},
        {R"("x")", R"(ERRO invalid type: string "x", expected struct PastaRef)"},
        {R"(5)", "ERRO invalid type: integer `5`, expected struct PastaRef"},
        // The first failing member, in the object's own order, decides the error.
        {R"({"nome": 5, "id": -1})", "ERRO invalid type: integer `5`, expected a string"},
        // A parsed object keeps the last value of a repeated name.
        {R"({"id": 1, "id": 2, "nome": "a"})", R"({"id":2,"nome":"a"})"},
        // A text value is described by its first 300 characters at most.
        {R"({"id": ")" + std::string(300, 'x') + R"(", "nome": "a"})",
         "ERRO invalid type: string \"" + std::string(300, 'x') + "\", expected u64"},
        {R"({"id": "\n)" + std::string(300, 'x') + R"(", "nome": "a"})",
         "ERRO invalid type: string \"\\n" + std::string(299, 'x') + "…\", expected u64"},
    });
}

// Unlike the other records, every Meta member defaults to 0 and the array form may stop early: []
// and [1, 2] both read, and only a seventh element fails. pagina is u32, so 4294967295 reads and
// 4294967296 is out of range.
TEST(RegistrosMeta, PadroesEResposta) {
    struct C { std::string entrada; std::string esperado; };
    // Prints the six members in order, joined by slashes, so one expected string checks all of
    // them.
    auto texto = [](const Lido<Meta>& m) -> std::string {
        if (!m) return "ERRO " + m.error().texto;
        return std::to_string(m->total) + "/" + std::to_string(m->pagina) + "/" + std::to_string(m->paginas) + "/" +
               std::to_string(m->limite) + "/" + std::to_string(m->usado) + "/" + std::to_string(m->cota);
    };
    for (const C& c : std::vector<C>{
             {"{}", "0/0/0/0/0/0"},
             {"[]", "0/0/0/0/0/0"},
             {R"({"paginas": 3})", "0/0/3/0/0/0"},
             {"[1, 2, 3, 4, 5, 6]", "1/2/3/4/5/6"},
             {"[1, 2]", "1/2/0/0/0/0"},
             {R"({"pagina": 4294967295})", "0/4294967295/0/0/0/0"},
             {R"({"pagina": 4294967296})", "ERRO invalid value: integer `4294967296`, expected u32"},
             {R"({"pagina": -1})", "ERRO invalid value: integer `-1`, expected u32"},
             {R"({"pagina": 2.5})", "ERRO invalid type: floating point `2.5`, expected u32"},
             {R"({"total": null})", "ERRO invalid type: null, expected u64"},
             {"[1, 2, 3, 4, 5, 6, 7]", "ERRO invalid length 7, expected fewer elements in array"},
             {"null", "ERRO invalid type: null, expected struct Meta"},
         })
        EXPECT_EQ(texto(ler_meta(j(c.entrada))), c.esperado) << c.entrada;

    // A service answer never fails because of its meta block.
    for (const char* resposta : {R"({"data": []})", R"({"data": [], "meta": null})",
                                 R"({"data": [], "meta": {"paginas": -1}})", R"([1])", "null"})
        EXPECT_EQ(ler_meta_resposta(j(resposta)), Meta{}) << resposta;
    // A valid meta block is taken as given, here paginas 3. Each faulty or missing block above
    // gave the all-zero Meta instead.
    EXPECT_EQ(ler_meta_resposta(j(R"({"data": [], "meta": {"total": 250, "paginas": 3}})")).paginas, 3u);
}

TEST(RegistrosFavorito, FormasEErros) {
    conferir<Favorito>(ler_favorito, escrever_favorito, {
        {R"({"id": 1, "titulo": "A", "url": "u1"})",
         R"({"id":1,"titulo":"A","url":"u1","pasta":null,"criado_em":null,"atualizado_em":null})"},
        {R"({"id": 1, "titulo": "A", "url": "u1", "pasta": {"id": 3, "nome": "Dev"}, "criado_em": "2024-01-01"})",
         R"({"id":1,"titulo":"A","url":"u1","pasta":{"id":3,"nome":"Dev"},"criado_em":"2024-01-01","atualizado_em":null})"},
        {R"({"id": 1, "titulo": "A", "url": "u1", "pasta": [3, "Dev"]})",
         R"({"id":1,"titulo":"A","url":"u1","pasta":{"id":3,"nome":"Dev"},"criado_em":null,"atualizado_em":null})"},
        {R"({"id": 1, "titulo": "A", "url": "u1", "pasta": 3})", "ERRO invalid type: integer `3`, expected struct PastaRef"},
        {R"({"id": 1, "titulo": "A"})", "ERRO missing field `url`"},
        {R"({"id": 1})", "ERRO missing field `titulo`"},
        {R"([1, "A", "u1", null])",
         R"({"id":1,"titulo":"A","url":"u1","pasta":null,"criado_em":null,"atualizado_em":null})"},
        {R"([1, "A", "u1"])", "ERRO invalid length 3, expected struct Favorito with 6 elements"},
        {R"([1, "A", "u1", null, null, null, null])", "ERRO invalid length 7, expected fewer elements in array"},
        {R"({"id": 1, "titulo": "A", "url": "u1", "criado_em": 5})", "ERRO invalid type: integer `5`, expected a string"},
        {R"({"id": 1, "titulo": "A\"\\\n\u0001/é", "url": "u1"})",
         R"({"id":1,"titulo":"A\"\\\n\u0001/é","url":"u1","pasta":null,"criado_em":null,"atualizado_em":null})"},
    });
}

// A list is read whole or not at all. The third element lacks titulo, so the result is that
// element's error, with no count of the two elements that did read and no position.
TEST(RegistrosFavorito, ListasFalhamPorInteiro) {
    auto erro = [](const char* texto) {
        auto r = ler_lista_favoritos(j(texto));
        return r ? std::string("ok ") + std::to_string(r->size()) : r.error().texto;
    };
    EXPECT_EQ(erro("[]"), "ok 0");
    EXPECT_EQ(erro("null"), "invalid type: null, expected a sequence");
    EXPECT_EQ(erro("{}"), "invalid type: map, expected a sequence");
    EXPECT_EQ(erro(R"([{"id":1,"titulo":"a","url":"u"},{"id":2,"titulo":"b","url":"u"},{"id":3,"url":"u"}])"),
              "missing field `titulo`");
}

TEST(RegistrosPasta, FormasEErros) {
    // Pasta requires links, and its array form needs all 3 elements.
    conferir<Pasta>(ler_pasta, escrever_pasta, {
        {R"({"id": 2, "nome": "Dev", "links": 0})", R"({"id":2,"nome":"Dev","links":0})"},
        {R"({"id": 2, "nome": "Dev"})", "ERRO missing field `links`"},
        {R"([2, "Dev"])", "ERRO invalid length 2, expected struct Pasta with 3 elements"},
    });
    // The record of a deleted folder requires links_excluidos as well as id and nome.
    auto excluida = ler_pasta_excluida(j(R"({"id": 2, "nome": "Dev", "links_excluidos": 4})"));
    ASSERT_TRUE(excluida);
    EXPECT_EQ(excluida->links_excluidos, 4u);
    EXPECT_EQ(ler_pasta_excluida(j(R"({"id": 2, "nome": "Dev"})")).error().texto, "missing field `links_excluidos`");
    EXPECT_EQ(ler_pasta_excluida(j("[1]")).error().texto,
              "invalid length 1, expected struct PastaExcluida with 3 elements");
}

// The request body leaves out each member that was not given instead of writing null, so an empty
// DadosFavorito gives {}. Members that are present come in the order titulo, url, pasta, and
// sem-pasta is written as an ordinary text.
TEST(RegistrosFavorito, CorpoDeixaDeForaOQueNaoFoiDado) {
    auto corpo = [](DadosFavorito d) { return escrever_valor_json(escrever_dados_favorito(d)); };
    EXPECT_EQ(corpo({}), "{}");
    EXPECT_EQ(corpo({std::nullopt, std::nullopt, "sem-pasta"}), R"({"pasta":"sem-pasta"})");
    EXPECT_EQ(corpo({"A", "u1", std::nullopt}), R"({"titulo":"A","url":"u1"})");
    EXPECT_EQ(corpo({"a/é\"\n", "u", "7"}), R"({"titulo":"a/é\"\n","url":"u","pasta":"7"})");
}

TEST(RegistrosNotas, FormasEErros) {
    // NotaResumo fills trecho with an empty text and palavras with 0, yet refuses an explicit null
    // for trecho. Its array form needs at least id and titulo and at most 6 elements.
    conferir<NotaResumo>(ler_nota_resumo, escrever_nota_resumo, {
        {R"({"id": 1, "titulo": "T"})", R"({"id":1,"titulo":"T","trecho":"","palavras":0,"atualizada_em":null,"pasta":null})"},
        {R"([1, "T"])", R"({"id":1,"titulo":"T","trecho":"","palavras":0,"atualizada_em":null,"pasta":null})"},
        {R"([1, "T", "x", 2, null, null])", R"({"id":1,"titulo":"T","trecho":"x","palavras":2,"atualizada_em":null,"pasta":null})"},
        {R"([1])", "ERRO invalid length 1, expected struct NotaResumo with 6 elements"},
        {R"([1, "T", "", 0, null, null, null])", "ERRO invalid length 7, expected fewer elements in array"},
        {R"([1, "T", null])", "ERRO invalid type: null, expected a string"},
        {R"({"titulo": "T"})", "ERRO missing field `id`"},
        {R"({})", "ERRO missing field `id`"},
        {R"({"id": 1, "titulo": "T", "palavras": -1})", "ERRO invalid value: integer `-1`, expected u64"},
        {R"({"id": 1, "titulo": "T", "palavras": 3.0})", "ERRO invalid type: floating point `3.0`, expected u64"},
        {R"({"id": 1, "titulo": "T", "trecho": null})", "ERRO invalid type: null, expected a string"},
        {R"({"id": 1, "titulo": "T", "pasta": null, "atualizada_em": null, "x": {"y": [1]}})",
         R"({"id":1,"titulo":"T","trecho":"","palavras":0,"atualizada_em":null,"pasta":null})"},
    });
    // An ArquivoNota without tipo is written with application/pdf, and tamanho defaults to 0; an
    // explicit null tipo is refused.
    conferir<ArquivoNota>(ler_arquivo_nota, escrever_arquivo_nota, {
        {R"({"id": 4, "nome": "a.pdf"})",
         R"({"id":4,"nome":"a.pdf","tipo":"application/pdf","tamanho":0,"pasta":null,"criado_em":null})"},
        {R"({"id": 4, "nome": "a.png", "tipo": "image/png", "tamanho": 10, "pasta": {"id": 1, "nome": "P"}})",
         R"({"id":4,"nome":"a.png","tipo":"image/png","tamanho":10,"pasta":{"id":1,"nome":"P"},"criado_em":null})"},
        {R"({"id": 4, "nome": "a", "tipo": null})", "ERRO invalid type: null, expected a string"},
        {R"([4])", "ERRO invalid length 1, expected struct ArquivoNota with 6 elements"},
    });
    // The notas and arquivos counts of a notes folder default to 0, and the array form needs all 4
    // elements.
    conferir<PastaNota>(ler_pasta_nota, escrever_pasta_nota, {
        {R"({"id": 3, "nome": "N"})", R"({"id":3,"nome":"N","notas":0,"arquivos":0})"},
        {R"([3])", "ERRO invalid length 1, expected struct PastaNota with 4 elements"},
    });

    // The repeated titulo shows a full note read from a value keeping the last one, U. conteudo
    // defaults to empty and link to none.
    auto nota = ler_nota(j(R"({"id": 1, "titulo": "T", "titulo": "U"})"));
    ASSERT_TRUE(nota);
    EXPECT_EQ(nota->titulo, "U");
    EXPECT_EQ(nota->conteudo, "");
    EXPECT_FALSE(nota->link);
    EXPECT_EQ(ler_nota(j(R"({"id": 1, "titulo": "T", "conteudo": null})")).error().texto,
              "invalid type: null, expected a string");
    EXPECT_EQ(ler_nota(j("[]")).error().texto, "invalid length 0, expected struct Nota with 7 elements");

    // For a deleted notes folder only nome is required, and both counts default to 0.
    auto excluida = ler_pasta_nota_excluida(j(R"({"nome": "N"})"));
    ASSERT_TRUE(excluida);
    EXPECT_EQ(*excluida, (PastaNotaExcluida{"N", 0, 0}));
    EXPECT_EQ(ler_pasta_nota_excluida(j("{}")).error().texto, "missing field `nome`");
    EXPECT_EQ(ler_pasta_nota_excluida(j("[]")).error().texto,
              "invalid length 0, expected struct PastaNotaExcluida with 3 elements");

    // As with bookmarks, one bad element (the second, lacking titulo) fails the whole list of note
    // summaries.
    auto lista = ler_lista_notas_resumo(j(R"([{"id":1,"titulo":"a"},{"id":2},{"id":3,"titulo":"c"}])"));
    EXPECT_EQ(lista.error().texto, "missing field `titulo`");
}

// The _conteudo readers report an overlong array with its exact expected count (2 or 6 elements in
// sequence), rather than the fewer-elements wording of the plain readers.
TEST(RegistrosConteudo, ArraysLongosDizemQuantosForamLidos) {
    EXPECT_EQ(ler_pasta_ref_conteudo(j(R"([7, "Dev", 1])")).error().texto,
              "invalid length 3, expected 2 elements in sequence");
    EXPECT_EQ(ler_favorito_conteudo(j(R"([1, "A", "u", null, null, null, null])")).error().texto,
              "invalid length 7, expected 6 elements in sequence");
    EXPECT_EQ(ler_nota_resumo_conteudo(j(R"([1, "T", "", 0, null, null, 1])")).error().texto,
              "invalid length 7, expected 6 elements in sequence");
    EXPECT_EQ(ler_arquivo_nota_conteudo(j(R"([1, "a", "t", 0, null, null, 1])")).error().texto,
              "invalid length 7, expected 6 elements in sequence");
    // A null optional folder reads successfully as an empty optional, not as an error.
    auto nenhuma = ler_pasta_ref_opcional_conteudo(j("null"));
    ASSERT_TRUE(nenhuma);
    EXPECT_FALSE(*nenhuma);
    // A bookmark sent back by the page exactly as it received it reads back unchanged.
    Favorito f{9, "T", "https://x", PastaRef{2, "P"}, "c", std::nullopt};
    std::string escrito;
    escrever_favorito(f, escrito);
    // The writer's output serves as the _conteudo reader's input, and reading it again gives an
    // equal record, the null atualizado_em included.
    EXPECT_EQ(ler_favorito_conteudo(j(escrito)), f);
    // Plain values follow the same wordings: -2 is out of range for u64, and an optional text
    // accepts null or a string but not a number.
    EXPECT_EQ(ler_u64_conteudo(j("-2")).error().texto, "invalid value: integer `-2`, expected u64");
    EXPECT_EQ(*ler_opcional_conteudo(j("null")), std::nullopt);
    EXPECT_EQ(ler_opcional_conteudo(j("1")).error().texto, "invalid type: integer `1`, expected a string");
}

// chave may be absent but not null, permissoes must be present and hold only strings, and
// expira_em may be null. In the array form only the four-element array reads.
TEST(RegistrosConta, EuEPermissoes) {
    struct C { std::string entrada; std::string esperado; };
    for (const C& c : std::vector<C>{
             {R"({"apelido": "ana", "permissoes": []})", "ok"},
             {R"({"apelido": "ana", "chave": null, "permissoes": []})", "invalid type: null, expected a string"},
             {R"({"apelido": "ana"})", "missing field `permissoes`"},
             {R"({"apelido": "ana", "permissoes": null})", "invalid type: null, expected a sequence"},
             {R"({"apelido": "ana", "permissoes": ["a", 1]})", "invalid type: integer `1`, expected a string"},
             {R"({"apelido": "ana", "permissoes": [{}]})", "invalid type: map, expected a string"},
             {R"({"apelido": "ana", "permissoes": [], "expira_em": null})", "ok"},
             {R"([])", "invalid length 0, expected struct Eu with 4 elements"},
             {R"(["ana"])", "invalid length 2, expected struct Eu with 4 elements"},
             {R"(["ana", "k"])", "invalid length 2, expected struct Eu with 4 elements"},
             {R"(["ana", "k", []])", "invalid length 3, expected struct Eu with 4 elements"},
             {R"(["ana", "k", [], null])", "ok"},
         }) {
        // Maps the outcome to ok or the error text, so valid and invalid inputs share one table.
        auto r = ler_eu(j(c.entrada));
        EXPECT_EQ(r ? "ok" : r.error().texto, c.esperado) << c.entrada;
    }
    // An absent chave reads as an empty text.
    EXPECT_EQ(ler_eu(j(R"({"apelido": "ana", "permissoes": []})"))->chave, "");

    // permite_escopo grants a scope only for an exact, case-sensitive match with no trimming, or
    // for the single permission *. A prefix pattern such as favoritos:* grants nothing, nor does
    // **, and an empty permission list grants nothing.
    struct P { std::vector<std::string> permissoes; std::string escopo; bool concede; };
    for (const P& p : std::vector<P>{
             {{"*"}, "favoritos:escrever", true},
             {{"notas:ler", "favoritos:escrever"}, "favoritos:escrever", true},
             {{"favoritos:*"}, "favoritos:escrever", false},
             {{"Favoritos:escrever"}, "favoritos:escrever", false},
             {{" favoritos:escrever"}, "favoritos:escrever", false},
             {{"favoritos:escrever"}, "favoritos:ler", false},
             {{}, "notas:ler", false},
             {{"**"}, "notas:ler", false},
         })
        EXPECT_EQ(permite_escopo(Eu{"a", "", p.permissoes, std::nullopt}, p.escopo), p.concede) << p.escopo;
}

// expires_in defaults to 0 but refuses null, negatives and fractions. Both tokens are required,
// and the array form reads with just those two.
TEST(RegistrosConta, AcessoESessao) {
    struct C { std::string entrada; std::string esperado; };
    for (const C& c : std::vector<C>{
             {R"({"access_token": "a", "refresh_token": "r"})", "ok 0"},
             {R"({"access_token": "a", "refresh_token": "r", "expires_in": 3600})", "ok 3600"},
             {R"({"access_token": "a", "refresh_token": "r", "expires_in": null})", "invalid type: null, expected u64"},
             {R"({"access_token": "a", "refresh_token": "r", "expires_in": -5})", "invalid value: integer `-5`, expected u64"},
             {R"({"access_token": "a", "refresh_token": "r", "expires_in": 1.5})",
              "invalid type: floating point `1.5`, expected u64"},
             {R"({"access_token": "a"})", "missing field `refresh_token`"},
             {R"(["a", "r"])", "ok 0"},
             {R"(["a"])", "invalid length 1, expected struct Acesso with 3 elements"},
         }) {
        auto r = ler_acesso(j(c.entrada));
        EXPECT_EQ(r ? "ok " + std::to_string(r->expires_in) : r.error().texto, c.esperado) << c.entrada;
    }

    // Quotes, a newline, a control byte and a backslash in the session fields must survive writing
    // and reading back. The written text escapes them and keeps / and é as they are.
    Sessao s{"cli\"ente\n\x01/é", "r\\t"};
    const std::string texto = escrever_sessao(s);
    EXPECT_EQ(texto, R"({"client_id":"cli\"ente\n\u0001/é","refresh_token":"r\\t"})");
    EXPECT_EQ(ler_sessao_texto(texto), s);
}

// Reading the session from text tolerates surrounding whitespace, any member order and unknown
// members, but refuses duplicates and anything after the value, and every error carries a line and
// column. An empty text reports column 0 and three spaces report column 3. A surrogate-pair escape
// decodes to its single character, while a lone surrogate escape is refused.
TEST(RegistrosConta, SessaoLidaDoTexto) {
    struct C { std::string entrada; std::string esperado; };
    for (const C& c : std::vector<C>{
             {R"({"client_id":"c","refresh_token":"r"})", "c|r"},
             {" \t\r\n{\"refresh_token\":\"r\",\"client_id\":\"c\",\"x\":[1,{\"y\":null}]}\n ", "c|r"},
             {R"(["c","r"])", "c|r"},
             {"", "EOF while parsing a value at line 1 column 0"},
             {"   ", "EOF while parsing a value at line 1 column 3"},
             {R"({"client_id":"c","refresh_token":"r"} x)", "trailing characters at line 1 column 39"},
             {R"({"client_id":"c","refresh_token":"r"}{})", "trailing characters at line 1 column 38"},
             {R"({"client_id":"c","client_id":"d","refresh_token":"r"})", "duplicate field `client_id` at line 1 column 28"},
             {R"({"client_id":"c"})", "missing field `refresh_token` at line 1 column 17"},
             {"{\n\"client_id\": 5}", "invalid type: integer `5`, expected a string at line 2 column 14"},
             {R"(["c"])", "invalid length 1, expected struct Sessao with 2 elements at line 1 column 5"},
             {R"(["c","r","x"])", "trailing characters at line 1 column 10"},
             {R"(["c","r",])", "trailing comma at line 1 column 10"},
             {R"("c")", R"(invalid type: string "c", expected struct Sessao at line 1 column 3)"},
             {"x", "expected value at line 1 column 1"},
             {R"({"client_id":"c")", "EOF while parsing an object at line 1 column 16"},
             {R"({"client_id":"c",})", "trailing comma at line 1 column 18"},
             {R"({"client_id" "c"})", "expected `:` at line 1 column 14"},
             {R"({"client_id":"\q"})", "invalid escape at line 1 column 16"},
             {R"({"client_id":"c","refresh_token":"r","x":[[[]]}})", "expected `,` or `]` at line 1 column 47"},
             {R"({"client_id":"\ud83d\ude00","refresh_token":"r"})", "😀|r"},
             {R"({"client_id":"\ude00","refresh_token":"r"})", "lone leading surrogate in hex escape at line 1 column 20"},
         }) {
        auto r = ler_sessao_texto(c.entrada);
        EXPECT_EQ(r ? r->client_id + "|" + r->refresh_token : r.error().texto, c.esperado) << c.entrada;
    }
    // Unknown members nested deeper than the limit are refused, not followed.
    std::string fundo = R"({"client_id":"c","refresh_token":"r","x":)" + std::string(200, '[') + std::string(200, ']') + "}";
    // The limit's text is searched for inside the error instead of compared whole.
    EXPECT_NE(ler_sessao_texto(fundo).error().texto.find("recursion limit exceeded"), std::string::npos);
}

TEST(RegistrosPacotes, FormasEErros) {
    // PacoteResumo needs only identificador. descricao defaults to null, the counts to 0 and the
    // two booleans to false, and the booleans refuse both null and integers. The writer puts
    // members in a fixed order whatever order they arrived in.
    conferir<PacoteResumo>(ler_pacote_resumo, escrever_pacote_resumo, {
        {R"({"identificador": "ana.dev"})",
         R"({"identificador":"ana.dev","descricao":null,"links":0,"sistema":false,"com_pastas":false,"notas":0,"arquivos":0})"},
        {R"({"arquivos": 2, "x": 1, "sistema": true, "identificador": "a.b", "descricao": "d", "links": 5})",
         R"({"identificador":"a.b","descricao":"d","links":5,"sistema":true,"com_pastas":false,"notas":0,"arquivos":2})"},
        {R"({"identificador": "a.b", "sistema": null})", "ERRO invalid type: null, expected a boolean"},
        {R"({"identificador": "a.b", "com_pastas": 1})", "ERRO invalid type: integer `1`, expected a boolean"},
        {R"({"identificador": "a.b", "links": -1})", "ERRO invalid value: integer `-1`, expected u64"},
        {R"(["a.b"])",
         R"({"identificador":"a.b","descricao":null,"links":0,"sistema":false,"com_pastas":false,"notas":0,"arquivos":0})"},
        {R"([])", "ERRO invalid length 0, expected struct PacoteResumo with 7 elements"},
    });
    // A Pacote's favoritos entries take object or array form, and their pasta is a folder name as
    // text, so a PastaRef object there is refused.
    conferir<Pacote>(ler_pacote, escrever_pacote, {
        {R"({"identificador": "a.b"})",
         R"({"identificador":"a.b","descricao":null,"sistema":false,"com_pastas":false,"notas":0,"arquivos":0,"links":0,"favoritos":[]})"},
        {R"({"identificador": "a.b", "favoritos": [{"titulo": "T", "url": "u"}, ["T2", "u2", "P"]]})",
         R"({"identificador":"a.b","descricao":null,"sistema":false,"com_pastas":false,"notas":0,"arquivos":0,"links":0,"favoritos":[{"titulo":"T","url":"u","pasta":null},{"titulo":"T2","url":"u2","pasta":"P"}]})"},
        {R"({"identificador": "a.b", "favoritos": null})", "ERRO invalid type: null, expected a sequence"},
        {R"({"identificador": "a.b", "favoritos": [1]})", "ERRO invalid type: integer `1`, expected struct FavoritoPacote"},
        {R"({"identificador": "a.b", "favoritos": [{"url": "u"}]})", "ERRO missing field `titulo`"},
        {R"({"identificador": "a.b", "favoritos": [{"titulo": "T", "url": "u", "pasta": {"id": 1, "nome": "P"}}]})",
         "ERRO invalid type: map, expected a string"},
        {R"([])", "ERRO invalid length 0, expected struct Pacote with 8 elements"},
    });
    // A package load with only pacote set reads as 0 added of 0. When limite_atingido is true, the
    // description adds that loading stopped at the limit of 500 bookmarks.
    auto carga = ler_carga_pacote(j(R"({"pacote": "ana.dev"})"));
    ASSERT_TRUE(carga);
    EXPECT_EQ(descrever_carga_pacote(*carga), "Adicionados 0 de 0 links do pacote ana.dev");
    carga = ler_carga_pacote(j(R"({"pacote": "ana.dev", "adicionados": 3, "no_pacote": 9, "limite_atingido": true})"));
    ASSERT_TRUE(carga);
    EXPECT_EQ(descrever_carga_pacote(*carga), "Adicionados 3 de 9 links do pacote ana.dev (parou no limite de 500 favoritos)");
    EXPECT_EQ(ler_carga_pacote(j("[]")).error().texto, "invalid length 0, expected struct CargaPacote with 4 elements");

    std::string lista;
    PacoteResumo a, b;
    a.identificador = "a.b";
    b.identificador = "c.d";
    b.links = 2;
    // A list of summaries is written as one array of comma-separated objects with no spaces.
    escrever_lista_pacotes_resumo({a, b}, lista);
    EXPECT_EQ(lista, R"([{"identificador":"a.b","descricao":null,"links":0,"sistema":false,"com_pastas":false,"notas":0,"arquivos":0},)"
                     R"({"identificador":"c.d","descricao":null,"links":2,"sistema":false,"com_pastas":false,"notas":0,"arquivos":0}])");
}

namespace {
// Every action kind name, in the order the unknown-variant error lists them. It must match that
// error's list exactly for the cases below to pass.
const std::string TODOS_OS_TIPOS =
    "`buscar`, `listar`, `listar_pastas`, `adicionar`, `mover`, `renomear_favorito`, `criar_pasta`, "
    "`renomear_pasta`, `excluir`, `excluir_pasta`, `listar_notas`, `buscar_notas`, `ver_nota`, `criar_nota`, "
    "`acrescentar_nota`, `editar_nota`, `renomear_nota`, `excluir_nota`, `nao_entendi`";
// The order names, as listed by the unknown-variant error for ordem.
const std::string TODAS_AS_ORDENS = "`nome`, `recentes`, `antigos`, `pasta`";

// Prints kind, search text and order as kind|busca|order, with - when no order was given, so each
// action case fits on one line.
std::string resumo(const Lido<Acao>& a) {
    if (!a) return "ERRO " + a.error().texto;
    std::string s(texto_tipo_acao(a->acao));
    s += "|" + a->busca + "|" + (a->ordem ? std::string(texto_ordem(*a->ordem)) : "-");
    return s;
}
}  // namespace

// From a parsed value, acao is either a bare name or a map with exactly one name whose value is
// null. Any other value in the map, zero or two names, or a value that is neither a string nor a
// map fails, and names are case-sensitive. ordem follows the same rules, with null meaning no
// order. Unknown members are ignored, including Busca, which differs from busca only by case, and
// busca keeps its spaces. The array form takes up to 12 elements.
TEST(RegistrosAcao, DeValor) {
    struct C { std::string entrada; std::string esperado; };
    for (const C& c : std::vector<C>{
             {R"({"acao":"listar_notas"})", "listar_notas||-"},
             {R"({"acao":"listar","ordem":null})", "listar||-"},
             {R"({"acao":"listar","ordem":{"recentes":null}})", "listar||recentes"},
             {R"({"acao":{"buscar":null}})", "buscar||-"},
             {R"({"acao":{"buscar":1}})", "ERRO invalid type: integer `1`, expected unit"},
             {R"({"acao":{}})", "ERRO invalid value: map, expected map with a single key"},
             {R"({"acao":{"buscar":null,"listar":null}})", "ERRO invalid value: map, expected map with a single key"},
             {R"({"acao":5})", "ERRO invalid type: integer `5`, expected string or map"},
             {R"({"acao":null})", "ERRO invalid type: null, expected string or map"},
             {R"({"acao":["buscar"]})", "ERRO invalid type: sequence, expected string or map"},
             {R"({"acao":"Buscar"})", "ERRO unknown variant `Buscar`, expected one of " + TODOS_OS_TIPOS},
             {R"({"acao":""})", "ERRO unknown variant ``, expected one of " + TODOS_OS_TIPOS},
             {R"({"acao":{"Buscar":null}})", "ERRO unknown variant `Buscar`, expected one of " + TODOS_OS_TIPOS},
             {R"({"acao":"listar","ordem":""})", "ERRO unknown variant ``, expected one of " + TODAS_AS_ORDENS},
             {R"({"acao":"buscar","busca":null})", "ERRO invalid type: null, expected a string"},
             {R"({"acao":"buscar"})", "buscar||-"},
             {R"({"busca":"x"})", "ERRO missing field `acao`"},
             {R"({"acao":"buscar","extra":[1,{"a":null}],"Busca":"y"})", "buscar||-"},
             {R"({"acao":"buscar","busca":" x "})", "buscar| x |-"},
             {R"(["buscar"])", "buscar||-"},
             {R"(["listar","","","","","",null])", "listar||-"},
             {R"(["listar","b","","","","","antigos"])", "listar|b|antigos"},
             {R"([])", "ERRO invalid length 0, expected struct Acao with 12 elements"},
             {R"(["buscar","","","","","",null,"","","","","",""])", "ERRO invalid length 13, expected fewer elements in array"},
             {R"("buscar")", R"(ERRO invalid type: string "buscar", expected struct Acao)"},
         })
        EXPECT_EQ(resumo(ler_acao(j(c.entrada))), c.esperado) << c.entrada;
}

// From text, the action reader reports positions and refuses a duplicate acao, which a parsed
// value never holds. Inputs that the value reader described by type, such as 5, null or an empty
// or two-name map, are reported here only as expected value, at the point where reading stopped.
TEST(RegistrosAcao, DeTexto) {
    struct C { std::string entrada; std::string esperado; };
    for (const C& c : std::vector<C>{
             {R"({"acao":"listar_notas"})", "listar_notas||-"},
             {"{\"acao\":\"buscar\",\"busca\":\"banco\"}\n", "buscar|banco|-"},
             {R"({"acao":"buscar"} x)", "ERRO trailing characters at line 1 column 19"},
             {R"({"acao":"listar","ordem":{"recentes":null}})", "listar||recentes"},
             {R"({"acao":"listar","ordem":null})", "listar||-"},
             {R"({"acao":{"buscar":null}})", "buscar||-"},
             {R"({"acao":{"buscar":1}})", "ERRO invalid type: integer `1`, expected unit at line 1 column 19"},
             {R"({"acao":{}})", "ERRO expected value at line 1 column 10"},
             {R"({"acao":{"buscar":null,"listar":null}})", "ERRO expected value at line 1 column 22"},
             {R"({"acao":5})", "ERRO expected value at line 1 column 9"},
             {R"({"acao":null})", "ERRO expected value at line 1 column 9"},
             {R"({"acao":"Buscar"})", "ERRO unknown variant `Buscar`, expected one of " + TODOS_OS_TIPOS + " at line 1 column 16"},
             {R"({"acao":"buscar","busca":null})", "ERRO invalid type: null, expected a string at line 1 column 29"},
             {R"({"acao":"buscar","acao":"listar"})", "ERRO duplicate field `acao` at line 1 column 23"},
             {R"({"busca":"x"})", "ERRO missing field `acao` at line 1 column 13"},
             {R"({"acao":"buscar","extra":[1,{"a":null}],"Busca":"y"})", "buscar||-"},
             {R"(["buscar"])", "buscar||-"},
             {R"(["listar","","","","","",null])", "listar||-"},
             {R"([])", "ERRO invalid length 0, expected struct Acao with 12 elements at line 1 column 2"},
             {R"(["buscar","","","","","",null,"","","","","",""])", "ERRO trailing characters at line 1 column 46"},
             {R"(["buscar","","","","","",null,"","","","","",])", "ERRO trailing comma at line 1 column 46"},
             {"{\"acao\":\"buscar\",\n \"busca\": \"a\" ,\n}", "ERRO trailing comma at line 3 column 1"},
             {"", "ERRO EOF while parsing a value at line 1 column 0"},
         })
        EXPECT_EQ(resumo(ler_acao_json(c.entrada)), c.esperado) << c.entrada;
    // The copy keeps the note fields of a parsed action.
    auto copia = clonar_acao(*ler_acao_json(R"({"acao":"criar_nota","nota_titulo":"T","nota_texto":"x"})"));
    EXPECT_EQ(copia.nota_titulo, "T");
    EXPECT_EQ(copia.nota_texto, "x");
    // Deleting a note counts as a write and viewing one does not.
    EXPECT_TRUE(tipo_acao_escreve(TipoAcao::excluir_nota));
    EXPECT_FALSE(tipo_acao_escreve(TipoAcao::ver_nota));
}

// Each output kind is written as an object whose tipo comes first, followed by its fields in a
// fixed order, with absent optionals written as null.
TEST(RegistrosSaida, CadaTipo) {
    Favorito f{1, "A", "u", std::nullopt, std::nullopt, std::nullopt};
    NotaResumo n{2, "N", "", 0, std::nullopt, PastaRef{3, "P"}};
    const std::string fav = R"({"id":1,"titulo":"A","url":"u","pasta":null,"criado_em":null,"atualizado_em":null})";
    const std::string nota = R"({"id":2,"titulo":"N","trecho":"","palavras":0,"atualizada_em":null,"pasta":{"id":3,"nome":"P"}})";
    struct C { Saida saida; std::string esperado; };
    for (const C& c : std::vector<C>{
             {saida::Favoritos{"T", {}}, R"({"tipo":"favoritos","titulo":"T","itens":[]})"},
             {saida::Favoritos{"T", {f, f}}, R"({"tipo":"favoritos","titulo":"T","itens":[)" + fav + "," + fav + "]}"},
             {saida::Pastas{{Pasta{1, "D", 2}}}, R"({"tipo":"pastas","itens":[{"id":1,"nome":"D","links":2}]})"},
             {saida::Mensagem{"a \"b\"\\\n"}, R"({"tipo":"mensagem","texto":"a \"b\"\\\n"})"},
             {saida::Confirmar{"Q?", true, false, true, std::nullopt},
              R"({"tipo":"confirmar","pergunta":"Q?","perigo":true,"forte":false,"aviso":true,"sim":null})"},
             {saida::Confirmar{"Q?", false, true, false, "Criar pacote"},
              R"({"tipo":"confirmar","pergunta":"Q?","perigo":false,"forte":true,"aviso":false,"sim":"Criar pacote"})"},
             {saida::Escolher{"Qual?", {f}}, R"({"tipo":"escolher","pergunta":"Qual?","itens":[)" + fav + "]}"},
             {saida::Notas{"T", {n}}, R"({"tipo":"notas","titulo":"T","itens":[)" + nota + "]}"},
             {saida::Nota{"T", "# x", std::nullopt, std::nullopt},
              R"({"tipo":"nota","titulo":"T","conteudo":"# x","link":null,"pasta":null})"},
             {saida::Nota{"T", "", "https://l", PastaRef{3, "P"}},
              R"({"tipo":"nota","titulo":"T","conteudo":"","link":"https://l","pasta":{"id":3,"nome":"P"}})"},
             {saida::EscolherNota{"Qual?", {}}, R"({"tipo":"escolher_nota","pergunta":"Qual?","itens":[]})"},
         }) {
        std::string s;
        escrever_saida(c.saida, s);
        EXPECT_EQ(s, c.esperado);
        // Parsing again with exceptions off confirms that each written output is valid JSON,
        // escapes included.
        EXPECT_FALSE(Json::parse(s, nullptr, false).is_discarded());
    }

    std::string estado;
    // EscritaObjeto writes members into estado as they are added, and fechar closes the object.
    // escrever_campo_ia writes under the name ia, while escrever_status_ia takes the member name
    // as its second argument.
    EscritaObjeto o(estado);
    escrever_bool(o.membro("conectado"), true);
    escrever_campo_ia(StatusIa::pronta, o);
    escrever_status_ia(StatusIa::erro, "x", o);
    o.fechar();
    EXPECT_EQ(estado, R"({"conectado":true,"ia":"pronta","x":"erro"})");
}

TEST(RegistrosEscrita, TextosSempreViramJsonValido) {
    struct C { std::string texto; std::string esperado; };
    for (const C& c : std::vector<C>{
             {"", R"("")"},
             {"a/b", R"("a/b")"},
             {std::string("\x00\x1f\x7f", 3), "\"\\u0000\\u001f\x7f\""},
             {"\b\f\t\r\n", R"("\b\f\t\r\n")"},
             {"ação 😀", "\"ação 😀\""},
             {"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
             {"\xc3", "\"\xEF\xBF\xBD\""},
             {"\xed\xa0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
         }) {
        std::string s;
        escrever_texto_json(s, c.texto);
        EXPECT_EQ(s, c.esperado);
    }
}

// The ASCII form reads back as the same value; only characters past U+007F change.
TEST(RegistrosEscrita, JsonEmAscii) {
    // Characters beyond U+FFFF become surrogate pairs, and escapes already in the input are kept
    // as written.
    struct C { std::string json; std::string esperado; };
    for (const C& c : std::vector<C>{
             {"", ""},
             {R"({"a":[1,-2.5e3,true,null,"x\"\\\u00e9"]})", R"({"a":[1,-2.5e3,true,null,"x\"\\\u00e9"]})"},
             {"\"ação\"", R"("a\u00e7\u00e3o")"},
             {"\"\u00a0\u07ff\u0800€\uffff\"", R"("\u00a0\u07ff\u0800\u20ac\uffff")"},
             {"\"😀 \U0010ffff\"", R"("\ud83d\ude00 \udbff\udfff")"},
             {"[\"\x7f\"]", "[\"\x7f\"]"},
             {"\"a\xff" "b\xc3\"", R"("a\ufffdb\ufffd")"},
             {"\"\xed\xa0\x80\"", R"("\ufffd\ufffd\ufffd")"},
         }) {
        // Starting with < shows that the function appends to its target rather than replacing it.
        std::string s = "<";
        escrever_json_ascii(s, c.json);
        EXPECT_EQ(s, "<" + c.esperado) << c.json;
        // Whatever the input, no byte of the output is 0x80 or above.
        EXPECT_TRUE(std::ranges::all_of(s, [](char ch) { return static_cast<unsigned char>(ch) < 0x80; }));
        // The comparison by meaning is skipped where replacement characters were produced, since
        // those inputs hold invalid UTF-8 and do not parse themselves.
        if (!c.json.empty() && c.esperado.find("ufffd") == std::string::npos) {
            EXPECT_EQ(analisar_json(s.substr(1)), analisar_json(c.json)) << c.json;
        }
    }
}

TEST(RegistrosAnalise, ProfundidadeLimitada) {
    // Nesting of 128 levels parses; the 129th opening bracket fails with the recursion limit text
    // rather than the generic invalid JSON.
    EXPECT_TRUE(analisar_json(std::string(128, '[') + std::string(128, ']')));
    auto fundo = analisar_json(std::string(129, '[') + std::string(129, ']'));
    ASSERT_FALSE(fundo);
    EXPECT_EQ(fundo.error(), "recursion limit exceeded");
    // Brackets inside strings do not count.
    EXPECT_TRUE(analisar_json("[\"" + std::string(500, '[') + "\\\"\"]"));
    // Trailing text and an empty input both fail.
    EXPECT_FALSE(analisar_json("{\"a\":1} x"));
    EXPECT_FALSE(analisar_json(""));
}

// The value read keeps the members in arrival order, a repeated name in the place of its first
// appearance with the value of its last, at every depth and in objects large enough to be
// indexed by name.
TEST(RegistrosAnalise, MembrosNaOrdemDeChegada) {
    // Forty members, then repeats of m3 and m30 at the end. The expected text keeps m3 and m30 at
    // positions 3 and 30 with the later values 99 and 98, and lists neither twice.
    std::string grande = "{";
    std::string grande_esperado = "{";
    for (int i = 0; i < 40; ++i) {
        grande += "\"m" + std::to_string(i) + "\":" + std::to_string(i) + ",";
        grande_esperado += "\"m" + std::to_string(i) + "\":" + std::to_string(i == 3 ? 99 : i == 30 ? 98 : i) +
                           (i == 39 ? "" : ",");
    }
    grande += R"("m3":99,"m30":98})";
    grande_esperado += "}";
    const std::pair<std::string, std::string> casos[] = {
        {R"({"b":1,"a":2,"b":3})", R"({"b":3,"a":2})"},
        {R"({"a":{"x":1,"x":{"y":[1,{"z":2,"z":3}]}},"a":[],"c":null})", R"({"a":[],"c":null})"},
        {R"({"a":{"x":1,"x":{"y":[1,{"z":2,"z":3}]}},"c":null})", R"({"a":{"x":{"y":[1,{"z":3}]}},"c":null})"},
        // A deeper level opened after a sibling object was closed, then more members around it.
        {R"([{"a":1},{"b":{"c":{"d":{"e":1,"f":2}},"g":3},"h":4},{"i":5}])",
         R"([{"a":1},{"b":{"c":{"d":{"e":1,"f":2}},"g":3},"h":4},{"i":5}])"},
        {R"({"\u0061":1,"a":2})", R"({"a":2})"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"\"x\"", "\"x\""},
        {" 18446744073709551615 ", "18446744073709551615"},
        {grande, grande_esperado},
    };
    for (const auto& [texto, esperado] : casos) {
        auto valor = analisar_json(texto);
        ASSERT_TRUE(valor) << texto;
        EXPECT_EQ(escrever_valor_json(*valor), esperado) << texto;
    }
    // Many levels, each with members before and after the deeper one.
    std::string fundo, fundo_fim;
    // 100 levels stays under the 128-level limit shown in ProfundidadeLimitada.
    for (int i = 0; i < 100; ++i) {
        fundo += R"({"antes":)" + std::to_string(i) + R"(,"dentro":)";
        fundo_fim = R"(,"depois":)" + std::to_string(i) + "}" + fundo_fim;
    }
    auto valor = analisar_json(fundo + "null" + fundo_fim);
    ASSERT_TRUE(valor);
    EXPECT_EQ(escrever_valor_json(*valor), fundo + "null" + fundo_fim);
}

// A text that does not read answers one of two fixed texts, with nothing of the text in it.
TEST(RegistrosAnalise, ErroNaoCitaOTexto) {
    // The cases fail in different ways: an unterminated object, a bare word, trailing text, a NUL
    // byte inside or after the value, an invalid byte, a raw newline in a string, or no text at
    // all. Each still gives the one fixed text, so no part of the input can appear in an error.
    const std::string casos[] = {
        R"({"chave":"kvn_segredo")",
        R"({"chave":kvn_segredo})",
        R"({"chave":"kvn_segredo"} kvn_segredo)",
        std::string(R"({"chave":"kvn_segredo"})") + '\0' + "kvn_segredo",
        std::string(R"({"chave":"kvn_)") + '\0' + R"(segredo"})",
        std::string(R"({"chave":"kvn_segredo"})") + '\0',
        "{\"chave\":\"kvn_segredo\xff\"}",
        "{\"chave\":\"kvn_segredo\n\"}",
        "",
    };
    for (const auto& texto : casos) {
        auto valor = analisar_json(texto);
        ASSERT_FALSE(valor) << texto;
        EXPECT_EQ(valor.error(), "invalid JSON") << texto;
    }
}
