// Reading a manual-view operation from the parsed argument "op".
#include "korvane/manual/operacao.hpp"

#include <tuple>
#include <utility>

#include "../registros/leitura.hpp"

namespace korvane {

namespace {

using leitura::Erro;
using leitura::obrigatorio;
using leitura::padrao;
using leitura::Presenca;

// A folder id: present in the array form (null allowed), unless `some_no_array`.
template <class R>
constexpr leitura::Campo<R, manual::IdOpcional> opcional(std::string_view nome, manual::IdOpcional R::*membro,
                                                         bool some_no_array = false) {
    // The third argument is the negation of `some_no_array`, so by default this passes true and
    // the id must appear in the array form.
    return leitura::opcional(nome, membro, !some_no_array);
}

// ---- member values ------------------------------------------------------------------------

template <class T>
Erro guardar(Lido<T> lido, T& destino) {
    // On failure the error is moved out and `destino` is left untouched. On success the value is
    // moved in and no error is returned.
    if (!lido) return std::move(lido.error());
    destino = std::move(*lido);
    return std::nullopt;
}

Erro ler_membro(const Json& v, std::string& destino) {
    // Any non-string, including null or a number, is rejected with a type error that names the
    // expected kind.
    if (!v.is_string()) return erro_tipo_invalido(v, "a string");
    destino = v.get_ref<const std::string&>();
    return std::nullopt;
}
// Numbers follow the shared unsigned 64-bit content rule. Ids of favorites, notes and folders are
// read through it below.
Erro ler_membro(const Json& v, std::uint64_t& destino) { return guardar(ler_u64_conteudo(v), destino); }
// ler_id_opcional_conteudo: null is none, anything else goes to the identifier rule.
Erro ler_membro(const Json& v, manual::IdOpcional& destino) {
    // JSON null clears the id. For example, `"pasta": null` leaves the folder empty, while
    // `"pasta": 7` stores 7.
    if (v.is_null()) {
        destino.reset();
        return std::nullopt;
    }
    std::uint64_t id = 0;
    // Any other value goes through the unsigned rule, so a string or negative number here fails
    // with that rule's error.
    if (auto erro = ler_membro(v, id)) return erro;
    destino = id;
    return std::nullopt;
}
// Composite members delegate to their own content readers, and their errors pass through
// unchanged.
Erro ler_membro(const Json& v, Favorito& destino) { return guardar(ler_favorito_conteudo(v), destino); }
Erro ler_membro(const Json& v, NotaResumo& destino) { return guardar(ler_nota_resumo_conteudo(v), destino); }
Erro ler_membro(const Json& v, ArquivoNota& destino) { return guardar(ler_arquivo_nota_conteudo(v), destino); }

// ---- member tables, in declaration order ------------------------------------------------------

template <class R>
struct Membros;

// Each expansion specializes `Membros` for one alternative. The tuple order is the element order
// of the array form: element i+1 fills field i. Reordering a table therefore changes which array
// element lands in which member.
#define KORVANE_MEMBROS(TIPO, ...)                                                  \
    template <>                                                                     \
    struct Membros<manual::TIPO> {                                                  \
        using R = manual::TIPO;                                                     \
        static constexpr std::string_view nome = "struct variant Manual::" #TIPO; \
        static constexpr auto campos() { return std::make_tuple(__VA_ARGS__); }     \
    };

KORVANE_MEMBROS(AdicionarLink, obrigatorio("url", &R::url), padrao("titulo", &R::titulo), opcional("pasta", &R::pasta),
                padrao("pasta_nova", &R::pasta_nova))
KORVANE_MEMBROS(EditarLink, obrigatorio("favorito", &R::favorito), obrigatorio("titulo", &R::titulo),
                obrigatorio("url", &R::url), opcional("pasta", &R::pasta))
KORVANE_MEMBROS(MoverLink, obrigatorio("favorito", &R::favorito), opcional("pasta", &R::pasta))
KORVANE_MEMBROS(ExcluirLink, obrigatorio("favorito", &R::favorito))
KORVANE_MEMBROS(CriarPasta, obrigatorio("nome", &R::nome))
KORVANE_MEMBROS(RenomearPasta, obrigatorio("pasta", &R::pasta), obrigatorio("nome", &R::nome))
KORVANE_MEMBROS(ExcluirPasta, obrigatorio("pasta", &R::pasta))
KORVANE_MEMBROS(CriarNota, padrao("titulo", &R::titulo), obrigatorio("texto", &R::texto),
                opcional("pasta", &R::pasta, true), padrao("pasta_nova", &R::pasta_nova))
KORVANE_MEMBROS(AcrescentarNota, obrigatorio("nota", &R::nota), obrigatorio("texto", &R::texto))
KORVANE_MEMBROS(EditarNota, obrigatorio("id", &R::id), obrigatorio("titulo", &R::titulo),
                obrigatorio("original", &R::original), obrigatorio("conteudo", &R::conteudo),
                opcional("pasta", &R::pasta, true), padrao("pasta_nova", &R::pasta_nova))
KORVANE_MEMBROS(CriarPastaNota, obrigatorio("nome", &R::nome))
KORVANE_MEMBROS(RenomearPastaNota, obrigatorio("pasta", &R::pasta), obrigatorio("nome", &R::nome))
KORVANE_MEMBROS(ExcluirPastaNota, obrigatorio("pasta", &R::pasta))
KORVANE_MEMBROS(NomearSemPastaNota, obrigatorio("nome", &R::nome))
KORVANE_MEMBROS(MoverNota, obrigatorio("nota", &R::nota), opcional("pasta", &R::pasta))
KORVANE_MEMBROS(RenomearNota, obrigatorio("nota", &R::nota), obrigatorio("titulo", &R::titulo))
KORVANE_MEMBROS(ExcluirNota, obrigatorio("nota", &R::nota))
KORVANE_MEMBROS(MoverArquivoNota, obrigatorio("arquivo", &R::arquivo), opcional("pasta", &R::pasta))
KORVANE_MEMBROS(ExcluirArquivoNota, obrigatorio("arquivo", &R::arquivo))
KORVANE_MEMBROS(CriarPacote, obrigatorio("nome", &R::nome), padrao("descricao", &R::descricao),
                opcional("pasta", &R::pasta))
KORVANE_MEMBROS(CarregarPacote, obrigatorio("identificador", &R::identificador))
KORVANE_MEMBROS(ExcluirPacote, obrigatorio("identificador", &R::identificador))

#undef KORVANE_MEMBROS

template <class R>
constexpr std::size_t quantidade_membros() {
    // This gives N, the number of fields in the table. It sizes the seen-flags and bounds the
    // array form.
    return std::tuple_size_v<decltype(Membros<R>::campos())>;
}

std::string esperado_membros(std::string_view nome, std::size_t n) {
    // For example, ("struct variant Manual::MoverLink", 2) gives "struct variant Manual::MoverLink
    // with 2 elements". A count of 1 uses the singular.
    return std::string(nome) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

// ---- the two forms ------------------------------------------------------------------------

// Object form: `valor` holds the tag, already checked; every other member is read here.
template <class R>
Lido<Manual> ler_objeto(const Json& valor) {
    static constexpr auto campos = Membros<R>::campos();
    constexpr std::size_t N = quantidade_membros<R>();
    // Fields start value-initialized, so defaults and optional ids left unread stay empty or none.
    R r{};
    std::array<bool, N> visto{};
    Erro erro;
    // Members are visited in the object's own iteration order, and the first bad member ends the
    // read.
    for (const auto& [nome, membro] : valor.get_ref<const Json::object_t&>()) {
        if (nome == "op") continue;
        // The `||` fold stops at the first table entry whose name matches. It marks that entry
        // seen and stores the read result, possibly no error, in `erro`.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // A name the operation does not define matches nothing and is skipped unread.
            (void)((nome == std::get<I>(campos).nome
                        ? (visto[I] = true, erro = ler_membro(membro, r.*(std::get<I>(campos).membro)), true)
                        : false) ||
                   ...);
        }(std::make_index_sequence<N>{});
        // `erro` is always empty when a member's turn begins, because any error returns here at
        // once.
        if (erro) return std::unexpected(std::move(*erro));
    }
    // Only required fields are checked. The first unseen one in table order is reported, so
    // `{"op": ..., "pasta": 3}` for MoverLink reports "favorito".
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        // Absent defaults and optional ids are already empty and none.
        (void)((std::get<I>(campos).presenca == Presenca::obrigatorio && !visto[I]
                    ? (erro = erro_campo_faltando(std::get<I>(campos).nome), true)
                    : false) ||
               ...);
    }(std::make_index_sequence<N>{});
    if (erro) return std::unexpected(std::move(*erro));
    return Manual{std::in_place_type<R>, std::move(r)};
}

// Array form: element 0 is the tag, already checked; the members follow in order.
template <class R>
Lido<Manual> ler_array(const Json& valor) {
    static constexpr auto campos = Membros<R>::campos();
    constexpr std::size_t N = quantidade_membros<R>();
    // Callers reject an empty array, so `size() - 1` cannot wrap. It counts the elements after the
    // tag.
    const std::size_t dados = valor.size() - 1;
    R r{};
    Erro erro;
    // For each field: if an element exists, read it and stop on error. If the array has ended,
    // fail only when the field must be present in the array form; otherwise it keeps its empty
    // value. For example, a MoverLink array of tag plus favorite has dados = 1, and pasta at I = 1
    // fails with index 1.
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        (void)((I < dados ? (erro = ler_membro(valor[I + 1], r.*(std::get<I>(campos).membro)), erro.has_value())
                          : (std::get<I>(campos).precisa_no_array
                                 ? (erro = erro_tamanho_invalido(I, esperado_membros(Membros<R>::nome, N)), true)
                                 : false)) ||
               ...);
    }(std::make_index_sequence<N>{});
    if (erro) return std::unexpected(std::move(*erro));
    // Extra elements are checked only after every member was read, so a bad member's error takes
    // precedence. For MoverLink, four elements give dados = 3 > 2 and report 3.
    if (dados > N) return std::unexpected(erro_tamanho_invalido(dados, esperado_membros(Membros<R>::nome, N)));
    return Manual{std::in_place_type<R>, std::move(r)};
}

