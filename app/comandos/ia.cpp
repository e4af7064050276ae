// The local AI engine as the command layer runs it (start, warm-up, idle watchdog, the task of a
// window show, the stop) and the page's two quick commands about it, `precisa_ia` and
// `definir_modo`.
#include "korvane/app/comandos/ia.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <korvane/assistente/assistente.hpp>
#include <korvane/assistente/roteador.hpp>

#include "korvane/app/camada/respostas.hpp"

namespace korvane::app {

std::expected<ClienteIa, std::string> garantir_ia(Contexto& ctx, std::stop_token parada) {
    // This edition has no engine to start: it answers at once and changes nothing.
    if (!ctx.iniciar_motor) return std::unexpected(std::string(TEXTO_SEM_IA));

    Estado& estado = ctx.estado;
    std::optional<ClienteIa> cliente;
    {
        // Held across the whole start: a second caller waits here and then finds the engine.
        auto guarda = estado.motor_ia.travar(parada);
        if (!guarda) return std::unexpected(std::string(TEXTO_FECHANDO));
        if (**guarda) return (**guarda)->cliente;
        definir_status_ia(estado, ctx.portas.eventos, StatusIa::carregando, std::nullopt);
        std::expected<MotorIa, ErroIa> motor = std::unexpected(ErroIa{erro_ia::NaoIniciou{"falha interna"}});
        try {
            motor = ctx.iniciar_motor(parada);
        } catch (...) {
        }
        if (!motor) {
            std::string texto = mostrar_erro_ia(motor.error());
            definir_status_ia(estado, ctx.portas.eventos, StatusIa::erro, texto);
            return std::unexpected(std::move(texto));
        }
        cliente = motor->cliente;
        **guarda = std::move(*motor);
    }
    {
        auto guarda = estado.conexao.travar(parada);
        if (guarda && **guarda) (**guarda)->cliente_ia = *cliente;
    }
    aquecer_ia(ctx, parada);
    definir_status_ia(estado, ctx.portas.eventos, StatusIa::pronta, std::nullopt);
    return std::move(*cliente);
}

void aquecer_ia(Contexto& ctx, std::stop_token parada) {
    std::optional<ClienteIa> cliente;
    std::vector<std::string> pastas;
    {
        auto guarda = ctx.estado.conexao.travar(parada);
        if (!guarda || !**guarda) return;
        Conexao& conexao = ***guarda;
        if (!conexao.cliente_ia) return;
        cliente = conexao.cliente_ia;
        const ContextoConexao contexto = contexto_assistente(conexao);
        // A failed read leaves the names as they were kept: the warm-up answers nobody.
        (void)garantir_pastas(contexto);
        pastas = nomes_das_pastas(contexto);
    }
    // Without the lock: the same request as a typed one, so the server keeps the evaluated
    // instructions; what it answers is of no interest.
    (void)interpretar_pedido(*cliente, "oi", pastas);
}

bool verificar_ociosidade(Estado& estado, Eventos& eventos, Relogio::time_point agora, std::stop_token parada) {
    if (agora - estado.ultimo_uso.copiar() <= LIMITE_OCIOSO) return false;
    std::optional<MotorIa> motor;
    {
        auto guarda = estado.motor_ia.travar(parada);
        if (!guarda) return false;
        motor = std::exchange(**guarda, std::nullopt);
    }
    if (!motor) return false;
    {
        auto guarda = estado.conexao.travar(parada);
        if (guarda && **guarda) (**guarda)->cliente_ia.reset();
    }
    parar_motor_ia(std::move(*motor));
    definir_status_ia(estado, eventos, StatusIa::desligada, std::nullopt);
    return true;
}

void vigiar_ociosidade(Contexto& ctx, std::stop_token parada) {
    std::mutex mutex;
    std::condition_variable_any acordar;
    for (;;) {
        {
            std::unique_lock trava(mutex);
            if (acordar.wait_for(trava, parada, PERIODO_VIGIA, [] { return false; }) || parada.stop_requested())
                return;
        }
        try {
            (void)verificar_ociosidade(ctx.estado, ctx.portas.eventos, Relogio::now(), parada);
        } catch (...) {
            // The watchdog never stops for an error.
        }
    }
}

void tarefa_ia_ao_abrir(Contexto& ctx) {
    // The two values an edition with the model would weigh before starting it ahead of the
    // first request; here they are read and dropped.
    (void)ctx.estado.conta.copiar();
    (void)ctx.estado.modo_definido.copiar();
}

void parar_ia(Contexto& ctx, std::stop_token parada) {
    std::optional<MotorIa> motor;
    {
        auto guarda = ctx.estado.motor_ia.travar(parada);
        if (!guarda) return;
        motor = std::exchange(**guarda, std::nullopt);
    }
    if (motor) parar_motor_ia(std::move(*motor));
}

// ---- the quick commands ------------------------------------------------------------------

Resultado cmd_precisa_ia(Contexto&, const Invocacao& inv, std::stop_token) {
    auto texto = Argumentos("precisa_ia", inv.argumentos).texto("texto");
    if (!texto) return std::unexpected(std::move(texto.error()));
    return rotear_pedido(*texto) ? "false" : "true";
}

Resultado cmd_definir_modo(Contexto& ctx, const Invocacao& inv, std::stop_token) {
    auto manual = Argumentos("definir_modo", inv.argumentos).flag("manual");
    if (!manual) return std::unexpected(std::move(manual.error()));
    ctx.estado.modo_definido.guardar(true);  // whatever the mode: the page has announced one
    return std::string("null");
}

}  // namespace korvane::app
