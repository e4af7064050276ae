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

// Updates (atualizar.cpp): the check and the installation of a signed package.
Resultado cmd_atualizacao_verificar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_atualizacao_instalar(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
