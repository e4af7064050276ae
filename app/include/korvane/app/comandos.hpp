// The command bodies and the steps they share (connecting, the folder view's service call).
// The dispatch (camada/aplicacao.cpp) reads the command table; the page reaches these only
// through it.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <korvane/servico/api.hpp>
#include <korvane/registros/json.hpp>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

// ---- connecting -------------------------------------------------------------------------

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

// ---- command bodies ---------------------------------------------------------------------

// Quick commands (the calling thread; they never wait).
Resultado cmd_cancelar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_precisa_ia(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_definir_modo(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_abrir_chaves(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_cancelar_entrada(Contexto&, const Invocacao&, std::stop_token);

// Account.
Resultado cmd_conectar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_desconectar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_estado_app(Contexto&, const Invocacao&, std::stop_token);
// The browser sign-in (entrada.cpp).
Resultado cmd_entrar_site(Contexto&, const Invocacao&, std::stop_token);

// The pending step: performs the write that waits for confirmation.
Resultado cmd_confirmar(Contexto&, const Invocacao&, std::stop_token);

// Manual mode: checks one operation of the manual view and leaves its write waiting.
Resultado cmd_manual(Contexto&, const Invocacao&, std::stop_token);

// ---- the folder tree ---------------------------------------------------------------------

// One request of the folder view: records use, takes a copy of the connection's client (the
// lock is released before the request), sends through ClienteApi::requisicao_bruta and gives
// the answer's "data" (null when there is none) or the text to show.
std::expected<Json, std::string> chamar_api(Estado& estado, std::string_view metodo, std::string_view caminho,
                                            const ParesConsulta& consulta, const std::optional<Json>& corpo,
                                            std::stop_token parada);

Resultado cmd_arvore(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_criar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_renomear(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_mover(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pasta_excluir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_item_mover(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_item_excluir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_link_editar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacote_criar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_pacote_carregar(Contexto&, const Invocacao&, std::stop_token);
// Note files (arquivos_nota.cpp): upload of a file the user picked, download and opening.
Resultado cmd_enviar_pdf_nota(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_abrir_pdf_nota(Contexto&, const Invocacao&, std::stop_token);

// Typed requests, choices and given actions (assistente.cpp).
Resultado cmd_pedir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_escolher(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_executar(Contexto&, const Invocacao&, std::stop_token);

// Updates (atualizar.cpp): the check and the installation of a signed package.
Resultado cmd_atualizacao_verificar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_atualizacao_instalar(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
