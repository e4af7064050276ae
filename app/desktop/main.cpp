// korvane-desktop: one instance per session (a second start hands its arguments over and ends
// with status 0), a hidden window with the page, the tray item and Ctrl+Alt+R. SIGTERM (as at
// log-out), SIGINT and SIGHUP quit the way the tray's "Sair" does, with status 0, from the
// first moment of the start (sinais.hpp); once the quit is under way only a second one ends the
// program at once.
#include <gtk/gtk.h>
#include <keybinder.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "atualizar_desktop.hpp"
#include "bandeja.hpp"
#include "instancia.hpp"
#include "janela.hpp"
#include "korvane/app/camada/aplicacao.hpp"
#include "korvane/app/comandos/atualizacao.hpp"
#include "korvane/app/cofre_secret.hpp"
#include "korvane/app/plataforma/laco_glib.hpp"
#include "korvane/app/plataforma/pagina_embutida.hpp"
#include "korvane/app/plataforma/posicionamento.hpp"
#include "portas_gtk.hpp"
#include "sinais.hpp"
#include "tela.hpp"
#include "tarefas_shell.hpp"

// Generated at build time by korvane-embutir.
extern const std::span<const korvane::app::plataforma::ArquivoEmbutido> korvane_pagina;
extern const std::span<const korvane::app::plataforma::ArquivoEmbutido> korvane_recursos;

namespace korvane::desktop {
namespace {

namespace pf = app::plataforma;

constexpr const char* ID_APLICACAO = "com.korvaneapp.desktop";
constexpr const char* ATALHO = "<Ctrl><Alt>R";
constexpr int STATUS_FALHA_INICIO = 101;
// The restart after an update could not start the new program.
constexpr int STATUS_FALHA_REINICIO = 103;
bool tem_alternar(int argc, char** argv) {
    for (int i = 0; i < argc; ++i)
        if (argv[i] && std::strcmp(argv[i], "--toggle") == 0) return true;
    return false;
}

std::string recurso(std::string_view caminho) {
    for (const auto& arquivo : korvane_recursos)
        if (arquivo.caminho == caminho)
            if (auto texto = pf::descomprimir(arquivo.dados, arquivo.tamanho)) return *texto;
    return {};
}

GdkPixbuf* carregar_icone() {
    const std::string png = recurso("/icone.png");
    if (png.empty()) return nullptr;
    GInputStream* fluxo = g_memory_input_stream_new_from_data(png.data(), gssize(png.size()), nullptr);
    GdkPixbuf* icone = gdk_pixbuf_new_from_stream(fluxo, nullptr, nullptr);
    g_object_unref(fluxo);
    return icone;
}

struct Programa {
    GtkApplication* gtk = nullptr;
    bool alternar = false;
    bool iniciado = false;
    int status = 0;
    GdkPixbuf* icone = nullptr;
    // Before everything that posts to it, so it outlives them all.
    pf::LacoGlib laco;
    TarefasShell tarefas;
    std::unique_ptr<JanelaPrincipal> janela;

    EventosGtk eventos{laco, [this](std::string evento, std::string payload) {
        if (janela) janela->emitir(evento, payload);
    }};
    JanelaGtk janela_porta{[this] { mostrar(); }, [this] { esconder(); }};
    AreaTransferenciaGtk area;
    AbridorGio abridor;
    app::CofreSecret cofre;
    CaminhosGlib caminhos;
    std::unique_ptr<app::Aplicacao> aplicacao;
    Bandeja bandeja;
    std::vector<std::string> argumentos;  // of this run, for the restart after an update
    InstaladorDesktop instalador{laco, {}, {}, {}};
    bool atalho_registrado = false;

    void mostrar() {
        if (saindo) return;
        if (janela) janela->mostrar();
        if (aplicacao) aplicacao->ao_mostrar_janela();
    }
    void esconder() {
        if (janela) janela->esconder();
    }
    void alternar_janela() {
        if (saindo) return;
        if (janela) janela->alternar();
    }
    void emitir(const char* evento) {
        if (janela) janela->emitir(evento, "null");
    }