using Leitor = Lido<Manual> (*)(const Json&);

template <std::size_t... I>
constexpr std::array<Leitor, sizeof...(I)> leitores_objeto(std::index_sequence<I...>) {
    return {&ler_objeto<std::variant_alternative_t<I, Manual>>...};
}
template <std::size_t... I>
constexpr std::array<Leitor, sizeof...(I)> leitores_array(std::index_sequence<I...>) {
    return {&ler_array<std::variant_alternative_t<I, Manual>>...};
}

constexpr auto LEITORES_OBJETO = leitores_objeto(std::make_index_sequence<std::variant_size_v<Manual>>{});
constexpr auto LEITORES_ARRAY = leitores_array(std::make_index_sequence<std::variant_size_v<Manual>>{});

Lido<std::size_t> ler_tag(const Json& tag) {
    // A non-string tag, such as a number or null, is a type error before any name lookup.
    if (!tag.is_string()) return std::unexpected(erro_tipo_invalido(tag, "variant identifier"));
    return identificar_op_manual(tag.get_ref<const std::string&>());
}

}  // namespace

Lido<std::size_t> identificar_op_manual(std::string_view nome) {
    // The search is linear, and the first equal name wins; its position is the variant index.
    for (std::size_t i = 0; i < NOMES_OPERACOES_MANUAIS.size(); ++i)
        if (NOMES_OPERACOES_MANUAIS[i] == nome) return i;
    std::string lista;
    // The list is built only on a miss, as each name in backticks separated by commas, like "`a`,
    // `b`".
    for (std::size_t i = 0; i < NOMES_OPERACOES_MANUAIS.size(); ++i) {
        if (i) lista += ", ";
        lista += '`';
        lista += NOMES_OPERACOES_MANUAIS[i];
        lista += '`';
    }
    // Two texts are produced, one naming the unknown input and one without it.
    return std::unexpected(ErroLeitura{"unknown variant `" + std::string(nome) + "`, expected one of " + lista,
                                       "unknown variant, expected one of " + lista});
}

Lido<Manual> desserializar_manual(const Json& valor) {
    if (valor.is_object()) {
        const auto tag = valor.find("op");
        // The object form requires an "op" member. Its absence is reported as a missing field
        // named "op".
        if (tag == valor.end()) return std::unexpected(erro_campo_faltando("op"));
        auto indice = ler_tag(*tag);
        if (!indice) return std::unexpected(std::move(indice.error()));
        return LEITORES_OBJETO[*indice](valor);
    }
    if (valor.is_array()) {
        // An empty array has no tag, so it gets the same missing-"op" error as an object without
        // one.
        if (valor.empty()) return std::unexpected(erro_campo_faltando("op"));
        auto indice = ler_tag(valor[0]);
        if (!indice) return std::unexpected(std::move(indice.error()));
        return LEITORES_ARRAY[*indice](valor);
    }
    // Anything other than an object or array, such as a string or number, is a type error.
    return std::unexpected(erro_tipo_invalido(valor, "internally tagged enum Manual"));
}

}  // namespace korvane
