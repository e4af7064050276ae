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

// ---- command bodies ---------------------------------------------------------------------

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

// Updates (atualizar.cpp): the check and the installation of a signed package.
Resultado cmd_atualizacao_verificar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_atualizacao_instalar(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
