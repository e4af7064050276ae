// The records' member tables and readers (from a parsed value and straight from text), and
// the writers of their JSON forms.
#include "korvane/registros/registros.hpp"

#include <array>
#include <limits>

#include "korvane/texto/texto.hpp"
#include "leitor_texto.hpp"
#include "leitura.hpp"

namespace korvane {
namespace leitura {

// ---- member tables -----------------------------------------------------------------------

template <> struct Descricao<PastaRef> {
    // Both members are required, so the array form must hold [id, nome] in that order.
    static constexpr std::string_view nome = "PastaRef";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("id", &PastaRef::id), obrigatorio("nome", &PastaRef::nome));
    }
};

template <> struct Descricao<Meta> {
    static constexpr std::string_view nome = "Meta";
    static constexpr auto campos() {
        // Every member defaults and none is needed in the array form, so {} or [] reads as a
        // value-initialised Meta.
        return std::make_tuple(padrao("total", &Meta::total), padrao("pagina", &Meta::pagina),
                               padrao("paginas", &Meta::paginas), padrao("limite", &Meta::limite),
                               padrao("usado", &Meta::usado), padrao("cota", &Meta::cota));
    }
};

template <> struct Descricao<Favorito> {
    static constexpr std::string_view nome = "Favorito";
    static constexpr auto campos() {
        // pasta is optional in the object form but required in the array form. An array therefore
        // needs [id, titulo, url, pasta] at least, and may leave criado_em and atualizado_em off
        // the end.
        return std::make_tuple(obrigatorio("id", &Favorito::id), obrigatorio("titulo", &Favorito::titulo),
                               obrigatorio("url", &Favorito::url), opcional("pasta", &Favorito::pasta, true),
                               opcional("criado_em", &Favorito::criado_em),
                               opcional("atualizado_em", &Favorito::atualizado_em));
    }
};

template <> struct Descricao<Pasta> {
    static constexpr std::string_view nome = "Pasta";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("id", &Pasta::id), obrigatorio("nome", &Pasta::nome),
                               obrigatorio("links", &Pasta::links));
    }
};

template <> struct Descricao<PastaExcluida> {
    static constexpr std::string_view nome = "PastaExcluida";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("id", &PastaExcluida::id), obrigatorio("nome", &PastaExcluida::nome),
                               obrigatorio("links_excluidos", &PastaExcluida::links_excluidos));
    }
};

template <> struct Descricao<NotaResumo> {
    static constexpr std::string_view nome = "NotaResumo";
    static constexpr auto campos() {
        // Only id and titulo are needed. Since no member requires its element, an array may stop
        // after those two.
        return std::make_tuple(obrigatorio("id", &NotaResumo::id), obrigatorio("titulo", &NotaResumo::titulo),
                               padrao("trecho", &NotaResumo::trecho), padrao("palavras", &NotaResumo::palavras),
                               opcional("atualizada_em", &NotaResumo::atualizada_em),
                               opcional("pasta", &NotaResumo::pasta));
    }
};

template <> struct Descricao<Nota> {
    static constexpr std::string_view nome = "Nota";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("id", &Nota::id), obrigatorio("titulo", &Nota::titulo),
                               padrao("conteudo", &Nota::conteudo), padrao("palavras", &Nota::palavras),
                               opcional("atualizada_em", &Nota::atualizada_em), opcional("link", &Nota::link),
                               opcional("pasta", &Nota::pasta));
    }
};

template <> struct Descricao<PastaNota> {
    static constexpr std::string_view nome = "PastaNota";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("id", &PastaNota::id), obrigatorio("nome", &PastaNota::nome),
                               padrao("notas", &PastaNota::notas), padrao("arquivos", &PastaNota::arquivos));
    }
};

template <> struct Descricao<PastaNotaExcluida> {
    static constexpr std::string_view nome = "PastaNotaExcluida";
    static constexpr auto campos() {
        // This record has no id; nome alone is required.
        return std::make_tuple(obrigatorio("nome", &PastaNotaExcluida::nome),
                               padrao("notas_excluidas", &PastaNotaExcluida::notas_excluidas),
                               padrao("arquivos_excluidos", &PastaNotaExcluida::arquivos_excluidos));
    }
};

template <> struct Descricao<ArquivoNota> {
    static constexpr std::string_view nome = "ArquivoNota";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("id", &ArquivoNota::id), obrigatorio("nome", &ArquivoNota::nome),
                               padrao("tipo", &ArquivoNota::tipo), padrao("tamanho", &ArquivoNota::tamanho),
                               opcional("pasta", &ArquivoNota::pasta), opcional("criado_em", &ArquivoNota::criado_em));
    }
};

template <> struct Descricao<Eu> {
    static constexpr std::string_view nome = "Eu";
    static constexpr auto campos() {
        // expira_em is last and needed in the array form, so that form must hold all four elements
        // even though chave defaults. The object form only needs apelido and permissoes.
        return std::make_tuple(obrigatorio("apelido", &Eu::apelido), padrao("chave", &Eu::chave),
                               obrigatorio("permissoes", &Eu::permissoes), opcional("expira_em", &Eu::expira_em, true));
    }
};

template <> struct Descricao<Acesso> {
    static constexpr std::string_view nome = "Acesso";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("access_token", &Acesso::access_token),
                               obrigatorio("refresh_token", &Acesso::refresh_token),
                               padrao("expires_in", &Acesso::expires_in));
    }
};

