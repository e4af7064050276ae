// The hand-over is GApplication's own call (org.gtk.Application.CommandLine, answered by the
// running instance's "command-line" handler), made here rather than by g_application_run: its
// failure must be told apart and the start tried again, and GApplication's own remote call
// prints the bus's raw error and cannot be made twice in one process.
#include "instancia.hpp"

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace korvane::desktop {

namespace {

// Starts tried before giving up (a few, a moment apart: the ending instance has let its name go
// by the time it refuses, so the next try normally takes it). A running instance that did not
// answer in time is not asked again: each try would wait the bus's whole time limit.
constexpr int TENTATIVAS_PARTIDA = 8;

// Why the running instance took no start: the bus's error without its remote prefix, and
// whether the call ran out of time.
struct Recusa {
    std::string motivo;
    bool sem_resposta = false;
};

Recusa recusa_de(GError* erro) {
    if (!erro) return {"falha desconhecida"};
    g_dbus_error_strip_remote_error(erro);
    Recusa recusa{erro->message, g_error_matches(erro, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) != FALSE};
    g_error_free(erro);
    return recusa;
}

// The running instance's answer (its status) or why none came.
std::expected<int, Recusa> entregar(GApplication* aplicacao, char** argv) {
    GDBusConnection* barramento = g_application_get_dbus_connection(aplicacao);
    const char* caminho = g_application_get_dbus_object_path(aplicacao);
    if (!barramento || !caminho) return std::unexpected(Recusa{"sem conexão com o barramento da sessão"});

    // What GApplication sends along: this start's folder and the toolkit's own data (the
    // startup notification that lets the running instance's window take the focus).
    GVariantBuilder dados;
    g_variant_builder_init(&dados, G_VARIANT_TYPE_VARDICT);
    gchar* pasta = g_get_current_dir();
    g_variant_builder_add(&dados, "{sv}", "cwd", g_variant_new_bytestring(pasta));
    g_free(pasta);
    G_APPLICATION_GET_CLASS(aplicacao)->add_platform_data(aplicacao, &dados);

    GError* erro = nullptr;
    GVariant* resposta = g_dbus_connection_call_sync(
        barramento, g_application_get_application_id(aplicacao), caminho, "org.gtk.Application", "CommandLine",
        g_variant_new("(o^aay@a{sv})", "/org/gtk/Application/CommandLine", argv, g_variant_builder_end(&dados)),
        G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &erro);
    if (!resposta) return std::unexpected(recusa_de(erro));
    gint32 status = 0;
    g_variant_get(resposta, "(i)", &status);
    g_variant_unref(resposta);
    return status;
}

}  // namespace

std::expected<Partida, std::string> registrar_ou_entregar(char** argv, const std::function<GtkApplication*()>& criar) {
    Recusa recusa;
    auto espera = std::chrono::milliseconds(25);
    for (int tentativa = 1; tentativa <= TENTATIVAS_PARTIDA && !recusa.sem_resposta; ++tentativa) {
        if (tentativa > 1) {
            std::this_thread::sleep_for(espera);
            espera = std::min(espera * 2, std::chrono::milliseconds(400));
        }
        GtkApplication* gtk = criar();
        GError* erro = nullptr;
        // A running instance that ends while this one registers makes the registration fail
        // (it asks the running one for its actions): that is tried again too.
        if (!g_application_register(G_APPLICATION(gtk), nullptr, &erro)) {
            recusa = recusa_de(erro);
            g_object_unref(gtk);
            continue;
        }
        if (!g_application_get_is_remote(G_APPLICATION(gtk))) {
            g_application_set_default(G_APPLICATION(gtk));
            return Partida{gtk};
        }
        // A registered application lets go of its side of the bus only in g_application_run
        // (finalised before that, it warns): one that found the running instance is kept to the
        // end of this short-lived process.
        const auto entregue = entregar(G_APPLICATION(gtk), argv);
        if (entregue && *entregue == 0) return Partida{};
        if (!entregue) recusa = entregue.error();
        else if (*entregue == STATUS_SAINDO) recusa = {"ela está saindo"};
        else recusa = {"ela respondeu " + std::to_string(*entregue)};
    }
    return std::unexpected(std::string("erro ao iniciar o Korvane: a instância que já estava aberta ") +
                           (recusa.sem_resposta ? "não respondeu (" : "não recebeu esta partida (") +
                           recusa.motivo + ")");
}

}  // namespace korvane::desktop
