// Reading a manual-view operation: both forms, what each member accepts, and the errors that
// name what is wrong (a bad "op" first, then a member of the wrong type, then a missing one).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <korvane/manual/operacao.hpp>
#include <korvane/registros/json.hpp>

namespace {

using korvane::Json;
using korvane::Manual;
namespace manual = korvane::manual;

// A favorite record in object form; read as a record it must equal favorito() below, whose other
// fields keep their defaults.
const Json FAVORITO = Json::parse(
    R"({"id":1,"titulo":"t","url":"x","pasta":null,"criado_em":null,"atualizado_em":null})");
// Minimal note and file records, an id plus a title or name, used as members of the operations
// that carry a record.
const Json NOTA = Json::parse(R"({"id":9,"titulo":"N"})");
const Json ARQUIVO = Json::parse(R"({"id":4,"nome":"a.pdf"})");

// Builds the Favorito that both FAVORITO and the array form [1,"t","x",null] must decode to;
// fields not set here stay default-constructed.
korvane::Favorito favorito() {
    korvane::Favorito f;
    f.id = 1;
    f.titulo = "t";
    f.url = "x";
    return f;
}
korvane::NotaResumo nota() {
    korvane::NotaResumo n;
    n.id = 9;
    n.titulo = "N";
    return n;
}

// Object form: "op" may come at any position, unknown members are skipped, omitted members with
// defaults get "" or no folder, texts keep their spaces and the full u64 range is accepted. Array
// form: the name first, then the members in declaration order, with trailing defaulted ones
// omittable, and a record such as the favorite may itself be an array.
TEST(ManualOperacao, LeAsFormasAceitas) {
    // Manual is compared as a whole with ==, so the alternative and every member must match.
    struct Caso {
        const char* nome;
        Json valor;
        Manual esperado;
    };
    const std::vector<Caso> casos = {
        {"TagNoFim", Json::parse(R"({"nome":"x","op":"criar_pasta"})"), manual::CriarPasta{"x"}},
        {"MembroDesconhecidoIgnorado", Json::parse(R"({"op":"criar_pasta","nome":"x","pai":[1,{"a":null}]})"),
         manual::CriarPasta{"x"}},
        {"PadroesDoAdicionarLink", Json::parse(R"({"op":"adicionar_link","url":"x"})"),
         manual::AdicionarLink{"x", "", std::nullopt, ""}},
        {"PastaNulaENenhuma", Json::parse(R"({"op":"adicionar_link","url":"","pasta":null})"),
         manual::AdicionarLink{"", "", std::nullopt, ""}},
        {"TextosSemAparar", Json::parse(R"({"op":"adicionar_link","url":"  x ","titulo":" t","pasta":3,"pasta_nova":" "})"),
         manual::AdicionarLink{"  x ", " t", 3, " "}},
        {"MaiorIdentificador", Json::parse(R"({"op":"excluir_pasta","pasta":18446744073709551615})"),
         manual::ExcluirPasta{18446744073709551615ull}},
        {"EditarNotaComPadroes",
         Json::parse(R"({"op":"editar_nota","id":5,"titulo":"t","original":"a","conteudo":"b"})"),
         manual::EditarNota{5, "t", "a", "b", std::nullopt, ""}},
        {"ExcluirLinkComRegistro", Json{{"op", "excluir_link"}, {"favorito", FAVORITO}},
         manual::ExcluirLink{favorito()}},
        {"MoverNota", Json{{"op", "mover_nota"}, {"nota", NOTA}, {"pasta", 2}}, manual::MoverNota{nota(), 2}},
        {"ArrayCriarPasta", Json::parse(R"(["criar_pasta","x"])"), manual::CriarPasta{"x"}},
        {"ArrayCriarNotaComPadroes", Json::parse(R"(["criar_nota","t","x"])"),
         manual::CriarNota{"t", "x", std::nullopt, ""}},
        {"ArrayPastaNula", Json::parse(R"(["mover_link",[1,"t","x",null],null])"),
         manual::MoverLink{favorito(), std::nullopt}},
        {"ArrayCriarPacote", Json::parse(R"(["criar_pacote","p","d",null])"),
         manual::CriarPacote{"p", "d", std::nullopt}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto lido = korvane::desserializar_manual(caso.valor);
        // The error text is streamed so that a refused case shows why.
        ASSERT_TRUE(lido) << lido.error().texto;
        EXPECT_EQ(*lido, caso.esperado);
    }
}

// identificar_op_manual maps each name to its position in NOMES_OPERACOES_MANUAIS, and the loop
// below requires each decoded array's variant index to equal its position in completos, so the
// names, this list and the alternatives of Manual share one order.
TEST(ManualOperacao, CadaOperacaoPeloNome) {
    for (std::size_t i = 0; i < korvane::NOMES_OPERACOES_MANUAIS.size(); ++i)
        EXPECT_EQ(korvane::identificar_op_manual(korvane::NOMES_OPERACOES_MANUAIS[i]), i);
    // The array form of every operation with all of its members given reads as that kind.
    const std::vector<Json> completos = {
        Json::array({"adicionar_link", "u", "t", 1, "n"}), Json::array({"editar_link", FAVORITO, "t", "u", 1}),
        Json::array({"mover_link", FAVORITO, 1}), Json::array({"excluir_link", FAVORITO}),
        Json::array({"criar_pasta", "n"}), Json::array({"renomear_pasta", 1, "n"}), Json::array({"excluir_pasta", 1}),
        Json::array({"criar_nota", "t", "x", 1, "n"}), Json::array({"acrescentar_nota", NOTA, "x"}),
        Json::array({"editar_nota", 1, "t", "o", "c", 1, "n"}), Json::array({"criar_pasta_nota", "n"}),
        Json::array({"renomear_pasta_nota", 1, "n"}), Json::array({"excluir_pasta_nota", 1}),
        Json::array({"nomear_sem_pasta_nota", "n"}), Json::array({"mover_nota", NOTA, 1}),
        Json::array({"renomear_nota", NOTA, "t"}), Json::array({"excluir_nota", NOTA}),
        Json::array({"mover_arquivo_nota", ARQUIVO, 1}), Json::array({"excluir_arquivo_nota", ARQUIVO}),
        Json::array({"criar_pacote", "n", "d", 1}), Json::array({"carregar_pacote", "a.b"}),
        Json::array({"excluir_pacote", "a.b"}),
    };
    // One entry per alternative of Manual, so a new operation fails here until it is added in its
    // place.
    ASSERT_EQ(completos.size(), std::variant_size_v<Manual>);
    for (std::size_t i = 0; i < completos.size(); ++i) {
        const auto lido = korvane::desserializar_manual(completos[i]);
        ASSERT_TRUE(lido) << i << ": " << lido.error().texto;
        EXPECT_EQ(lido->index(), i);
        // One element more is refused.
        Json demais = completos[i];
        // completos is const, so the extra element goes only into the copy demais and later
        // indices still see the full arrays.
        demais.push_back(1);
        EXPECT_FALSE(korvane::desserializar_manual(demais)) << i;
    }
}

// Missing members are named in declaration order (original before conteudo), a null is refused
// even for pasta_nova, which has a default, and an identifier must be a non-negative integer
// written without fraction or exponent: 7.0 and 1e3 fail, the latter shown as 1000.0.
TEST(ManualOperacao, RecusaComOErroQueNomeiaOProblema) {
    struct Caso {
        const char* nome;
        Json valor;
        std::string erro;
    };
    std::string nomes;
    // Builds the expected list of names, each in backticks and joined by ", ", giving text of the
    // form `x`, `y`, `z`, so the unknown-variant message is compared in full.
    for (const auto nome : korvane::NOMES_OPERACOES_MANUAIS) nomes += (nomes.empty() ? "`" : ", `") + std::string(nome) + "`";
    // At the top level an empty object and an empty array both lack "op", while null or a string
    // is neither form; ArraySobra's 2 counts the members after the name.
    const std::vector<Caso> casos = {
        {"SemMembro", Json::parse(R"({"op":"criar_pasta"})"), "missing field `nome`"},
        {"PrimeiroQueFaltaNaOrdem", Json::parse(R"({"op":"editar_nota","id":5,"titulo":"t"})"),
         "missing field `original`"},
        {"NuloParaTexto", Json::parse(R"({"op":"criar_pasta","nome":null})"),
         "invalid type: null, expected a string"},
        {"NuloParaPadrao", Json::parse(R"({"op":"adicionar_link","url":"x","pasta_nova":null})"),
         "invalid type: null, expected a string"},
        {"OpDesconhecida", Json::parse(R"({"op":"Criar_Pasta","nome":"x"})"),
         "unknown variant `Criar_Pasta`, expected one of " + nomes},
        {"OpComEspaco", Json::parse(R"({"op":"criar pasta","nome":"x"})"),
         "unknown variant `criar pasta`, expected one of " + nomes},
        {"OpNumero", Json::parse(R"({"op":4,"nome":"x"})"), "invalid type: integer `4`, expected variant identifier"},
        {"OpRuimAntesDeTipoRuim", Json::parse(R"({"nome":3,"op":"x"})"), "unknown variant `x`, expected one of " + nomes},
        {"TipoAntesDeFalta", Json::parse(R"({"op":"renomear_pasta","nome":3})"),
         "invalid type: integer `3`, expected a string"},
        {"ObjetoVazio", Json::object(), "missing field `op`"},
        {"ArrayVazio", Json::array(), "missing field `op`"},
        {"Nulo", Json(nullptr), "invalid type: null, expected internally tagged enum Manual"},
        {"Texto", Json("criar_pasta"), "invalid type: string \"criar_pasta\", expected internally tagged enum Manual"},
        {"Negativo", Json::parse(R"({"op":"excluir_pasta","pasta":-1})"), "invalid value: integer `-1`, expected u64"},
        {"Fracao", Json::parse(R"({"op":"excluir_pasta","pasta":7.5})"), "invalid type: floating point `7.5`, expected u64"},
        {"PontoZero", Json::parse(R"({"op":"excluir_pasta","pasta":7.0})"), "invalid type: floating point `7.0`, expected u64"},
        {"Expoente", Json::parse(R"({"op":"excluir_pasta","pasta":1e3})"), "invalid type: floating point `1000.0`, expected u64"},
        {"IdTexto", Json::parse(R"({"op":"excluir_pasta","pasta":"7"})"), "invalid type: string \"7\", expected u64"},
        {"FavoritoSemId", Json::parse(R"({"op":"excluir_link","favorito":{"titulo":"t","url":"x"}})"),
         "missing field `id`"},
        {"ArrayFaltaPasta", Json::parse(R"(["adicionar_link","x"])"),
         "invalid length 2, expected struct variant Manual::AdicionarLink with 4 elements"},
        {"ArraySobra", Json::parse(R"(["excluir_pasta",3,4])"),
         "invalid length 2, expected struct variant Manual::ExcluirPasta with 1 element"},
        {"ArrayTagNaoTexto", Json::parse(R"([1,"x"])"), "invalid type: integer `1`, expected variant identifier"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const auto lido = korvane::desserializar_manual(caso.valor);
        // ASSERT_FALSE ends the case before error() could be read from a successful result.
        ASSERT_FALSE(lido);
        EXPECT_EQ(lido.error().texto, caso.erro);
    }
}

// Every identifier of every operation, the records' own included, in both forms: digits only.
// "-0" keeps its sign when read (as -0.0), and like "-0.0" and "0e0" it is no whole number.
// The same text with 0 reads, so the refusal is the sign's.
TEST(ManualOperacao, IdentificadorComSinalRecusadoEmCadaMembro) {
    // Record templates with two slots each, the record's own id and its folder's, so identifiers
    // nested inside records are covered too.
    const std::string fav = R"({"id":@,"titulo":"t","url":"x","pasta":{"id":@,"nome":"P"}})";
    const std::string nota = R"({"id":@,"titulo":"N","pasta":{"id":@,"nome":"P"}})";
    const std::string arq = R"({"id":@,"nome":"a.pdf","pasta":{"id":@,"nome":"P"}})";
    // Each "@" is a slot for an identifier; the last two are array forms, the mover_link one with
    // the favorite and its folder as arrays as well.
    const std::vector<std::string> modelos = {
        R"({"op":"adicionar_link","url":"u","pasta":@})",
        R"({"op":"editar_link","favorito":)" + fav + R"(,"titulo":"t","url":"u","pasta":@})",
        R"({"op":"mover_link","favorito":)" + fav + R"(,"pasta":@})",
        R"({"op":"excluir_link","favorito":)" + fav + "}",
        R"({"op":"renomear_pasta","pasta":@,"nome":"n"})",
        R"({"op":"excluir_pasta","pasta":@})",
        R"({"op":"criar_nota","texto":"x","pasta":@})",
        R"({"op":"acrescentar_nota","nota":)" + nota + R"(,"texto":"x"})",
        R"({"op":"editar_nota","id":@,"titulo":"t","original":"o","conteudo":"c","pasta":@})",
        R"({"op":"renomear_pasta_nota","pasta":@,"nome":"n"})",
        R"({"op":"excluir_pasta_nota","pasta":@})",
        R"({"op":"mover_nota","nota":)" + nota + R"(,"pasta":@})",
        R"({"op":"renomear_nota","nota":)" + nota + R"(,"titulo":"t"})",
        R"({"op":"excluir_nota","nota":)" + nota + "}",
        R"({"op":"mover_arquivo_nota","arquivo":)" + arq + R"(,"pasta":@})",
        R"({"op":"excluir_arquivo_nota","arquivo":)" + arq + "}",
        R"({"op":"criar_pacote","nome":"n","pasta":@})",
        R"(["editar_nota",@,"t","o","c",@,"n"])",
        R"(["mover_link",[@,"t","x",[@,"P"]],@])",
    };
    // Takes the template by value, so each call fills a fresh copy.
    const auto com = [](std::string modelo, std::string_view id, std::size_t qual) {
        // Only the `qual`-th "@" gets `id`; the others get 1.
        std::size_t vez = 0;
        // The search resumes at p after each replacement; since no replacement text holds an "@",
        // the next find lands on the next slot whatever the length of id.
        for (auto p = modelo.find('@'); p != std::string::npos; p = modelo.find('@', p), ++vez)
            modelo.replace(p, 1, vez == qual ? std::string(id) : std::string("1"));
        return korvane::analisar_json(modelo).value();
    };
    // Each signed or non-integral spelling of zero with the text expected: "-0" and "-0.0" both
    // show as -0.0, and "0e0" as 0.0.
    const std::pair<std::string_view, std::string> sinais[] = {
        {"-0", "invalid type: floating point `-0.0`, expected u64"},
        {"-0.0", "invalid type: floating point `-0.0`, expected u64"},
        {"0e0", "invalid type: floating point `0.0`, expected u64"},
    };
    for (const std::string& modelo : modelos) {
        // The number of slots; the mover_link object template, for one, has three: the favorite's
        // id, its folder's id and pasta.
        const auto lugares = static_cast<std::size_t>(std::count(modelo.begin(), modelo.end(), '@'));
        for (std::size_t qual = 0; qual < lugares; ++qual) {
            SCOPED_TRACE(modelo + " @" + std::to_string(qual));
            // Every other slot holds 1, so only the slot under test differs between this call and
            // the refused ones below.
            const auto zero = korvane::desserializar_manual(com(modelo, "0", qual));
            EXPECT_TRUE(zero) << zero.error().texto;
            for (const auto& [id, erro] : sinais) {
                const auto lido = korvane::desserializar_manual(com(modelo, id, qual));
                ASSERT_FALSE(lido) << id;
                EXPECT_EQ(lido.error().texto, erro) << id;
            }
        }
    }
}

}  // namespace
