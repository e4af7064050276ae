// A write that waits for `confirmar`: the core's record of one write (21 kinds). The assistant
// and manual mode build it, only `confirmar` performs it.
#pragma once

#include <korvane/assistente/pendente.hpp>

namespace korvane::app {

using korvane::AcaoPendente;

}  // namespace korvane::app
