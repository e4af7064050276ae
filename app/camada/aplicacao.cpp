// The command dispatch and the Aplicacao object: the table of the 37 commands, the quick ones run
// in place, every other one as a task on its own worker, each call answered exactly once; and
// the background tasks (restore, watchdog, updates, engine start) that the object starts.
#include "korvane/app/camada/aplicacao.hpp"

#include <array>
#include <atomic>
#include <exception>
#include <memory>
#include <utility>

#include "korvane/app/camada/contexto.hpp"
#include "korvane/app/camada/respostas.hpp"
#include "korvane/app/camada/tarefas.hpp"
#include "korvane/app/comandos/arquivos_nota.hpp"
#include "korvane/app/comandos/assistente.hpp"
#include "korvane/app/comandos/atualizacao.hpp"
#include "korvane/app/comandos/conexao.hpp"
#include "korvane/app/comandos/confirmacao.hpp"
#include "korvane/app/comandos/entrada.hpp"
#include "korvane/app/comandos/ia.hpp"
#include "korvane/app/comandos/janela.hpp"
#include "korvane/app/comandos/listagens.hpp"
#include "korvane/app/comandos/manual.hpp"
#include "korvane/app/comandos/pastas.hpp"

namespace korvane::app {

namespace {

// One row of the dispatch table: the name the page sends, whether the body runs on the calling
// thread (`sincrono` true) or as a task in `tarefas`, and the body itself, which takes the
// context, the invocation and a stop token.
struct Comando {
    std::string_view nome;
    bool sincrono;
    Corpo corpo;
};

// The 37 commands by name length (5 to 21 bytes; 17 to 19 have none).
constexpr auto COMANDOS = std::to_array<Comando>({
    {"abrir", true, cmd_abrir},
    {"pedir", false, cmd_pedir},
    {"manual", false, cmd_manual},
    {"pacote", false, cmd_pacote},
    {"copiar", true, cmd_copiar},
    {"arvore", false, cmd_arvore},
    {"pacotes", false, cmd_pacotes},
    {"conectar", false, cmd_conectar},
    {"executar", false, cmd_executar},
    {"escolher", false, cmd_escolher},
    {"cancelar", true, cmd_cancelar},
    {"esconder", true, cmd_esconder},
    {"confirmar", false, cmd_confirmar},
    {"estado_app", false, cmd_estado_app},
    {"precisa_ia", true, cmd_precisa_ia},
    {"abrir_nota", false, cmd_abrir_nota},
    {"item_mover", false, cmd_item_mover},
    {"desconectar", false, cmd_desconectar},
    {"entrar_site", false, cmd_entrar_site},
    {"pasta_criar", false, cmd_pasta_criar},
    {"pasta_mover", false, cmd_pasta_mover},
    {"link_editar", false, cmd_link_editar},
    {"definir_modo", true, cmd_definir_modo},
    {"abrir_chaves", true, cmd_abrir_chaves},
    {"item_excluir", false, cmd_item_excluir},
    {"pacote_criar", false, cmd_pacote_criar},
    {"carregar_tudo", false, cmd_carregar_tudo},
    {"pasta_excluir", false, cmd_pasta_excluir},
    {"links_da_pasta", false, cmd_links_da_pasta},
    {"carregar_notas", false, cmd_carregar_notas},
    {"abrir_pdf_nota", false, cmd_abrir_pdf_nota},
    {"pasta_renomear", false, cmd_pasta_renomear},
    {"enviar_pdf_nota", false, cmd_enviar_pdf_nota},
    {"pacote_carregar", false, cmd_pacote_carregar},
    {"cancelar_entrada", true, cmd_cancelar_entrada},
    {"atualizacao_instalar", false, cmd_atualizacao_instalar},
    {"atualizacao_verificar", false, cmd_atualizacao_verificar},
});
// Adding or removing a row breaks the build here until the count is updated too, so the table and
// the stated count cannot drift apart.
static_assert(COMANDOS.size() == 37);

// The length check rejects a name like "x" (1 byte) before any scan. The loop compares sizes
// first, so only same-length names are compared byte by byte. All 37 names are distinct, so the
// first match is the only match.
const Comando* achar_comando(std::string_view nome) {
    if (nome.size() < 5 || nome.size() > 21) return nullptr;
    for (const Comando& c : COMANDOS)
        if (c.nome.size() == nome.size() && c.nome == nome) return &c;
    return nullptr;
}

// Calls the page's reply channel once; a call dropped unanswered (a task that could not run)
// is answered with a closing text rather than left open.
class RespostaUnica {
public:
    explicit RespostaUnica(Responder responder) : responder_(std::move(responder)) {}
    RespostaUnica(const RespostaUnica&) = delete;
    RespostaUnica& operator=(const RespostaUnica&) = delete;
    // If the last owner goes without a reply, the page receives TEXTO_FECHANDO instead of a call
    // left open. This happens, for example, when a launched task's lambda is destroyed unrun.
    // After a real reply, the exchange makes this call a no-op.
    ~RespostaUnica() { responder(std::unexpected(std::string(TEXTO_FECHANDO))); }