    void comando(app::Invocacao invocacao, app::Responder responder) {
        app::Responder reserva = responder;
        if (!aplicacao || !aplicacao->despachar_comando(std::move(invocacao), std::move(responder)))
            reserva(std::unexpected(app::texto_comando_desconhecido()));
    }

    // When the quit is asked for, whatever asks (the tray's "Sair", a signal, the restart after
    // an update), what the user sees and what a new start needs go at once, before the loop ends
    // and the teardown waits for the workers: the window leaves the screen, the tray item turns
    // passive, the shortcut and the single-instance name are let go, and the display hears of it
    // before anything else runs. A start made from then on is the one running instance and gets
    // the shortcut; nothing shows or toggles this one's window any more.
    bool saindo = false;
    // Whether the single-instance name was let go: the error says why not.
    std::expected<void, std::string> nome_solto;
    void soltar() {
        if (saindo) return;
        saindo = true;
        // Nothing new reaches the service from here on: no restore, no page command, no
        // background task; the ones in flight are asked to stop.
        if (aplicacao) aplicacao->encerrar();
        esconder();
        if (atalho_registrado) keybinder_unbind(ATALHO, ao_atalho);
        atalho_registrado = false;
        if (GdkDisplay* tela = gdk_display_get_default()) gdk_display_flush(tela);
        bandeja.retirar();
        nome_solto = liberar_nome();
    }

    // GApplication lets the name go only once the loop has ended; until then a new start would
    // hand its arguments over to this ending instance. After the loop (and in a second start,
    // which hands its arguments over and ends) the application is no longer registered and
    // holds no name.
    std::expected<void, std::string> liberar_nome() {
        if (!gtk || !g_application_get_is_registered(G_APPLICATION(gtk))) return {};
        GDBusConnection* barramento = g_application_get_dbus_connection(G_APPLICATION(gtk));
        if (!barramento) return std::unexpected(std::string("sem conexão com o barramento da sessão"));
        GError* erro = nullptr;
        GVariant* r = g_dbus_connection_call_sync(barramento, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                  "org.freedesktop.DBus", "ReleaseName",
                                                  g_variant_new("(s)", ID_APLICACAO), G_VARIANT_TYPE("(u)"),
                                                  G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &erro);
        if (!r) {
            std::string motivo = erro ? erro->message : "falha desconhecida";
            if (erro) g_error_free(erro);
            return std::unexpected(std::move(motivo));
        }
        // 1: released. 2: the name had no owner; 3: another connection owns it.
        guint32 resposta = 0;
        g_variant_get(r, "(u)", &resposta);
        g_variant_unref(r);
        if (resposta != 1) return std::unexpected("o barramento respondeu " + std::to_string(resposta));
        return {};
    }

    // Ends the loop with status 0 (the restart after an update); says whether the name was let
    // go.
    std::expected<void, std::string> terminar() {
        soltar();
        status = 0;
        g_application_quit(G_APPLICATION(gtk));
        return nome_solto;
    }

    // Quitting: the above at once (the command layer's tasks are asked to stop there); then the
    // local model is stopped (none runs in this edition) and the loop ends with status 0. Then
    // main drops the work still on its way to the loop and joins the tasks: requests to the
    // service are given up, and an installation's download and a sign-in's listener remove their
    // temporary folders. What is not cut short: a token refresh whose request has begun to leave
    // (its answer carries the new session, which is stored: up to the refresh's 20 s limit,
    // counted from its start, and then the store's write), a credential being stored or removed,
    // and an update's installer once it has started. A second quit signal does not wait for them.
    void sair() {
        if (saindo) return;
        soltar();
        tarefas.lancar([this](std::stop_token parada) {
            if (aplicacao) {
                aplicacao->parar_ia(parada);
            }
            laco.no_thread_principal([this] {
                status = 0;
                g_application_quit(G_APPLICATION(gtk));
            });
        });
    }