template <> struct Descricao<Sessao> {
    static constexpr std::string_view nome = "Sessao";
    static constexpr auto campos() {
        // ler_sessao_texto reads raw text through this table, skipping keys other than these two
        // and refusing either of them twice.
        return std::make_tuple(obrigatorio("client_id", &Sessao::client_id),
                               obrigatorio("refresh_token", &Sessao::refresh_token));
    }
};

template <> struct Descricao<PacoteResumo> {
    static constexpr std::string_view nome = "PacoteResumo";
    static constexpr auto campos() {
        // identificador alone is required; an array may stop after it.
        return std::make_tuple(obrigatorio("identificador", &PacoteResumo::identificador),
                               opcional("descricao", &PacoteResumo::descricao), padrao("links", &PacoteResumo::links),
                               padrao("sistema", &PacoteResumo::sistema), padrao("com_pastas", &PacoteResumo::com_pastas),
                               padrao("notas", &PacoteResumo::notas), padrao("arquivos", &PacoteResumo::arquivos));
    }
};

template <> struct Descricao<FavoritoPacote> {
    static constexpr std::string_view nome = "FavoritoPacote";
    static constexpr auto campos() {
        return std::make_tuple(obrigatorio("titulo", &FavoritoPacote::titulo), obrigatorio("url", &FavoritoPacote::url),
                               opcional("pasta", &FavoritoPacote::pasta));
    }
};

template <> struct Descricao<Pacote> {
    static constexpr std::string_view nome = "Pacote";
    static constexpr auto campos() {
        // The positional order here differs from PacoteResumo: sistema follows descricao and links
        // comes near the end. An array form of one record does not fit the other.
        return std::make_tuple(obrigatorio("identificador", &Pacote::identificador),
                               opcional("descricao", &Pacote::descricao), padrao("sistema", &Pacote::sistema),
                               padrao("com_pastas", &Pacote::com_pastas), padrao("notas", &Pacote::notas),
                               padrao("arquivos", &Pacote::arquivos), padrao("links", &Pacote::links),
                               padrao("favoritos", &Pacote::favoritos));
    }
};

template <> struct Descricao<CargaPacote> {
    static constexpr std::string_view nome = "CargaPacote";
    static constexpr auto campos() {
        // pacote is the only required member; the three members after it take their defaults when
        // absent.
        return std::make_tuple(obrigatorio("pacote", &CargaPacote::pacote), padrao("adicionados", &CargaPacote::adicionados),
                               padrao("no_pacote", &CargaPacote::no_pacote),
                               padrao("limite_atingido", &CargaPacote::limite_atingido));
    }
};

template <> struct Descricao<Acao> {
    static constexpr std::string_view nome = "Acao";
    static constexpr auto campos() {
        // Only acao is required. The text reader has ler_texto_em overloads only for std::string,
        // TipoAcao and std::optional<Ordem>, so besides acao and ordem every member here is read
        // as a string there.
        return std::make_tuple(obrigatorio("acao", &Acao::acao), padrao("busca", &Acao::busca),
                               padrao("pasta", &Acao::pasta), padrao("pasta_nova_nome", &Acao::pasta_nova_nome),
                               padrao("titulo", &Acao::titulo), padrao("url", &Acao::url), opcional("ordem", &Acao::ordem),
                               padrao("nota_busca", &Acao::nota_busca), padrao("nota_titulo", &Acao::nota_titulo),
                               padrao("nota_texto", &Acao::nota_texto), padrao("nota_instrucao", &Acao::nota_instrucao),
                               padrao("resposta", &Acao::resposta));
    }
};

// ---- member values from a parsed JSON value ----------------------------------------------

std::string esperado_struct(std::string_view nome) { return "struct " + std::string(nome); }

// For PastaRef with 2 members this gives "struct PastaRef with 2 elements", the expectation for an
// array form that ends too early.
std::string esperado_tamanho(std::string_view nome, std::size_t membros) {
    return "struct " + std::string(nome) + " with " + std::to_string(membros) + " elements";
}

// Estrada::Valor gives "fewer elements in array". Any other Estrada gives the count, singular for
// one: "1 element in sequence", "6 elements in sequence".
std::string esperado_excesso(Estrada estrada, std::size_t membros) {
    if (estrada == Estrada::Valor) return "fewer elements in array";
    return std::to_string(membros) + (membros == 1 ? " element in sequence" : " elements in sequence");
}

// Accepts an unsigned integer, or a signed one that is not negative. -1 is an invalid value, while
// a double such as 2.0 or -0.0, or a string, is an invalid type.
Erro ler_em(const Json& v, std::uint64_t& destino, Estrada) {
    if (v.is_number_unsigned()) {
        destino = v.get<std::uint64_t>();
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < 0) return erro_valor_invalido(v, "u64");
        destino = static_cast<std::uint64_t>(i);
        return std::nullopt;
    }
    return erro_tipo_invalido(v, "u64");
}

// Same checks with the uint32 bound: 4294967295 is accepted and 4294967296 is an invalid value.
Erro ler_em(const Json& v, std::uint32_t& destino, Estrada) {
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > std::numeric_limits<std::uint32_t>::max()) return erro_valor_invalido(v, "u32");
        destino = static_cast<std::uint32_t>(u);
        return std::nullopt;
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < 0 || i > std::numeric_limits<std::uint32_t>::max()) return erro_valor_invalido(v, "u32");
        destino = static_cast<std::uint32_t>(i);
        return std::nullopt;
    }
    return erro_tipo_invalido(v, "u32");
}

