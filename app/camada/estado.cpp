// The application state: the wake-all notifier, the last-use instant, the AI status and its
// event, and the pending slot's take and clear. Each touches one cell under that cell's own lock.
#include "korvane/app/camada/estado.hpp"

#include <utility>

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

}  // namespace korvane::app