    void menu(std::string_view item) {
        if (item == "abrir") {
            mostrar();
        } else if (item == "chave") {
            mostrar();
            emitir("trocar-chave");
        } else if (item == "atualizar") {
            mostrar();
            emitir("procurar-atualizacao");
        } else if (item == "sair") {
            sair();
        }
    }

    // A quit signal that the loop hears of (sinais.hpp; a second one never gets here: it ends
    // the process). One that comes once the quit is under way ("Sair", the restart after an
    // update) leaves it to finish.
    void ao_sinal() {
        if (saindo) return;
        if (iniciado) sair();
        else g_application_quit(G_APPLICATION(gtk));
    }

    static void ao_atalho(const char*, void* dados) { static_cast<Programa*>(dados)->alternar_janela(); }

    // The setup step: shortcut, tray, background tasks. Only the tray can fail.
    bool configurar() {
        const bool wayland = std::getenv("WAYLAND_DISPLAY") != nullptr;
        if (keybinder_supported()) {
            keybinder_init();
            atalho_registrado = keybinder_bind(ATALHO, ao_atalho, this);
        }
        aplicacao->estado().atalho_ok.guardar(pf::atalho_confiavel(atalho_registrado, wayland));

        GDBusConnection* barramento = g_application_get_dbus_connection(G_APPLICATION(gtk));
        auto criada = bandeja.criar(barramento, icone,
                                    {.alternar = [this] { alternar_janela(); },
                                     .menu = [this](std::string_view item) { menu(item); }});
        if (!criada) {
            std::fprintf(stderr, "a etapa de configuração do Korvane falhou: %s\n", criada.error().c_str());
            return false;
        }

        aplicacao->iniciar_vigia_ociosidade();

        // Updates: the settings of this build, the desktop's installer, the periodic check.
        instalador = InstaladorDesktop(
            laco, argumentos, [this] { return terminar(); },
            [this](const std::string& motivo) {
                std::fprintf(stderr, "erro ao reiniciar o Korvane depois da atualização: %s\n", motivo.c_str());
                status = STATUS_FALHA_REINICIO;
            });
        aplicacao->configurar_atualizacoes(app::configuracao_atualizacao(aplicacao->origem()), &instalador);
        aplicacao->iniciar_tarefa_atualizacoes();

        // Without a tray host the tray item cannot be seen: the window is shown after the
        // restore, as with --toggle, so the program is never out of reach. Panels often start
        // their tray a moment after the programs of the session, so a missing host is given
        // ESPERA_BANDEJA to appear before the restore starts.
        if (Bandeja::hospedeiro_presente(barramento)) {
            aplicacao->restaurar_sessao(alternar);
        } else {
            prazo_bandeja = g_get_monotonic_time() + ESPERA_BANDEJA_US;
            g_timeout_add(INTERVALO_BANDEJA_MS, procurar_bandeja, this);
        }
        return true;
    }

    static constexpr gint64 ESPERA_BANDEJA_US = 3 * G_USEC_PER_SEC;
    static constexpr guint INTERVALO_BANDEJA_MS = 200;
    gint64 prazo_bandeja = 0;

    // Looks for a tray host again; starts the restore once one is there or the wait is over.
    static gboolean procurar_bandeja(gpointer dados) {
        auto* programa = static_cast<Programa*>(dados);
        if (!programa->aplicacao || programa->saindo) return G_SOURCE_REMOVE;
        GDBusConnection* barramento = g_application_get_dbus_connection(G_APPLICATION(programa->gtk));
        const bool presente = Bandeja::hospedeiro_presente(barramento);
        if (!presente && g_get_monotonic_time() < programa->prazo_bandeja) return G_SOURCE_CONTINUE;
        programa->aplicacao->restaurar_sessao(programa->alternar || !presente);
        return G_SOURCE_REMOVE;
    }

