// Small request builders shared by the service client's operation files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "korvane/servico/api.hpp"

namespace korvane::api_interno {

// Page size the service serves at most.
inline constexpr std::uint32_t PAGINA_CHEIA = 100;

inline std::string numero(std::uint64_t valor) { return std::to_string(valor); }

inline Requisicao pedido(Metodo metodo, std::string rota) {
    return Requisicao{metodo, std::move(rota), {}, corpo::Nenhum{}};
}

inline Requisicao pedido_json(Metodo metodo, std::string rota, Json corpo) {
    return Requisicao{metodo, std::move(rota), {}, std::move(corpo)};
}

// {"nome": nome}, the body of creating or renaming a folder.
inline Json corpo_nome(std::string_view nome) {
    Json corpo = Json::object();
    corpo["nome"] = std::string(nome);
    return corpo;
}

// A non-empty run of ASCII letters, digits, "-" and "_": a bundle name, either side of a bundle
// identifier, one segment of a folder-view path.
bool parte_simples(std::string_view parte);

}  // namespace korvane::api_interno