Erro ler_em(const Json& v, std::string& destino, Estrada) {
    if (!v.is_string()) return erro_tipo_invalido(v, "a string");
    destino = v.get_ref<const std::string&>();
    return std::nullopt;
}

Erro ler_em(const Json& v, bool& destino, Estrada) {
    if (!v.is_boolean()) return erro_tipo_invalido(v, "a boolean");
    destino = v.get<bool>();
    return std::nullopt;
}

// As a plain function it is chosen over the vector<T> template for string lists. It stops at the
// first element that is not a string.
Erro ler_em(const Json& v, std::vector<std::string>& destino, Estrada estrada) {
    if (!v.is_array()) return erro_tipo_invalido(v, "a sequence");
    destino.clear();
    destino.reserve(v.size());
    for (const Json& elemento : v) {
        std::string texto;
        if (auto erro = ler_em(elemento, texto, estrada)) return erro;
        destino.push_back(std::move(texto));
    }
    return std::nullopt;
}

namespace {

// A text's index is the numeric value of its TipoAcao. identificar_variante casts the index into
// the enum and texto_tipo_acao indexes by the enum, so this order must follow the enum's
// declaration. A list longer than QUANTIDADE_TIPOS_ACAO does not compile.
constexpr std::array<std::string_view, QUANTIDADE_TIPOS_ACAO> TEXTOS_TIPO_ACAO = {
    "buscar", "listar", "listar_pastas", "adicionar", "mover", "renomear_favorito", "criar_pasta",
    "renomear_pasta", "excluir", "excluir_pasta", "listar_notas", "buscar_notas", "ver_nota", "criar_nota",
    "acrescentar_nota", "editar_nota", "renomear_nota", "excluir_nota", "nao_entendi",
};
// Same rule, index equals enum value, for Ordem.
constexpr std::array<std::string_view, 4> TEXTOS_ORDEM = {"nome", "recentes", "antigos", "pasta"};

// Maps each enum to its text table so one lookup routine serves both.
template <class E> struct Variantes;
template <> struct Variantes<TipoAcao> {
    static constexpr const auto& textos = TEXTOS_TIPO_ACAO;
};
template <> struct Variantes<Ordem> {
    static constexpr const auto& textos = TEXTOS_ORDEM;
};

// Linear, case-sensitive exact match: "buscar" gives value 0 and "Buscar" fails. The error for an
// unknown text is built from the whole table.
template <class E>
Lido<E> identificar_variante(std::string_view texto) {
    const auto& textos = Variantes<E>::textos;
    for (std::size_t i = 0; i < textos.size(); ++i)
        if (textos[i] == texto) return static_cast<E>(i);
    return std::unexpected(erro_variante_desconhecida(texto, textos));
}

// A variant from a parsed value: its text, or an object with exactly one member named by
// the variant and holding null.
template <class E>
Erro ler_variante(const Json& v, E& destino) {
    if (v.is_string()) {
        auto lido = identificar_variante<E>(v.get_ref<const std::string&>());
        if (!lido) return std::move(lido.error());
        destino = *lido;
        return std::nullopt;
    }
    if (v.is_object()) {
        // Exactly one member is allowed. {"nome": null} reads as Ordem value 0, {} is an invalid
        // value, and {"nome": 1} is a type error expecting "unit".
        if (v.size() != 1) return erro_valor_invalido(v, "map with a single key");
        const auto& [nome, valor] = *v.get_ref<const Json::object_t&>().begin();
        auto lido = identificar_variante<E>(nome);
        if (!lido) return std::move(lido.error());
        if (!valor.is_null()) return erro_tipo_invalido(valor, "unit");
        destino = *lido;
        return std::nullopt;
    }
    // Numbers, booleans, null and arrays all end here as type errors.
    return erro_tipo_invalido(v, "string or map");
}

}  // namespace

// Both enums share ler_variante; the Estrada is not used.
Erro ler_em(const Json& v, TipoAcao& destino, Estrada) { return ler_variante(v, destino); }
Erro ler_em(const Json& v, Ordem& destino, Estrada) { return ler_variante(v, destino); }

// ---- straight from JSON text -------------------------------------------------------------