    void iniciar() {
        icone = carregar_icone();
        janela = std::make_unique<JanelaPrincipal>(
            korvane_pagina, recurso("/ponte.js"), icone, tarefas, laco,
            JanelaPrincipal::Ganchos{
                .comando = [this](app::Invocacao i, app::Responder r) { comando(std::move(i), std::move(r)); },
                .abrir_externo = [this](const std::string& endereco) { (void)abridor.abrir_endereco(endereco); },
                .ao_mostrar = {},
            });
        app::Portas portas{eventos, janela_porta, area, abridor, cofre, caminhos, laco};
#ifdef KORVANE_ORIGEM_TESTE
        // The test build of the program talks to the local service double, fixed at build time.
        aplicacao = std::make_unique<app::Aplicacao>(portas, KORVANE_ORIGEM_TESTE);
#else
        aplicacao = std::make_unique<app::Aplicacao>(portas);
#endif
        if (!configurar()) {
            status = STATUS_FALHA_INICIO;
            g_application_quit(G_APPLICATION(gtk));
        }
    }

    static int ao_linha_de_comando(GApplication* aplicacao_gtk, GApplicationCommandLine* linha, gpointer dados) {
        auto* self = static_cast<Programa*>(dados);
        if (!g_application_command_line_get_is_remote(linha)) {
            if (!self->iniciado) {
                self->iniciado = true;
                g_application_hold(aplicacao_gtk);
                self->iniciar();
            }
            return 0;
        }
        // A second start: its arguments say whether to toggle or to show; its folder is not used.
        // This instance is quitting and has let its name go: the start is refused, so that it
        // tries again and becomes the running instance itself.
        if (self->saindo) return STATUS_SAINDO;
        gint argc = 0;
        gchar** argv = g_application_command_line_get_arguments(linha, &argc);
        const bool alternar = tem_alternar(argc, argv);
        g_strfreev(argv);
        if (alternar)
            self->alternar_janela();
        else
            self->mostrar();
        return 0;
    }
};

}  // namespace
}  // namespace korvane::desktop

int main(int argc, char** argv) {
    using namespace korvane::desktop;
    // The program name is the window's class: the Hyprland rules find the window by it.
    g_set_prgname("korvane-desktop");
    auto programa = std::make_unique<Programa>();
    programa->alternar = tem_alternar(argc, argv);
    for (int i = 1; i < argc; ++i) programa->argumentos.emplace_back(argv[i]);

    // A display that never answers is a start-up failure too (with its own text).
    if (!abrir_tela("erro ao iniciar o Korvane", STATUS_FALHA_INICIO)) {
        std::fprintf(stderr, "erro ao iniciar o Korvane: não consegui abrir a tela\n");
        return STATUS_FALHA_INICIO;
    }
    // The running instance, or a start that hands its arguments over to it and ends.
    auto partida = registrar_ou_entregar(argv, [&programa] {
        GtkApplication* gtk = gtk_application_new(ID_APLICACAO, G_APPLICATION_HANDLES_COMMAND_LINE);
        g_signal_connect(gtk, "command-line", G_CALLBACK(Programa::ao_linha_de_comando), programa.get());
        return gtk;
    });
    if (!partida) {
        std::fprintf(stderr, "%s\n", partida.error().c_str());
        return STATUS_FALHA_INICIO;
    }
    if (!partida->gtk) return 0;
    programa->gtk = partida->gtk;
    sinais::acompanhar_no_laco([p = programa.get()] { p->ao_sinal(); });
    const int status_run = g_application_run(G_APPLICATION(programa->gtk), argc, argv);
    const int status = programa->iniciado ? programa->status : status_run;

    // Orderly end (a quit signal from here on leaves it to finish; a second one does not wait).
    // Whatever ended the loop, the window and what a new start needs are gone first. Work still
    // on its way to the loop is dropped (a worker waiting for it goes on at once); the shell's
    // tasks are stopped and joined (the quit task uses the command layer), then the command
    // layer's, then the window goes.
    programa->soltar();
    programa->laco.encerrar();
    programa->tarefas.parar();
    programa->aplicacao.reset();
    programa->janela.reset();
    if (programa->icone) g_object_unref(programa->icone);
    g_object_unref(programa->gtk);
    return status;
}
