// The folder tree: the folder view's commands (the tree, folders created, renamed, moved and
// deleted, items moved and deleted, a link edited, bundles created and loaded) and the one
// service call they all go through. All run on workers; the service alone decides what may
// change, and its answer goes back to the page as it came.
#pragma once

#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <korvane/registros/json.hpp>
#include <korvane/servico/api.hpp>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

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

}  // namespace korvane::app
