// Account and connection: the activation that checks a credential and makes it the connection,
// the start-up restore of the stored login, and the commands `conectar`, `desconectar`,
// `estado_app` and `abrir_chaves`. The activation and the restore run on workers.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <korvane/servico/api.hpp>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

// Checks a fresh client on the service (GET /eu, then GET /pastas) and, when both succeed,
// makes it the connection: the pending step is emptied, then the connection and the account are
// installed, all while the connection lock is held. With `geracao_inicial`, the connection is
// installed only when no other change of account happened since that generation was read;
// otherwise the client is dropped and the error is TEXTO_SUBSTITUIDA. Success gives the
// generation of the new connection.
// `ao_instalar`, when given, is called with the new generation under the connection lock, just
// before the connection is in place.
std::expected<std::uint64_t, std::string> ativar_conexao(Contexto& ctx, ClienteApi cliente, std::stop_token parada,
                                                         std::optional<std::uint64_t> geracao_inicial = std::nullopt,
                                                         const std::function<void(std::uint64_t)>& ao_instalar = {});
inline constexpr std::string_view TEXTO_SUBSTITUIDA = "Outra conta foi conectada nesse meio tempo.";

// The start-up restore (runs on a worker).
void restaurar_sessao(Contexto& ctx, bool alternar, std::stop_token parada);

Resultado cmd_conectar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_desconectar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_estado_app(Contexto&, const Invocacao&, std::stop_token);
// Quick: opens the service's page of API keys in the default browser.
Resultado cmd_abrir_chaves(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
