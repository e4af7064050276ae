// The application state: the wake-all notifier, the last-use instant, the AI status and its
// event, and the pending slot: its take and clear, and how an assistant step becomes a reply and
// what it leaves waiting. Each touches one cell under that cell's own lock.
#include "korvane/app/camada/estado.hpp"

#include <optional>
#include <utility>
#include <variant>

#include <korvane/assistente/assistente.hpp>
#include <korvane/assistente/pendente.hpp>

namespace korvane::app {

Notificador::Inscricao Notificador::inscrever() const {
    std::lock_guard trava(mutex_);
    return geracao_;
}

void Notificador::notificar_todos() {
    {
        std::lock_guard trava(mutex_);
        ++geracao_;
    }
    acordar_.notify_all();
}

bool Notificador::esperar(Inscricao inscricao, Relogio::time_point prazo, std::stop_token parada) const {
    std::unique_lock trava(mutex_);
    return acordar_.wait_until(trava, parada, prazo, [&] { return geracao_ != inscricao; });
}

Estado::Estado() : ultimo_uso(Relogio::now()) {}

Estado criar_estado() { return Estado(); }

void marcar_uso(Estado& estado) {
    const auto agora = Relogio::now();
    estado.ultimo_uso.guardar(agora);
}

std::string escrever_evento_ia(const EstadoIa& ia) {
    std::string texto;
    EscritaObjeto o(texto);
    escrever_status_ia(ia.status, "status", o);
    std::string& erro = o.membro("erro");
    if (ia.erro)
        escrever_texto_json(erro, *ia.erro);
    else
        erro += "null";
    o.fechar();
    return texto;
}

void definir_status_ia(Estado& estado, Eventos& eventos, StatusIa status, std::optional<std::string> erro) {
    EstadoIa novo{status, std::move(erro)};
    std::string payload = escrever_evento_ia(novo);
    estado.ia.guardar(std::move(novo));
    // The state holds the new status before the page hears of it.
    try {
        eventos.emitir("ia-status", std::move(payload));
    } catch (...) {
        // A failed emission is ignored.
    }
}

void limpar_pendente(Estado& estado) { (void)estado.pendente.tomar(); }

std::optional<Pendente> tomar_pendente(Estado& estado, std::uint64_t geracao) {
    std::optional<Pendente> passo = estado.pendente.tomar();
    if (passo && passo->geracao != geracao) return std::nullopt;
    return passo;
}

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

}  // namespace korvane::app
