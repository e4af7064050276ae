// The pending write: `confirmar` performs the write that the assistant or the manual view left
// waiting (on a worker, holding the connection lock across it); `cancelar`, a quick command,
// drops whatever step waits.
#pragma once

#include <stop_token>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

Resultado cmd_confirmar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_cancelar(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
