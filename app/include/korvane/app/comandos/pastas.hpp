// The folder tree: the folder view's commands (the tree, folders created, renamed, moved and
// deleted, items moved and deleted, a link edited, bundles created and loaded) and the one
// service call they all go through. All run on workers; the service alone decides what may
// change, and its answer goes back to the page as it came.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <korvane/registros/json.hpp>
#include <korvane/servico/api.hpp>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

// What a request of the folder view means for the connection's kept folder list.
enum class EfeitoPastas : std::uint8_t {
    nenhum,
    // Whatever its outcome, the account's folders may differ from the kept list afterwards: a
    // tree read shows them as they are now (changed on the site or another device, perhaps), and
    // a folder write may have been applied although its answer was lost. The list is marked out
    // of date once the request is over, without waiting for the connection lock.
    vencem,
};

// One request of the folder view: records use, takes a copy of the connection's client (the
// lock is released before the request), sends through ClienteApi::requisicao_bruta and gives
// the answer's "data" (null when there is none) or the text to show.
std::expected<Json, std::string> chamar_api(Estado& estado, std::string_view metodo, std::string_view caminho,
                                            const ParesConsulta& consulta, const std::optional<Json>& corpo,
                                            std::stop_token parada, EfeitoPastas efeito = EfeitoPastas::nenhum);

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