    void responder(Resultado resultado) {
        // The atomic exchange lets exactly one caller through across threads. Every later call,
        // including the destructor's, returns here.
        if (respondida_.exchange(true)) return;
        // Moving the channel out releases whatever it captured right after its single use.
        Responder responder = std::move(responder_);
        // An empty channel is still marked answered, so the destructor will not try again.
        if (!responder) return;
        try {
            responder(std::move(resultado));
        } catch (...) {
            // The channel's own failure ends with it.
        }
    }

private:
    Responder responder_;
    // Set by the first `responder` call; it never goes back to false.
    std::atomic<bool> respondida_{false};
};

// Every path yields a Resultado, because exceptions escaping the body become errors that name the
// command. For example, a std::exception whose what() is "x", thrown from `pasta_criar`, becomes
// "Erro inesperado em `pasta_criar`: x".
Resultado executar(const Comando& comando, Contexto& ctx, const Invocacao& invocacao, std::stop_token parada) {
    try {
        return comando.corpo(ctx, invocacao, std::move(parada));
    } catch (const std::exception& e) {
        return std::unexpected(std::string("Erro inesperado em `") + std::string(comando.nome) + "`: " + e.what());
    } catch (...) {
        return std::unexpected(std::string("Erro inesperado em `") + std::string(comando.nome) + "`.");
    }
}

}  // namespace

std::string_view origem_servico() { return KORVANE_SERVICO; }

bool comando_conhecido(std::string_view nome) { return achar_comando(nome) != nullptr; }

// Unknown names give false, the same as asynchronous commands, so check `comando_conhecido` first
// when the difference matters.
bool comando_sincrono(std::string_view nome) {
    const Comando* c = achar_comando(nome);
    return c && c->sincrono;
}

std::string texto_comando_desconhecido() { return "comando desconhecido"; }

struct Aplicacao::Interno {
    Interno(Portas portas, std::string origem, IniciarMotorIa iniciar)
        : ctx(portas, std::move(origem), std::move(iniciar)) {
        // Tasks that command bodies start themselves go into the same `tarefas` pool as the
        // commands. They are therefore refused, stopped and awaited together with them. A refused
        // launch is dropped silently.
        ctx.lancar_tarefa = [this](std::function<void(std::stop_token)> trabalho) {
            (void)tarefas.lancar(std::move(trabalho));
        };
    }
    Contexto ctx;
    Tarefas tarefas;  // after ctx: stopped and joined before the state goes
    // The idle watchdog, which never ends by itself: apart from `tarefas`, so that waiting for
    // the commands does not wait for it.
    Tarefas vigia;
    // Set only by `encerrar`. Once true, every dispatch answers TEXTO_FECHANDO without running
    // anything.
    std::atomic<bool> encerrando{false};
};

Aplicacao::Aplicacao(Portas portas) : Aplicacao(portas, std::string(origem_servico())) {}

Aplicacao::Aplicacao(Portas portas, std::string origem) : Aplicacao(portas, std::move(origem), {}) {}

Aplicacao::Aplicacao(Portas portas, std::string origem, IniciarMotorIa iniciar_motor)
    : interno_(std::make_unique<Interno>(portas, std::move(origem), std::move(iniciar_motor))) {}

// The watchdog pool is stopped and joined first, then the command pool. No worker can still be
// using `ctx` by the time Interno is destroyed, which is why the lambdas may capture it by
// reference.
Aplicacao::~Aplicacao() {
    interno_->vigia.parar();
    interno_->tarefas.parar();
}

// This stops running tasks and refuses new ones but joins nothing; joining is left to the
// destructor. A task stopped here still answers through its own RespostaUnica.
void Aplicacao::encerrar() {
    interno_->encerrando.store(true);
    interno_->tarefas.recusar();
    interno_->vigia.recusar();
}

// Returns false only for an unknown name, leaving `responder` unused. For every known name it
// returns true, and the reply goes out exactly once: now, or later from the task.
bool Aplicacao::despachar_comando(Invocacao invocacao, Responder responder) {
    const Comando* comando = achar_comando(invocacao.comando);
    if (!comando) return false;
    // Shared, because the task lambda keeps its own copy. If that lambda is destroyed without
    // running, dropping the last copy answers TEXTO_FECHANDO.
    auto resposta = std::make_shared<RespostaUnica>(std::move(responder));
    if (interno_->encerrando.load()) {
        resposta->responder(std::unexpected(std::string(TEXTO_FECHANDO)));
        return true;
    }
    Contexto& ctx = interno_->ctx;
    if (comando->sincrono) {
        // A default stop token is passed, one that can never report a stop. A quick command run in
        // place therefore cannot be interrupted.
        resposta->responder(executar(*comando, ctx, invocacao, {}));
        return true;
    }
    const bool lancada = interno_->tarefas.lancar(
        [comando, &ctx, invocacao = std::move(invocacao), resposta](std::stop_token parada) {
            Resultado resultado = executar(*comando, ctx, invocacao, parada);
            // A task stopped because the program is closing gives up its requests to the
            // service: what failed then is the closing itself.
            if (!resultado && parada.stop_requested()) resultado = std::unexpected(std::string(TEXTO_FECHANDO));
            resposta->responder(std::move(resultado));
        });
    // `lancar` refuses after `encerrar` or `parar`, or when thread creation fails. In each case
    // the caller is answered at once.
    if (!lancada) resposta->responder(std::unexpected(std::string(TEXTO_FECHANDO)));
    return true;
}

// Runs in `tarefas`, so `aguardar_tarefas` waits for it and `encerrar` stops it. Whether it was
// launched is not reported.
void Aplicacao::restaurar_sessao(bool alternar) {
    Contexto& ctx = interno_->ctx;
    (void)interno_->tarefas.lancar(
        [&ctx, alternar](std::stop_token parada) { app::restaurar_sessao(ctx, alternar, std::move(parada)); });
}

void Aplicacao::iniciar_vigia_ociosidade() {
    Contexto& ctx = interno_->ctx;
    (void)interno_->vigia.lancar([&ctx](std::stop_token parada) { vigiar_ociosidade(ctx, std::move(parada)); });
}

// The stop token is ignored, so a stop request does not interrupt this task.
void Aplicacao::ao_mostrar_janela() {
    Contexto& ctx = interno_->ctx;
    (void)interno_->tarefas.lancar([&ctx](std::stop_token) { tarefa_ia_ao_abrir(ctx); });
}

// Runs on the caller's thread with the caller's stop token, not as a task.
void Aplicacao::parar_ia(std::stop_token parada) { app::parar_ia(interno_->ctx, std::move(parada)); }

void Aplicacao::definir_limites_entrada(std::chrono::milliseconds espera, std::chrono::milliseconds cabeca) {
    interno_->ctx.limites_entrada = {espera, cabeca};
}

void Aplicacao::configurar_atualizacoes(atualizacao::Configuracao config, Instalador* instalador) {
    // Replaces the configuration that the Contexto constructor derived from the origin.
    interno_->ctx.atualizacao = std::move(config);
    interno_->ctx.instalador = instalador;
}

// Goes into `vigia`, not `tarefas`, so `aguardar_tarefas` does not wait for this never-ending
// loop.
void Aplicacao::iniciar_tarefa_atualizacoes(std::chrono::milliseconds primeira, std::chrono::milliseconds periodo) {
    Contexto& ctx = interno_->ctx;
    (void)interno_->vigia.lancar([&ctx, primeira, periodo](std::stop_token parada) {
        tarefa_atualizacoes(ctx, std::move(parada), primeira, periodo);
    });
}

void Aplicacao::iniciar_ia() {
    Contexto& ctx = interno_->ctx;
    // Nothing starts when no engine starter was given; for example, the two shorter constructors
    // pass an empty one.
    if (!ctx.iniciar_motor) return;
    (void)interno_->tarefas.lancar([&ctx](std::stop_token parada) { (void)garantir_ia(ctx, std::move(parada)); });
}

// Only `tarefas` is counted: the watchdog and the update loop in `vigia` do not hold this wait.
void Aplicacao::aguardar_tarefas() { interno_->tarefas.aguardar(); }

Estado& Aplicacao::estado() { return interno_->ctx.estado; }

const std::string& Aplicacao::origem() const { return interno_->ctx.origem; }

void Aplicacao::definir_status_ia(StatusIa status, std::optional<std::string> erro) {
    app::definir_status_ia(interno_->ctx.estado, interno_->ctx.portas.eventos, status, std::move(erro));
}

}  // namespace korvane::app
