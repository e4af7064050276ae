// The window's own commands: open an address in the default browser, copy a text to the
// clipboard, hide the window. Quick commands: the calling thread runs them and they never wait.
#pragma once

#include <stop_token>

#include "korvane/app/camada/contexto.hpp"

namespace korvane::app {

Resultado cmd_abrir(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_copiar(Contexto&, const Invocacao&, std::stop_token);
Resultado cmd_esconder(Contexto&, const Invocacao&, std::stop_token);

}  // namespace korvane::app
