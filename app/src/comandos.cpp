// The quick commands not yet in their family's file: clearing the pending step, the page's mode,
// the page of API keys, and the cancellation of a browser sign-in.
#include <string>
#include <utility>

#include "korvane/app/comandos.hpp"
#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

namespace {

const std::string NULO = "null";

}  // namespace

// ---- quick commands ---------------------------------------------------------------------

Resultado cmd_cancelar(Contexto& ctx, const Invocacao&, std::stop_token) {
    limpar_pendente(ctx.estado);
    return NULO;
}

}  // namespace korvane::app
