// The command context's construction, the taking of the connection lock with a connection
// behind it, the host of the service origin, the wait for work posted to the main loop, and the
// clipboard read through it.
#include "korvane/app/camada/contexto.hpp"

#include <condition_variable>
#include <memory>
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

bool esperar_no_thread_principal(LacoPrincipal& laco, std::function<void()> trabalho, std::stop_token parada,
                                 std::optional<std::chrono::milliseconds> limite) {
    struct Sinal {
        std::mutex mutex;
        std::condition_variable_any fim;
        bool rodou = false;
        bool largado = false;
    };
    // Held only by the posted work: when the loop lets go of it, run or not, the waiter hears.
    struct Aviso {
        explicit Aviso(std::shared_ptr<Sinal> s) : sinal(std::move(s)) {}
        Aviso(const Aviso&) = delete;
        Aviso& operator=(const Aviso&) = delete;
        std::shared_ptr<Sinal> sinal;
        ~Aviso() {
            {
                std::lock_guard trava(sinal->mutex);
                sinal->largado = true;
            }
            sinal->fim.notify_all();
        }
    };
    auto sinal = std::make_shared<Sinal>();
    auto aviso = std::make_shared<Aviso>(sinal);
    laco.no_thread_principal([trabalho = std::move(trabalho), aviso]() mutable {
        try {
            trabalho();
        } catch (...) {
            // The work's failure is its own; it has run.
        }
        {
            std::lock_guard trava(aviso->sinal->mutex);
            aviso->sinal->rodou = true;
        }
        aviso->sinal->fim.notify_all();
    });
    aviso.reset();
    std::unique_lock trava(sinal->mutex);
    const auto pronto = [&] { return sinal->rodou || sinal->largado; };
    if (limite)
        sinal->fim.wait_for(trava, parada, *limite, pronto);
    else
        sinal->fim.wait(trava, parada, pronto);
    return sinal->rodou;
}

std::optional<std::string> ler_area_transferencia(Contexto& ctx, std::stop_token parada) {
    // Longest wait for the main loop to read it.
    constexpr std::chrono::seconds ESPERA{5};
    // Owned by the posted read, which may still run after the wait has given up.
    auto texto = std::make_shared<std::optional<std::string>>();
    AreaTransferencia& area = ctx.portas.area_transferencia;
    if (!esperar_no_thread_principal(ctx.portas.laco, [texto, &area] { *texto = area.ler(); }, std::move(parada),
                                     ESPERA))
        return std::nullopt;
    return std::move(*texto);
}

}  // namespace korvane::app
