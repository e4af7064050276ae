// The pending step: how an assistant step becomes a reply and what it leaves waiting, and
// `confirmar`, which performs the waiting write.
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <korvane/assistente/assistente.hpp>
#include <korvane/registros/json.hpp>

#include "korvane/app/comandos.hpp"
#include "korvane/app/comandos/ia.hpp"
#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

namespace {

// The reply of one step, and what it leaves in the slot.
struct Guardado {
    Saida saida;
    std::optional<Pendente> pendente;
};

struct DoPasso {
    std::uint64_t geracao;

    Guardado operator()(passo::Favoritos& p) const {
        return {saida::Favoritos{std::move(p.titulo), std::move(p.itens)}, std::nullopt};
    }
    Guardado operator()(passo::Pastas& p) const { return {saida::Pastas{std::move(p.itens)}, std::nullopt}; }
    Guardado operator()(passo::Mensagem& p) const { return {saida::Mensagem{std::move(p.texto)}, std::nullopt}; }
    Guardado operator()(passo::Notas& p) const {
        return {saida::Notas{std::move(p.titulo), std::move(p.itens)}, std::nullopt};
    }
    Guardado operator()(passo::Nota& p) const {
        return {saida::Nota{std::move(p.titulo), std::move(p.conteudo), std::move(p.link), std::move(p.pasta)},
                std::nullopt};
    }
    // The offered items go to the page and, in the same order, into the slot, so the index the
    // user picks addresses the item shown.
    Guardado operator()(passo::EscolherFavorito& p) const {
        saida::Escolher escolher{std::move(p.pergunta), p.itens};
        return {std::move(escolher), Pendente{Pendente::EscolherFavorito{std::move(p.acao), std::move(p.itens)}, geracao}};
    }
    Guardado operator()(passo::EscolherNota& p) const {
        saida::EscolherNota escolher{std::move(p.pergunta), p.itens};
        return {std::move(escolher), Pendente{Pendente::EscolherNota{std::move(p.acao), std::move(p.itens)}, geracao}};
    }
    Guardado operator()(passo::Confirmar& p) const {
        saida::Confirmar confirmar = confirmacao_acao_pendente(p.acao);
        return {std::move(confirmar), Pendente{Pendente::Confirmar{std::move(p.acao)}, geracao}};
    }
};

}  // namespace

Saida guardar_pendente(Estado& estado, Passo passo, std::uint64_t geracao) {
    Guardado guardado = std::visit(DoPasso{geracao}, passo);
    // One swap: whatever waited is replaced (or dropped, for a step that leaves nothing open)
    // with no moment in which another command could see the slot in between.
    estado.pendente.guardar(std::move(guardado.pendente));
    return std::move(guardado.saida);
}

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

}  // namespace korvane::app
