// Manual mode: `manual` checks one operation of the manual view (on a worker, with the
// connection held) and leaves the write it proposes waiting for `confirmar`.
#pragma once

#include <stop_token>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

Resultado cmd_manual(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
