// The assistant's commands in AI mode: a typed request (`pedir`), the continuation of a choice
// the assistant offered (`escolher`) and an action the page built itself (`executar`, which
// refuses every kind that prepares a write). All run on workers; each answers the reply the page
// shows and leaves in the pending slot the write to confirm or the choice to make.
#pragma once

#include <stop_token>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

Resultado cmd_pedir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_escolher(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_executar(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
