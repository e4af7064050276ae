// The stored login: the entries "chave-api" (the API key as text) and "sessao-site" (the site
// session as compact JSON) of the credential store. Nothing else of the program keeps
// credentials, and nothing writes them anywhere else.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <korvane/registros/registros.hpp>

#include "korvane/app/portas.hpp"

namespace korvane::app {

inline constexpr std::string_view ENTRADA_CHAVE = "chave-api";
inline constexpr std::string_view ENTRADA_SESSAO = "sessao-site";

// Writes the entry. Errors: "cofre do sistema indisponível: " or "não consegui guardar o
// acesso no cofre do sistema: ", followed by the store's description.
std::expected<void, std::string> gravar_cofre(Cofre& cofre, std::string_view entrada, std::string_view valor);
// The stored text; none when missing, empty or unreadable (no error ever reaches the caller).
std::optional<std::string> ler_cofre(Cofre& cofre, std::string_view entrada);
// Deletes the entry; a missing entry is no error. The error is the store's own description of
// the failure, for callers that must not pretend the entry is gone.
std::expected<void, std::string> apagar_cofre(Cofre& cofre, std::string_view entrada);
// The stored site session; none when missing or not a session.
std::optional<Sessao> ler_sessao_site(Cofre& cofre);
// Writes the session, then deletes "chave-api" (its outcome ignored). On a failed write
// "chave-api" stays as it was.
std::expected<void, std::string> gravar_sessao_site(Cofre& cofre, const Sessao& sessao);

}  // namespace korvane::app
