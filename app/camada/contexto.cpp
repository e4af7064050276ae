// The command context's construction, the taking of the connection lock with a connection
// behind it, the host of the service origin, the wait for work posted to the main loop, and the
// clipboard read that asks there and waits for the answer.
#include "korvane/app/camada/contexto.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/comandos/atualizacao.hpp"

namespace korvane::app {

Contexto::Contexto(Portas p, std::string o, IniciarMotorIa i)
    : portas(p), origem(std::move(o)), iniciar_motor(std::move(i)), atualizacao(configuracao_atualizacao(origem)) {}

std::expected<GuardaConexao, std::string> travar_conectada(Contexto& ctx, std::stop_token parada) {
    auto guarda = ctx.estado.conexao.travar(parada);
    if (!guarda) return std::unexpected(std::string(TEXTO_FECHANDO));
    if (!**guarda) return std::unexpected(std::string(TEXTO_SEM_CONEXAO));
    return std::move(*guarda);
}

ContextoConexao contexto_assistente(Conexao& conexao) {
    return ContextoConexao{conexao.cliente, conexao.pastas, conexao.permissoes,
                           conexao.cliente_ia ? &*conexao.cliente_ia : nullptr, &conexao.subpastas,
                           conexao.pastas_vencidas.get()};
}

std::string_view host_da_origem(std::string_view origem) {
    if (const auto p = origem.find("://"); p != std::string_view::npos) origem.remove_prefix(p + 3);
    origem = origem.substr(0, origem.find_first_of("/?#"));
    if (const auto arroba = origem.rfind('@'); arroba != std::string_view::npos) origem.remove_prefix(arroba + 1);
    if (origem.starts_with('[')) return origem.substr(0, origem.find(']') + 1);
    return origem.substr(0, origem.find(':'));
}

namespace {

// A worker's wait for a value that the main loop hands over. The worker keeps the Espera; what
// the main loop holds (the posted work, the clipboard's answer) keeps an Aviso, whose end
// without a value (the loop let the work go unrun, or dropped the answer) also ends the wait.
template <class T>
class Espera {
public:
    void entregar(T valor) {
        {
            std::lock_guard trava(mutex_);
            if (!valor_) valor_ = std::move(valor);
        }
        fim_.notify_all();
    }
    void largar() {
        {
            std::lock_guard trava(mutex_);
            largada_ = true;
        }
        fim_.notify_all();
    }
    // The value once it came; none when it was let go first, the stop came first or `limite`
    // (none: no limit) passed first.
    std::optional<T> esperar(std::stop_token parada, std::optional<std::chrono::milliseconds> limite) {
        std::unique_lock trava(mutex_);
        const auto pronto = [&] { return valor_.has_value() || largada_; };
        if (limite)
            fim_.wait_for(trava, parada, *limite, pronto);
        else
            fim_.wait(trava, parada, pronto);
        return std::move(valor_);
    }

private:
    std::mutex mutex_;
    std::condition_variable_any fim_;
    std::optional<T> valor_;
    bool largada_ = false;
};

template <class T>
struct Aviso {
    explicit Aviso(std::shared_ptr<Espera<T>> e) : espera(std::move(e)) {}
    Aviso(const Aviso&) = delete;
    Aviso& operator=(const Aviso&) = delete;
    ~Aviso() { espera->largar(); }
    std::shared_ptr<Espera<T>> espera;
};

}  // namespace

bool esperar_no_thread_principal(LacoPrincipal& laco, std::function<void()> trabalho, std::stop_token parada,
                                 std::optional<std::chrono::milliseconds> limite) {
    if (parada.stop_requested()) return false;
    auto espera = std::make_shared<Espera<bool>>();
    laco.no_thread_principal([trabalho = std::move(trabalho), aviso = std::make_shared<Aviso<bool>>(espera)] {
        try {
            trabalho();
        } catch (...) {
            // The work's failure is its own; it has run.
        }
        aviso->espera->entregar(true);
    });
    return espera->esperar(std::move(parada), limite).has_value();
}

std::optional<std::string> ler_area_transferencia(Contexto& ctx, std::stop_token parada) {
    // Longest wait for the clipboard's answer.
    constexpr std::chrono::seconds ESPERA{5};
    if (parada.stop_requested()) return std::nullopt;
    using Texto = std::optional<std::string>;
    auto espera = std::make_shared<Espera<Texto>>();
    // The request is made on the main loop, and the answer comes there too, whenever the
    // clipboard's owner gives it: after this wait has given up, it only meets the Espera.
    AreaTransferencia& area = ctx.portas.area_transferencia;
    ctx.portas.laco.no_thread_principal([&area, aviso = std::make_shared<Aviso<Texto>>(espera)] {
        area.ler([aviso](Texto texto) { aviso->espera->entregar(std::move(texto)); });
    });
    auto texto = espera->esperar(std::move(parada), ESPERA);
    return texto ? std::move(*texto) : std::nullopt;
}

}  // namespace korvane::app