namespace {

// A member that is not a string goes through tipo_invalido, which consumes a scalar so the error
// names what was found.
Erro ler_texto_em(LeitorTexto& l, std::string& destino) {
    auto c = l.espiar();
    if (!c) return l.erro("EOF while parsing a value");
    if (*c != '"') return l.tipo_invalido("a string");
    return l.ler_texto(destino);
}

// Accepts "buscar" or {"buscar": null} and nothing else. An unknown name is reported just after
// its closing quote, before the rest of the object is read.
template <class E>
Erro ler_variante_texto(LeitorTexto& l, E& destino) {
    auto c = l.espiar();
    if (!c) return l.erro("EOF while parsing a value");
    std::string nome;
    if (*c == '"') {
        if (auto e = l.ler_texto(nome)) return e;
        auto lido = identificar_variante<E>(nome);
        if (!lido) return l.erro(lido.error().texto);
        destino = *lido;
        return std::nullopt;
    }
    if (*c != '{') return l.erro_adiante("expected value");
    l.consumir();
    auto d = l.espiar();
    if (!d) return l.erro("EOF while parsing an object");
    if (*d != '"') return l.erro_adiante("expected value");
    if (auto e = l.ler_texto(nome)) return e;
    auto lido = identificar_variante<E>(nome);
    if (!lido) return l.erro(lido.error().texto);
    d = l.espiar();
    if (!d) return l.erro("EOF while parsing an object");
    if (*d != ':') return l.erro_adiante("expected `:`");
    l.consumir();
    d = l.espiar();
    if (!d) return l.erro("EOF while parsing a value");
    // Only null may be the member's value; anything else is described through tipo_invalido.
    if (*d != 'n') return l.tipo_invalido("unit");
    Json nulo;
    if (auto e = l.ler_escalar(nulo)) return e;
    d = l.espiar();
    if (!d) return l.erro("EOF while parsing an object");
    // Any byte other than '}' is refused, so {"buscar":null,"x":1} fails at the comma.
    if (*d != '}') return l.erro("expected value");
    l.consumir();
    destino = *lido;
    return std::nullopt;
}

Erro ler_texto_em(LeitorTexto& l, TipoAcao& destino) { return ler_variante_texto(l, destino); }

// A leading 'n' goes to ler_escalar, whose literal check accepts only null, which clears the
// option. Any other value must be a variant text or object.
Erro ler_texto_em(LeitorTexto& l, std::optional<Ordem>& destino) {
    auto c = l.espiar();
    if (c && *c == 'n') {
        Json nulo;
        if (auto e = l.ler_escalar(nulo)) return e;
        if (!nulo.is_null()) return l.erro("expected value");
        destino.reset();
        return std::nullopt;
    }
    Ordem ordem{};
    if (auto e = ler_variante_texto(l, ordem)) return e;
    destino = ordem;
    return std::nullopt;
}

// Mirrors ler_registro while pulling tokens straight from the reader. Unlike the parsed path, it
// refuses a known member given twice and checks the syntax of skipped members. Every error carries
// a line and column.
template <class R>
Lido<R> ler_registro_texto(LeitorTexto& l) {
    using D = Descricao<R>;
    static constexpr auto campos = D::campos();
    constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(campos)>>;
    R r{};
    Erro erro;
    auto c = l.espiar();
    if (!c) return std::unexpected(l.erro("EOF while parsing a value"));
    if (*c == '{') {
        l.consumir();
        std::array<bool, N> visto{};
        bool primeiro = true;
        for (;;) {
            auto d = l.espiar();
            if (!d) return std::unexpected(l.erro("EOF while parsing an object"));
            if (*d == '}') {
                l.consumir();
                break;
            }
            if (!primeiro) {
                if (*d != ',') return std::unexpected(l.erro_adiante("expected `,` or `}`"));
                l.consumir();
                d = l.espiar();
                if (!d) return std::unexpected(l.erro("EOF while parsing an object"));
                if (*d == '}') return std::unexpected(l.erro_adiante("trailing comma"));
            }
            primeiro = false;
            if (*d != '"') return std::unexpected(l.erro_adiante("key must be a string"));
            std::string nome;
            if (auto e = l.ler_texto(nome)) return std::unexpected(std::move(*e));
            // indice stays N when the key names no member, which selects the skip below.
            std::size_t indice = N;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (void)((nome == std::get<I>(campos).nome ? (indice = I, true) : false) || ...);
            }(std::make_index_sequence<N>{});
            // The repeat is caught right after its key, before ':' and the value are read, so the
            // position is just past the key's closing quote.
            if (indice < N && visto[indice]) return std::unexpected(l.erro(erro_campo_duplicado(nome).texto));
            d = l.espiar();
            if (!d) return std::unexpected(l.erro("EOF while parsing an object"));
            if (*d != ':') return std::unexpected(l.erro_adiante("expected `:`"));
            l.consumir();
            if (indice == N) {
                // Unknown members are skipped but still checked, so a malformed value anywhere in
                // the object fails the read.
                erro = l.pular_valor();
            } else {
                visto[indice] = true;
                [&]<std::size_t... I>(std::index_sequence<I...>) {
                    (void)((I == indice ? (erro = ler_texto_em(l, r.*(std::get<I>(campos).membro)), true) : false) || ...);
                }(std::make_index_sequence<N>{});
            }
            if (erro) return std::unexpected(std::move(*erro));
        }
        // As in the parsed path, only the first missing required member, in table order, is
        // reported.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((std::get<I>(campos).presenca == Presenca::obrigatorio && !visto[I]
                        ? (erro = l.erro(erro_campo_faltando(std::get<I>(campos).nome).texto), true)
                        : false) ||
                   ...);
        }(std::make_index_sequence<N>{});
        if (erro) return std::unexpected(std::move(*erro));
        return r;
    }
    if (*c == '[') {
        l.consumir();
        bool terminou = false;
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            // Handles member K of the positional form, and returning true stops the fold. Once ']'
            // has been seen, terminou stays true and later members are only checked for
            // precisa_no_array.
            auto um = [&]<std::size_t K>(std::integral_constant<std::size_t, K>) -> bool {
                if (!terminou) {
                    auto d = l.espiar();
                    if (!d) {
                        erro = l.erro("EOF while parsing a list");
                        return true;
                    }
                    if (*d == ']') {
                        l.consumir();
                        terminou = true;
                    } else {
                        // Each element after the first must follow a comma, and a comma just
                        // before ']' is refused.
                        if (K > 0) {
                            if (*d != ',') {
                                erro = l.erro_adiante("expected `,` or `]`");
                                return true;
                            }
                            l.consumir();
                            d = l.espiar();
                            if (!d) {
                                erro = l.erro("EOF while parsing a list");
                                return true;
                            }
                            if (*d == ']') {
                                erro = l.erro_adiante("trailing comma");
                                return true;
                            }
                        }
                        erro = ler_texto_em(l, r.*(std::get<K>(campos).membro));
                        return erro.has_value();
                    }
                }
                // Reached only once the array has ended before member K. Sessao from ["a"] fills
                // client_id, then meets ']' at K = 1 and fails, because refresh_token is required
                // in the array form.
                if (std::get<K>(campos).precisa_no_array) {
                    erro = l.erro(erro_tamanho_invalido(K, esperado_tamanho(D::nome, N)).texto);
                    return true;
                }
                return false;
            };
            (void)(um(std::integral_constant<std::size_t, I>{}) || ...);
        }(std::make_index_sequence<N>{});
        if (erro) return std::unexpected(std::move(*erro));
        // All N members were filled without meeting ']', so any extra element is refused. ", ]" is
        // a trailing comma; anything else after the comma is trailing characters.
        if (!terminou) {
            auto d = l.espiar();
            if (!d) return std::unexpected(l.erro("EOF while parsing a list"));
            if (*d == ',') {
                l.consumir();
                d = l.espiar();
                if (d && *d == ']') return std::unexpected(l.erro_adiante("trailing comma"));
                return std::unexpected(l.erro_adiante("trailing characters"));
            }
            if (*d != ']') return std::unexpected(l.erro_adiante("trailing characters"));
            l.consumir();
        }
        return r;
    }
    // Neither '{' nor '[': the value is reported as a type error expecting "struct" and the
    // record's name.
    return std::unexpected(l.tipo_invalido(esperado_struct(D::nome)));
}

