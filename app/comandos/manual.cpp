// The `manual` command: one operation of the manual view, checked by the executor while the
// connection is held; the write it proposes waits in the pending slot for `confirmar`.
#include "korvane/app/comandos/manual.hpp"

#include <optional>
#include <string>
#include <utility>

#include <korvane/manual/executor.hpp>
#include <korvane/texto/texto.hpp>

#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

Resultado cmd_manual(Contexto& ctx, const Invocacao& inv, std::stop_token parada) {
    // A record that does not read ends the command before anything else happens.
    auto op = Argumentos("manual", inv.argumentos).manual("op");
    if (!op) return std::unexpected(std::move(op.error()));
    Estado& estado = ctx.estado;
    marcar_uso(estado);
    const auto inicio = Relogio::now();

    // Only a link to add without an address looks at the clipboard, on the main thread and
    // before the connection is taken.
    std::optional<std::string> copiado;
    if (const auto* adicionar = std::get_if<manual::AdicionarLink>(&*op); adicionar && aparar_espacos(adicionar->url).empty())
        copiado = ler_area_transferencia(ctx, parada);

    auto conexao = estado.conexao.travar(parada);
    if (!conexao) return std::unexpected(std::string(TEXTO_FECHANDO));
    if (!**conexao) return std::unexpected(std::string(TEXTO_SEM_CONEXAO));
    const std::uint64_t geracao = estado.geracao.load();
    Conexao& c = ***conexao;
    // No model here: every form names its folder itself.
    const ContextoConexao contexto{c.cliente, c.pastas, c.permissoes, nullptr, &c.subpastas, c.pastas_vencidas.get()};
    auto passo = executar_manual(contexto, std::move(*op), std::move(copiado));
    conexao->soltar();
    if (!passo) return std::unexpected(texto_erro_assistente(std::move(passo.error())));

    Resposta resposta{guardar_pendente(estado, std::move(*passo), geracao)};
    resposta.ms = milissegundos_desde(inicio);
    return serializar_resposta(resposta);
}

}  // namespace korvane::app
