// Record reading machinery shared by the record readers: member tables, the object and array
// forms on parsed values, and the reader that goes straight from JSON text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "korvane/registros/registros.hpp"

namespace korvane::leitura {

// Only obrigatorio is checked by the readers shown, and such a member must appear in the object
// form. padrao and opcional members may be absent and then keep their value from a
// value-initialised record.
enum class Presenca : std::uint8_t { obrigatorio, padrao, opcional };

// Binds a JSON member name to a data member through a member pointer. precisa_no_array decides
// whether an array form may end before this member's position.
template <class R, class T>
struct Campo {
    std::string_view nome;
    T R::*membro;
    Presenca presenca;
    bool precisa_no_array;
};

// A required member always requires its element in the array form as well.
template <class R, class T>
constexpr Campo<R, T> obrigatorio(std::string_view nome, T R::*membro) {
    return {nome, membro, Presenca::obrigatorio, true};
}
// A default member; `no_array` says whether the array form may leave its element off.
template <class R, class T>
constexpr Campo<R, T> padrao(std::string_view nome, T R::*membro, bool precisa_no_array = false) {
    return {nome, membro, Presenca::padrao, precisa_no_array};
}
// As with padrao, the array form may leave the element off unless the third argument is true.
template <class R, class T>
constexpr Campo<R, T> opcional(std::string_view nome, T R::*membro, bool precisa_no_array = false) {
    return {nome, membro, Presenca::opcional, precisa_no_array};
}

// Specialised per record: `nome` ("Favorito") and `campos()`, a tuple of Campo in
// declaration order.
template <class R>
struct Descricao;

using Erro = std::optional<ErroLeitura>;

// ---- member values from a parsed JSON value ----------------------------------------------

Erro ler_em(const Json& v, std::uint64_t& destino, Estrada);
Erro ler_em(const Json& v, std::uint32_t& destino, Estrada);
Erro ler_em(const Json& v, std::string& destino, Estrada);
Erro ler_em(const Json& v, bool& destino, Estrada);
Erro ler_em(const Json& v, std::vector<std::string>& destino, Estrada);
Erro ler_em(const Json& v, TipoAcao& destino, Estrada);
Erro ler_em(const Json& v, Ordem& destino, Estrada);

// Declared ahead because the record overload of ler_em below calls it, and records can nest.
template <class R>
Lido<R> ler_registro(const Json& v, Estrada estrada);

// The constraint admits only types with a Descricao specialisation, so any such record can be a
// member of another.
template <class R>
    requires requires { Descricao<R>::nome; }
Erro ler_em(const Json& v, R& destino, Estrada estrada) {
    auto lido = ler_registro<R>(v, estrada);
    if (!lido) return std::move(lido.error());
    destino = std::move(*lido);
    return std::nullopt;
}

template <class T>
Erro ler_em(const Json& v, std::vector<T>& destino, Estrada estrada) {
    if (!v.is_array()) return erro_tipo_invalido(v, "a sequence");
    destino.clear();
    destino.reserve(v.size());
    for (const Json& elemento : v) {
        T item{};
        if (auto erro = ler_em(elemento, item, estrada)) return erro;
        destino.push_back(std::move(item));
    }
    return std::nullopt;
}

// null clears the optional. Any other value must read as T.
template <class T>
Erro ler_em(const Json& v, std::optional<T>& destino, Estrada estrada) {
    if (v.is_null()) {
        destino.reset();
        return std::nullopt;
    }
    T valor{};
    if (auto erro = ler_em(v, valor, estrada)) return erro;
    destino = std::move(valor);
    return std::nullopt;
}

std::string esperado_struct(std::string_view nome);
std::string esperado_tamanho(std::string_view nome, std::size_t membros);
std::string esperado_excesso(Estrada estrada, std::size_t membros);

// Reads the object form (members by name) or the array form (members by position in Descricao
// order). Any other kind of value is a type error naming the record.
template <class R>
Lido<R> ler_registro(const Json& v, Estrada estrada) {
    using D = Descricao<R>;
    static constexpr auto campos = D::campos();
    constexpr std::size_t N = std::tuple_size_v<std::remove_cvref_t<decltype(campos)>>;
    R r{};
    Erro erro;
    if (v.is_object()) {
        std::array<bool, N> visto{};
        // Each object member is matched against the table names by a short-circuiting fold. A name
        // that matches nothing is ignored, and the first member that fails to read ends the read.
        for (const auto& [nome, valor] : v.get_ref<const Json::object_t&>()) {
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                (void)((nome == std::get<I>(campos).nome
                            ? (visto[I] = true, erro = ler_em(valor, r.*(std::get<I>(campos).membro), estrada), true)
                            : false) ||
                       ...);
            }(std::make_index_sequence<N>{});
            if (erro) return std::unexpected(std::move(*erro));
        }
        // Reports only the first missing required member, in table order.
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((std::get<I>(campos).presenca == Presenca::obrigatorio && !visto[I]
                        ? (erro = erro_campo_faltando(std::get<I>(campos).nome), true)
                        : false) ||
                   ...);
        }(std::make_index_sequence<N>{});
        if (erro) return std::unexpected(std::move(*erro));
        return r;
    }
    if (v.is_array()) {
        const std::size_t tamanho = v.size();
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            (void)((I < tamanho
                        ? (erro = ler_em(v[I], r.*(std::get<I>(campos).membro), estrada), erro.has_value())
                        : (std::get<I>(campos).precisa_no_array
                               ? (erro = erro_tamanho_invalido(I, esperado_tamanho(D::nome, N)), true)
                               : false)) ||
                   ...);
        }(std::make_index_sequence<N>{});
        if (erro) return std::unexpected(std::move(*erro));
        // The length check comes after the elements are read, so a bad element is reported before
        // an over-long array.
        if (tamanho > N) return std::unexpected(erro_tamanho_invalido(tamanho, esperado_excesso(estrada, N)));
        return r;
    }
    return std::unexpected(erro_tipo_invalido(v, esperado_struct(D::nome)));
}

template <class T>
Lido<std::vector<T>> ler_lista(const Json& v, Estrada estrada) {
    std::vector<T> lista;
    if (auto erro = ler_em(v, lista, estrada)) return std::unexpected(std::move(*erro));
    return lista;
}

}  // namespace korvane::leitura