// The text must be one record followed only by blanks. A valid object followed by "x" fails with
// trailing characters.
template <class R>
Lido<R> ler_de_texto(std::string_view texto) {
    LeitorTexto l(texto);
    auto r = ler_registro_texto<R>(l);
    if (!r) return r;
    if (auto e = l.fim()) return std::unexpected(std::move(*e));
    return r;
}

}  // namespace
}  // namespace leitura

using leitura::ler_lista;
using leitura::ler_registro;

// ---- shared members ----------------------------------------------------------------------

namespace {
// Reads any type with a ler_em overload into a fresh value-initialised T, and turns the error into
// an unexpected result.
template <class T>
Lido<T> ler_valor(const Json& v, Estrada estrada = Estrada::Valor) {
    T valor{};
    if (auto erro = leitura::ler_em(v, valor, estrada)) return std::unexpected(std::move(*erro));
    return valor;
}
}  // namespace

// These scalar readers use ler_valor's default, Estrada::Valor.
Lido<std::uint64_t> ler_valor_u64(const Json& valor) { return ler_valor<std::uint64_t>(valor); }
Lido<std::uint32_t> ler_valor_u32(const Json& valor) { return ler_valor<std::uint32_t>(valor); }
// null gives an empty optional; any other value must be a string.
Lido<std::optional<std::string>> ler_valor_texto_opcional(const Json& valor) {
    return ler_valor<std::optional<std::string>>(valor);
}
// In the shown readers, Estrada only changes the error text for an over-long array form. The
// scalar overloads ignore it, so these behave like their Valor counterparts.
Lido<std::uint64_t> ler_u64_conteudo(const Json& valor) { return ler_valor<std::uint64_t>(valor, Estrada::Buffer); }
Lido<std::optional<std::string>> ler_opcional_conteudo(const Json& valor) {
    return ler_valor<std::optional<std::string>>(valor, Estrada::Buffer);
}

Lido<PastaRef> ler_pasta_ref(const Json& valor) { return ler_registro<PastaRef>(valor, Estrada::Valor); }
Lido<PastaRef> ler_pasta_ref_conteudo(const Json& valor) { return ler_registro<PastaRef>(valor, Estrada::Buffer); }
// null gives an empty optional; anything else must read as a PastaRef.
Lido<std::optional<PastaRef>> ler_pasta_ref_opcional_conteudo(const Json& valor) {
    return ler_valor<std::optional<PastaRef>>(valor, Estrada::Buffer);
}

// Writes "id" and "nome", the names Descricao<PastaRef> requires, so ler_pasta_ref accepts the
// output.
void escrever_pasta_ref(const PastaRef& pasta, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_u64(o.membro("id"), pasta.id);
    escrever_texto_json(o.membro("nome"), pasta.nome);
    o.fechar();
}

Lido<Meta> ler_meta(const Json& valor) { return ler_registro<Meta>(valor, Estrada::Valor); }

// Each failure yields a value-initialised Meta instead of an error: a response that is not an
// object, one with no "meta" member, or a meta that does not read.
Meta ler_meta_resposta(const Json& resposta) {
    if (!resposta.is_object()) return {};
    auto it = resposta.find("meta");
    if (it == resposta.end()) return {};
    auto meta = ler_meta(*it);
    return meta ? *meta : Meta{};
}

