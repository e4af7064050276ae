// The command layer as one object: it owns the application state and the worker threads, and
// answers the page's named commands. The GTK program, the command-line harness and the tests
// all drive it the same way:
//
//     korvane::app::Aplicacao app(portas);                 // or (portas, origem) in tests
//     app.restaurar_sessao(alternar);                      // once, at start
//     app.despachar_comando({"estado_app"}, [](auto r) { ... });
//     app.aguardar_tarefas();                              // harness and tests only
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include <korvane/modelo/motor.hpp>
#include <korvane/registros/json.hpp>
#include <korvane/registros/registros.hpp>

#include "korvane/app/camada/estado.hpp"
#include <korvane/atualizacao/atualizador.hpp>
#include "korvane/app/portas.hpp"

namespace korvane::app {

// One call of the page.
struct Invocacao {
    std::string comando;
    // The named arguments; members that no argument names are ignored. Anything but an
    // object counts as an object without members.
    Json argumentos = Json::object();
    // Only `enviar_pdf_nota`: the raw file bytes (none when the call came with named arguments
    // instead) and the request headers (names in lower case).
    std::optional<std::string> corpo{};
    std::map<std::string, std::string> cabecalhos{};
};

// Success: the result as compact JSON text ("null" for a command without a result).
// Failure: the error text that the page shows unchanged.
using Resultado = std::expected<std::string, std::string>;
using Responder = std::function<void(Resultado)>;

// The service's API-key prefix: every key begins with these four bytes.
inline constexpr std::string_view PREFIXO_CHAVE = "kvn_";

// The service origin this program was built for (the build setting KORVANE_SERVICO).
std::string_view origem_servico();

// Whether `nome` is one of the 37 command names (byte for byte, case-sensitive).
bool comando_conhecido(std::string_view nome);
// Whether the command runs in place on the calling thread (the eight quick ones).
bool comando_sincrono(std::string_view nome);
// What the shell answers for a name that despachar_comando did not take: a fixed text, since
// the name came from outside.
std::string texto_comando_desconhecido();

class Aplicacao {
public:
    // `portas` must outlive the Aplicacao and whatever it posted to the main loop.
    explicit Aplicacao(Portas portas);
    Aplicacao(Portas portas, std::string origem);
    // With an engine start of its own: a test's stand-in for the local model. The program
    // itself never has one in this edition.
    Aplicacao(Portas portas, std::string origem, IniciarMotorIa iniciar_motor);
    // Stops: tasks still waiting for the connection give up with a closing text, tasks inside a
    // service call finish it (bounded by the client's time limit); every call is answered
    // before the destructor returns.
    ~Aplicacao();
    Aplicacao(const Aplicacao&) = delete;
    Aplicacao& operator=(const Aplicacao&) = delete;

    // The quit request: from now on no command and no background task starts (a command is
    // answered TEXTO_FECHANDO at once), and the tasks in flight are asked to stop. Returns at
    // once; the destructor waits for them.
    void encerrar();

    // Known name: true, and `responder` is called exactly once, on this thread before the
    // return for the quick commands, later from a worker for the others. Unknown name: false,
    // `responder` is dropped uncalled and the caller answers texto_comando_desconhecido.
    bool despachar_comando(Invocacao invocacao, Responder responder);

    // The start-up restore of the stored login, as a background task; returns at once. Emits
    // "estado-mudou" (payload null) when done, then shows the window when nothing was restored
    // or `alternar` is true.
    void restaurar_sessao(bool alternar);

    // The local AI engine's background work. The idle watchdog, started once at set-up; the task
    // of a window show, started at every show; and the stop before the program ends, which
    // blocks until the engine (if one runs) has ended: call it from a shell worker.
    void iniciar_vigia_ociosidade();
    void ao_mostrar_janela();
    void parar_ia(std::stop_token parada);
    // Shortens the browser sign-in's limits (tests): the wait for the browser's return and the
    // time a connection to the loopback listener has to send its request head. Call it before
    // the first command.
    void definir_limites_entrada(std::chrono::milliseconds espera, std::chrono::milliseconds cabeca);
    // Updates: replaces the updater settings and sets the desktop's installer (none: an
    // installation stops before it installs). Call before any command runs.
    void configurar_atualizacoes(atualizacao::Configuracao config, Instalador* instalador);
    // The periodic update check as a background task (20 s, then 6 h after each check).
    void iniciar_tarefa_atualizacoes(std::chrono::milliseconds primeira = std::chrono::seconds(20),
                                     std::chrono::milliseconds periodo = std::chrono::hours(6));
    // Starts the engine as a background task, as a request that needs it would; the outcome is
    // only seen in the AI status. Without an engine start nothing happens.
    void iniciar_ia();

    // Blocks until no command task and no background task is in flight. Not for the main
    // thread of the GTK program.
    void aguardar_tarefas();

    Estado& estado();
    const std::string& origem() const;

    // Replaces the AI status and emits "ia-status".
    void definir_status_ia(StatusIa status, std::optional<std::string> erro);

    struct Interno;

private:
    std::unique_ptr<Interno> interno_;
};

}  // namespace korvane::app
