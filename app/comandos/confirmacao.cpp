// The pending write's two commands, shared by the assistant and the manual view: `confirmar`
// performs the write that waits (at most once, and only on the account it was asked of) and
// `cancelar` drops whatever step waits.
#include "korvane/app/comandos/confirmacao.hpp"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <korvane/assistente/assistente.hpp>
#include <korvane/registros/json.hpp>

#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/comandos/ia.hpp"

namespace korvane::app {

Resultado cmd_confirmar(Contexto& ctx, const Invocacao&, std::stop_token parada) {
    Estado& estado = ctx.estado;
    // Out of the slot before anything else: a second `confirmar` (a double press, a retry after
    // a failure) finds nothing, so a write is performed at most once. A waiting choice is gone too.
    std::optional<Pendente> pendente = tomar_pendente(estado, estado.geracao.load());
    auto* confirmar = pendente ? std::get_if<Pendente::Confirmar>(&pendente->passo) : nullptr;
    if (!confirmar) return std::unexpected(std::string(TEXTO_NADA_PARA_CONFIRMAR));

    auto conexao = estado.conexao.travar(parada);
    if (!conexao) return std::unexpected(std::string(TEXTO_FECHANDO));
    if (!**conexao) return std::unexpected(std::string(TEXTO_SEM_CONEXAO));
    // Another account was connected between taking the step and taking the lock: the write was
    // asked of the account before it and is never carried out on this one.
    if (pendente->geracao != estado.geracao.load()) return std::unexpected(std::string(TEXTO_NADA_PARA_CONFIRMAR));

    Conexao& c = ***conexao;
    const ContextoConexao contexto = contexto_assistente(c);
    auto feito = executar_acao_pendente(contexto, std::move(confirmar->acao));
    conexao->soltar();
    if (!feito) return std::unexpected(texto_erro_assistente(std::move(feito.error())));
    // The folders may have changed: the model's instructions are evaluated again in the
    // background, before the next request needs them.
    if (ctx.lancar_tarefa) ctx.lancar_tarefa([&ctx](std::stop_token p) { aquecer_ia(ctx, std::move(p)); });
    std::string texto;
    escrever_texto_json(texto, *feito);
    return texto;
}

Resultado cmd_cancelar(Contexto& ctx, const Invocacao&, std::stop_token) {
    limpar_pendente(ctx.estado);
    return std::string("null");
}

}  // namespace korvane::app