void escrever_uso(const Uso& uso, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_u64(o.membro("usado"), uso.usado);
    escrever_u64(o.membro("cota"), uso.cota);
    o.fechar();
}

// Writes null when there is no folder; the readers turn that null back into an empty optional.
void escrever_campo_pasta(const std::optional<PastaRef>& pasta, EscritaObjeto& objeto) {
    std::string& s = objeto.membro("pasta");
    if (pasta) escrever_pasta_ref(*pasta, s);
    else s.append("null");
}

Json montar_valor_lista(const std::vector<std::string>& textos) {
    Json lista = Json::array();
    for (const auto& t : textos) lista.push_back(t);
    return lista;
}

Json montar_valor_texto(std::string_view texto) { return Json(std::string(texto)); }

// An empty optional becomes an explicit null member rather than a missing one.
void escrever_campo_texto_valor(Json& objeto, std::string_view nome, const std::optional<std::string>& texto) {
    if (texto) objeto[std::string(nome)] = *texto;
    else objeto[std::string(nome)] = nullptr;
}

// ---- bookmarks ---------------------------------------------------------------------------

Lido<Favorito> ler_favorito(const Json& valor) { return ler_registro<Favorito>(valor, Estrada::Valor); }
// A value that is not an array is a type error expecting "a sequence", and the first element that
// fails ends the read.
Lido<std::vector<Favorito>> ler_lista_favoritos(const Json& valor) { return ler_lista<Favorito>(valor, Estrada::Valor); }
Lido<Favorito> ler_favorito_conteudo(const Json& valor) { return ler_registro<Favorito>(valor, Estrada::Buffer); }

// The member names match Descricao<Favorito>, with pasta written as an object or null.
void escrever_favorito(const Favorito& f, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_u64(o.membro("id"), f.id);
    escrever_texto_json(o.membro("titulo"), f.titulo);
    escrever_texto_json(o.membro("url"), f.url);
    escrever_campo_pasta(f.pasta, o);
    escrever_texto_opcional(o.membro("criado_em"), f.criado_em);
    escrever_texto_opcional(o.membro("atualizado_em"), f.atualizado_em);
    o.fechar();
}

Lido<Pasta> ler_pasta(const Json& valor) { return ler_registro<Pasta>(valor, Estrada::Valor); }
Lido<std::vector<Pasta>> ler_lista_pastas(const Json& valor) { return ler_lista<Pasta>(valor, Estrada::Valor); }

void escrever_pasta(const Pasta& p, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_u64(o.membro("id"), p.id);
    escrever_texto_json(o.membro("nome"), p.nome);
    escrever_u64(o.membro("links"), p.links);
    o.fechar();
}

Lido<PastaExcluida> ler_pasta_excluida(const Json& valor) { return ler_registro<PastaExcluida>(valor, Estrada::Valor); }

// A field whose optional is empty is left out entirely, so only the fields that were set appear in
// the built object.
Json escrever_dados_favorito(const DadosFavorito& dados) {
    Json corpo = Json::object();
    if (dados.titulo) escrever_campo_texto_valor(corpo, "titulo", dados.titulo);
    if (dados.url) escrever_campo_texto_valor(corpo, "url", dados.url);
    if (dados.pasta) escrever_campo_texto_valor(corpo, "pasta", dados.pasta);
    return corpo;
}

// ---- notes -------------------------------------------------------------------------------

std::string_view tipo_padrao_arquivo() { return "application/pdf"; }

Lido<NotaResumo> ler_nota_resumo(const Json& valor) { return ler_registro<NotaResumo>(valor, Estrada::Valor); }
Lido<std::vector<NotaResumo>> ler_lista_notas_resumo(const Json& valor) {
    return ler_lista<NotaResumo>(valor, Estrada::Valor);
}
Lido<Nota> ler_nota(const Json& valor) { return ler_registro<Nota>(valor, Estrada::Valor); }
Lido<PastaNota> ler_pasta_nota(const Json& valor) { return ler_registro<PastaNota>(valor, Estrada::Valor); }
Lido<std::vector<PastaNota>> ler_lista_pastas_nota(const Json& valor) { return ler_lista<PastaNota>(valor, Estrada::Valor); }
Lido<PastaNotaExcluida> ler_pasta_nota_excluida(const Json& valor) {
    return ler_registro<PastaNotaExcluida>(valor, Estrada::Valor);
}
Lido<ArquivoNota> ler_arquivo_nota(const Json& valor) { return ler_registro<ArquivoNota>(valor, Estrada::Valor); }
Lido<std::vector<ArquivoNota>> ler_lista_arquivos_nota(const Json& valor) {
    return ler_lista<ArquivoNota>(valor, Estrada::Valor);
}
Lido<NotaResumo> ler_nota_resumo_conteudo(const Json& valor) { return ler_registro<NotaResumo>(valor, Estrada::Buffer); }
Lido<ArquivoNota> ler_arquivo_nota_conteudo(const Json& valor) { return ler_registro<ArquivoNota>(valor, Estrada::Buffer); }

// Member names and order follow Descricao<NotaResumo>.
void escrever_nota_resumo(const NotaResumo& n, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_u64(o.membro("id"), n.id);
    escrever_texto_json(o.membro("titulo"), n.titulo);
    escrever_texto_json(o.membro("trecho"), n.trecho);
    escrever_u64(o.membro("palavras"), n.palavras);
    escrever_texto_opcional(o.membro("atualizada_em"), n.atualizada_em);
    escrever_campo_pasta(n.pasta, o);
    o.fechar();
}

void escrever_pasta_nota(const PastaNota& p, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_u64(o.membro("id"), p.id);
    escrever_texto_json(o.membro("nome"), p.nome);
    escrever_u64(o.membro("notas"), p.notas);
    escrever_u64(o.membro("arquivos"), p.arquivos);
    o.fechar();
}

void escrever_arquivo_nota(const ArquivoNota& a, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_u64(o.membro("id"), a.id);
    escrever_texto_json(o.membro("nome"), a.nome);
    escrever_texto_json(o.membro("tipo"), a.tipo);
    escrever_u64(o.membro("tamanho"), a.tamanho);
    escrever_campo_pasta(a.pasta, o);
    escrever_texto_opcional(o.membro("criado_em"), a.criado_em);
    o.fechar();
}

// ---- account and sign-in -----------------------------------------------------------------

Lido<Eu> ler_eu(const Json& valor) { return ler_registro<Eu>(valor, Estrada::Valor); }
Lido<Acesso> ler_acesso(const Json& valor) { return ler_registro<Acesso>(valor, Estrada::Valor); }
Lido<Sessao> ler_sessao_texto(std::string_view texto) { return leitura::ler_de_texto<Sessao>(texto); }

// The reserve covers the 35 fixed bytes of {"client_id":"","refresh_token":""} plus some slack;
// escaped characters may still grow the string. The names match Descricao<Sessao>, so
// ler_sessao_texto reads the output back.
std::string escrever_sessao(const Sessao& sessao) {
    std::string s;
    s.reserve(40 + sessao.client_id.size() + sessao.refresh_token.size());
    EscritaObjeto o(s);
    escrever_texto_json(o.membro("client_id"), sessao.client_id);
    escrever_texto_json(o.membro("refresh_token"), sessao.refresh_token);
    o.fechar();
    return s;
}

// A permission equal to the scope, or a "*" entry, grants it. An empty permissoes list grants
// nothing.
bool permite_escopo(const Eu& eu, std::string_view escopo) {
    for (const auto& p : eu.permissoes)
        if (p == escopo || p == "*") return true;
    return false;
}

// ---- bundles -----------------------------------------------------------------------------

Lido<PacoteResumo> ler_pacote_resumo(const Json& valor) { return ler_registro<PacoteResumo>(valor, Estrada::Valor); }
Lido<std::vector<PacoteResumo>> ler_lista_pacotes_resumo(const Json& valor) {
    return ler_lista<PacoteResumo>(valor, Estrada::Valor);
}
Lido<Pacote> ler_pacote(const Json& valor) { return ler_registro<Pacote>(valor, Estrada::Valor); }
Lido<CargaPacote> ler_carga_pacote(const Json& valor) { return ler_registro<CargaPacote>(valor, Estrada::Valor); }

// Member names and order follow Descricao<PacoteResumo>.
void escrever_pacote_resumo(const PacoteResumo& p, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_texto_json(o.membro("identificador"), p.identificador);
    escrever_texto_opcional(o.membro("descricao"), p.descricao);
    escrever_u64(o.membro("links"), p.links);
    escrever_bool(o.membro("sistema"), p.sistema);
    escrever_bool(o.membro("com_pastas"), p.com_pastas);
    escrever_u64(o.membro("notas"), p.notas);
    escrever_u64(o.membro("arquivos"), p.arquivos);
    o.fechar();
}

void escrever_lista_pacotes_resumo(const std::vector<PacoteResumo>& pacotes, std::string& saida) {
    escrever_lista(saida, pacotes, escrever_pacote_resumo);
}

void escrever_favorito_pacote(const FavoritoPacote& f, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_texto_json(o.membro("titulo"), f.titulo);
    escrever_texto_json(o.membro("url"), f.url);
    escrever_texto_opcional(o.membro("pasta"), f.pasta);
    o.fechar();
}

// Member names and order follow Descricao<Pacote>, with favoritos written as a list of
// FavoritoPacote objects.
void escrever_pacote(const Pacote& p, std::string& saida) {
    EscritaObjeto o(saida);
    escrever_texto_json(o.membro("identificador"), p.identificador);
    escrever_texto_opcional(o.membro("descricao"), p.descricao);
    escrever_bool(o.membro("sistema"), p.sistema);
    escrever_bool(o.membro("com_pastas"), p.com_pastas);
    escrever_u64(o.membro("notas"), p.notas);
    escrever_u64(o.membro("arquivos"), p.arquivos);
    escrever_u64(o.membro("links"), p.links);
    escrever_lista(o.membro("favoritos"), p.favoritos, escrever_favorito_pacote);
    o.fechar();
}

// With adicionados 3 and no_pacote 10, the text starts "Adicionados 3 de 10 links do pacote". The
// note in parentheses is added only when limite_atingido is set.
std::string descrever_carga_pacote(const CargaPacote& c) {
    std::string texto = "Adicionados " + std::to_string(c.adicionados) + " de " + std::to_string(c.no_pacote) +
                        " links do pacote " + nome_de_fora(c.pacote);
    if (c.limite_atingido) texto += " (parou no limite de 500 favoritos)";
    return texto;
}

// ---- action record -----------------------------------------------------------------------

std::string_view texto_tipo_acao(TipoAcao tipo) { return leitura::TEXTOS_TIPO_ACAO[static_cast<std::size_t>(tipo)]; }
// Inverse of identificar_ordem: the enum value is the index into TEXTOS_ORDEM.
std::string_view texto_ordem(Ordem ordem) { return leitura::TEXTOS_ORDEM[static_cast<std::size_t>(ordem)]; }

// Returns true for the twelve listed action types. Any other value, such as buscar, listar or
// nao_entendi, returns false.
bool tipo_acao_escreve(TipoAcao tipo) {
    switch (tipo) {
        case TipoAcao::adicionar: case TipoAcao::mover: case TipoAcao::renomear_favorito:
        case TipoAcao::criar_pasta: case TipoAcao::renomear_pasta: case TipoAcao::excluir:
        case TipoAcao::excluir_pasta: case TipoAcao::criar_nota: case TipoAcao::acrescentar_nota:
        case TipoAcao::editar_nota: case TipoAcao::renomear_nota: case TipoAcao::excluir_nota:
            return true;
        default:
            return false;
    }
}

Lido<TipoAcao> identificar_tipo_acao(std::string_view texto) { return leitura::identificar_variante<TipoAcao>(texto); }
Lido<Ordem> identificar_ordem(std::string_view texto) { return leitura::identificar_variante<Ordem>(texto); }
// Reads straight from text, so unlike ler_acao it refuses a repeated known member and anything
// after the record.
Lido<Acao> ler_acao_json(std::string_view texto) { return leitura::ler_de_texto<Acao>(texto); }
Lido<Acao> ler_acao(const Json& valor) { return ler_registro<Acao>(valor, Estrada::Valor); }

// ---- assistant reply ---------------------------------------------------------------------

namespace {
// Visitor over the Saida alternatives, all writing into the one object opened by escrever_saida.
// Each overload writes "tipo" first, naming the alternative, then that alternative's members.
struct EscritorSaida {
    EscritaObjeto& o;
    void tipo(std::string_view t) { escrever_texto_json(o.membro("tipo"), t); }
    void operator()(const saida::Favoritos& x) {
        tipo("favoritos");
        escrever_texto_json(o.membro("titulo"), x.titulo);
        escrever_lista(o.membro("itens"), x.itens, escrever_favorito);
    }
    void operator()(const saida::Pastas& x) {
        tipo("pastas");
        escrever_lista(o.membro("itens"), x.itens, escrever_pasta);
    }
    void operator()(const saida::Mensagem& x) {
        tipo("mensagem");
        escrever_texto_json(o.membro("texto"), x.texto);
    }
    void operator()(const saida::Confirmar& x) {
        tipo("confirmar");
        escrever_texto_json(o.membro("pergunta"), x.pergunta);
        escrever_bool(o.membro("perigo"), x.perigo);
        escrever_bool(o.membro("forte"), x.forte);
        escrever_bool(o.membro("aviso"), x.aviso);
        escrever_campo_sim(x.sim, o);
    }
    void operator()(const saida::Escolher& x) {
        tipo("escolher");
        escrever_texto_json(o.membro("pergunta"), x.pergunta);
        escrever_lista(o.membro("itens"), x.itens, escrever_favorito);
    }
    void operator()(const saida::Notas& x) {
        tipo("notas");
        escrever_texto_json(o.membro("titulo"), x.titulo);
        escrever_lista(o.membro("itens"), x.itens, escrever_nota_resumo);
    }
    void operator()(const saida::Nota& x) {
        tipo("nota");
        escrever_texto_json(o.membro("titulo"), x.titulo);
        escrever_texto_json(o.membro("conteudo"), x.conteudo);
        escrever_texto_opcional(o.membro("link"), x.link);
        escrever_campo_pasta(x.pasta, o);
    }
    void operator()(const saida::EscolherNota& x) {
        tipo("escolher_nota");
        escrever_texto_json(o.membro("pergunta"), x.pergunta);
        escrever_lista(o.membro("itens"), x.itens, escrever_nota_resumo);
    }
};
}  // namespace

// Opens the object, lets the visitor fill it for whichever alternative s holds, then closes it.
void escrever_saida(const Saida& s, std::string& texto) {
    EscritaObjeto o(texto);
    std::visit(EscritorSaida{o}, s);
    o.fechar();
}

void escrever_campo_sim(const std::optional<std::string>& sim, EscritaObjeto& objeto) {
    escrever_texto_opcional(objeto.membro("sim"), sim);
}

// The switch covers the four enumerators. The return after it only runs for a value outside them,
// which is then reported as "desligada".
std::string_view texto_status_ia(StatusIa status) {
    switch (status) {
        case StatusIa::desligada: return "desligada";
        case StatusIa::carregando: return "carregando";
        case StatusIa::pronta: return "pronta";
        case StatusIa::erro: return "erro";
    }
    return "desligada";
}

void escrever_status_ia(StatusIa status, std::string_view nome, EscritaObjeto& objeto) {
    escrever_texto_json(objeto.membro(nome), texto_status_ia(status));
}

}  // namespace korvane
