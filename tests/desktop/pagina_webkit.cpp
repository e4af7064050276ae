// korvane-pagina-webkit: the program's own window (the same WebKitGTK view, settings, bridge and
// embedded page as korvane-desktop) and the real command layer against a given service, driven by
// JSON lines: the WebKitGTK half of the page measurements (tests/pagina/medir_manual.mjs).
//
//   korvane-pagina-webkit --servico ORIGEM --chave CHAVE
//
// The key is kept in an in-memory store and the session restored at start, as a signed-in start
// does. Standard input, one JSON object per line, each run to its end before the next:
//   {"js": CORPO}                      CORPO runs in the page as the body of an async function;
//                                      its resolved value comes back
//   {"teclas": TEXTO, "intervalo": MS} types TEXTO into the view, one key press and release per
//                                      character, MS milliseconds apart
//   {"mostrar": null}, {"esconder": null}
//   {"arvore": VALOR}                  from now on the command `arvore` answers VALOR at once,
//                                      without the command layer ({"arvore": null}: no longer)
// Standard output: {"pronto": null} once the page has loaded, then one {"ok": VALOR} or
// {"erro": TEXTO} per input line. The end of input ends the program. A display that takes the
// connection and never answers it ends the start after 10 s, as in korvane-desktop (which ends
// with its start-up failure status, 101), but with a status of its own, 102, so that the script
// that started it can tell that failure apart and start it again.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "janela.hpp"
#include "tela.hpp"
#include "korvane/app/camada/aplicacao.hpp"
#include "korvane/app/cofre_memoria.hpp"
#include "korvane/app/plataforma/laco_glib.hpp"
#include "korvane/app/plataforma/pagina_embutida.hpp"
#include "korvane/registros/json.hpp"
#include "portas_gtk.hpp"
#include "tarefas_shell.hpp"

extern const std::span<const korvane::app::plataforma::ArquivoEmbutido> korvane_pagina;
extern const std::span<const korvane::app::plataforma::ArquivoEmbutido> korvane_recursos;

namespace {

using korvane::Json;
namespace app = korvane::app;
namespace desk = korvane::desktop;
namespace pf = korvane::app::plataforma;

void escrever(const std::string& membro, const std::string& valor_json) {
    std::string linha = "{";
    korvane::escrever_texto_json(linha, membro);
    linha += ":" + valor_json + "}\n";
    std::fwrite(linha.data(), 1, linha.size(), stdout);
    std::fflush(stdout);
}

void escrever_erro(const std::string& texto) {
    std::string v;
    korvane::escrever_texto_json(v, texto);
    escrever("erro", v);
}

std::string recurso(std::string_view caminho) {
    for (const auto& arquivo : korvane_recursos)
        if (arquivo.caminho == caminho)
            if (auto texto = pf::descomprimir(arquivo.dados, arquivo.tamanho)) return *texto;
    return {};
}

struct Programa {
    pf::LacoGlib laco;
    desk::TarefasShell tarefas;
    std::unique_ptr<desk::JanelaPrincipal> janela;
    desk::EventosGtk eventos{laco, [this](std::string evento, std::string payload) {
        if (janela) janela->emitir(evento, payload);
    }};
    desk::JanelaGtk janela_porta{[this] {
                                     if (janela) janela->mostrar();
                                 },
                                 [this] {
                                     if (janela) janela->esconder();
                                 }};
    desk::AreaTransferenciaGtk area;
    desk::AbridorGio abridor;
    app::CofreMemoria cofre;
    desk::CaminhosGlib caminhos;
    std::unique_ptr<app::Aplicacao> aplicacao;

    std::optional<std::string> arvore_fixa;  // JSON text
    std::deque<Json> fila;
    bool ocupado = false;
    bool fim_da_entrada = false;
    bool pronto = false;
    std::string resto;

    WebKitWebView* vista() const {
        return WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(janela->janela())));
    }

    void proximo() {
        if (ocupado || !pronto) return;
        if (fila.empty()) {
            if (fim_da_entrada) gtk_main_quit();
            return;
        }
        Json linha = std::move(fila.front());
        fila.pop_front();
        ocupado = true;
        if (!linha.is_object()) {
            concluir_erro("linha inválida");
        } else if (linha.contains("js") && linha["js"].is_string()) {
            executar_js(linha["js"].get<std::string>());
        } else if (linha.contains("teclas") && linha["teclas"].is_string()) {
            const int intervalo = linha.contains("intervalo") && linha["intervalo"].is_number_integer()
                                      ? linha["intervalo"].get<int>() : 40;
            digitar(linha["teclas"].get<std::string>(), intervalo);
        } else if (linha.contains("arvore")) {
            if (linha["arvore"].is_null())
                arvore_fixa.reset();
            else
                arvore_fixa = linha["arvore"].dump();
            concluir("null");
        } else if (linha.contains("mostrar")) {
            janela->mostrar();
            concluir("null");
        } else if (linha.contains("esconder")) {
            janela->esconder();
            concluir("null");
        } else {
            concluir_erro("linha inválida");
        }
    }

    void concluir(const std::string& valor_json) {
        escrever("ok", valor_json);
        ocupado = false;
        proximo();
    }
    void concluir_erro(const std::string& texto) {
        escrever_erro(texto);
        ocupado = false;
        proximo();
    }

    void executar_js(const std::string& corpo) {
        webkit_web_view_call_async_javascript_function(
            vista(), corpo.c_str(), gssize(corpo.size()), nullptr, nullptr, nullptr, nullptr,
            [](GObject* origem, GAsyncResult* resultado, gpointer dados) {
                auto* self = static_cast<Programa*>(dados);
                GError* erro = nullptr;
                JSCValue* valor =
                    webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(origem), resultado, &erro);
                if (!valor) {
                    self->concluir_erro(erro ? erro->message : "falha sem texto");
                    if (erro) g_error_free(erro);
                    return;
                }
                char* json = jsc_value_is_undefined(valor) ? nullptr : jsc_value_to_json(valor, 0);
                const std::string texto = json ? json : "null";
                g_free(json);
                g_object_unref(valor);
                self->concluir(texto);
            },
            this);
    }

    // One key press and release per character, sent to the window as the display would.
    void tecla(gunichar caractere) {
        GtkWidget* alvo = GTK_WIDGET(vista());
        GdkWindow* janela_gdk = gtk_widget_get_window(alvo);
        if (!janela_gdk) return;
        const guint keyval = gdk_unicode_to_keyval(caractere);
        GdkKeymap* mapa = gdk_keymap_get_for_display(gdk_window_get_display(janela_gdk));
        GdkKeymapKey* chaves = nullptr;
        gint n = 0;
        guint16 codigo = 0;
        guint estado = 0;
        if (gdk_keymap_get_entries_for_keyval(mapa, keyval, &chaves, &n) && n > 0) {
            codigo = guint16(chaves[0].keycode);
            if (chaves[0].level == 1) estado = GDK_SHIFT_MASK;
        }
        g_free(chaves);
        GdkDevice* teclado = gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_window_get_display(janela_gdk)));
        for (const GdkEventType tipo : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
            GdkEvent* evento = gdk_event_new(tipo);
            evento->key.window = GDK_WINDOW(g_object_ref(janela_gdk));
            evento->key.send_event = FALSE;
            evento->key.time = guint32(g_get_monotonic_time() / 1000);
            evento->key.state = estado;
            evento->key.keyval = keyval;
            evento->key.hardware_keycode = codigo;
            evento->key.group = 0;
            if (teclado) gdk_event_set_device(evento, teclado);
            gtk_main_do_event(evento);
            gdk_event_free(evento);
        }
    }

    struct Digitacao {
        Programa* programa;
        std::vector<gunichar> caracteres;
        std::size_t proximo = 0;
    };

    void digitar(const std::string& texto, int intervalo) {
        auto* d = new Digitacao{this, {}};
        for (const char* p = texto.c_str(); *p; p = g_utf8_next_char(p)) d->caracteres.push_back(g_utf8_get_char(p));
        if (d->caracteres.empty()) {
            delete d;
            concluir("null");
            return;
        }
        gtk_widget_grab_focus(GTK_WIDGET(vista()));
        tecla(d->caracteres[d->proximo++]);
        if (d->proximo == d->caracteres.size()) {
            delete d;
            concluir("null");
            return;
        }
        g_timeout_add(guint(intervalo), [](gpointer dados) -> gboolean {
            auto* d = static_cast<Digitacao*>(dados);
            d->programa->tecla(d->caracteres[d->proximo++]);
            if (d->proximo < d->caracteres.size()) return G_SOURCE_CONTINUE;
            Programa* p = d->programa;
            delete d;
            p->concluir("null");
            return G_SOURCE_REMOVE;
        }, d);
    }

    // Reads what standard input holds now (never waits for more) and queues its whole lines.
    static gboolean ao_ler(GIOChannel*, GIOCondition, gpointer dados) {
        auto* self = static_cast<Programa*>(dados);
        char bloco[65536];
        const ssize_t lidos = ::read(STDIN_FILENO, bloco, sizeof bloco);
        if (lidos > 0) self->resto.append(bloco, std::size_t(lidos));
        std::size_t fim;
        while ((fim = self->resto.find('\n')) != std::string::npos) {
            const std::string linha = self->resto.substr(0, fim);
            self->resto.erase(0, fim + 1);
            if (!linha.empty()) self->fila.push_back(Json::parse(linha, nullptr, false));
        }
        if (lidos == 0 || (lidos < 0 && errno != EINTR && errno != EAGAIN)) {
            self->fim_da_entrada = true;
            self->proximo();
            return G_SOURCE_REMOVE;
        }
        self->proximo();
        return G_SOURCE_CONTINUE;
    }

    static void ao_carregar(WebKitWebView*, WebKitLoadEvent evento, gpointer dados) {
        auto* self = static_cast<Programa*>(dados);
        if (evento != WEBKIT_LOAD_FINISHED || self->pronto) return;
        self->pronto = true;
        escrever("pronto", "null");
        self->proximo();
    }
};

}  // namespace

int main(int argc, char** argv) {
    std::string servico, chave;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string nome = argv[i];
        if (nome == "--servico") servico = argv[i + 1];
        else if (nome == "--chave") chave = argv[i + 1];
    }
    if (servico.empty() || chave.empty()) {
        std::fprintf(stderr, "uso: korvane-pagina-webkit --servico ORIGEM --chave CHAVE\n");
        return 2;
    }
    g_set_prgname("korvane-desktop");
    // A display that never answers ends the start with status 102 (which pagina_webkit.mjs tells
    // apart from the others).
    if (!desk::abrir_tela("korvane-pagina-webkit", 102)) {
        std::fprintf(stderr, "korvane-pagina-webkit: não consegui abrir a tela\n");
        return 1;
    }
    auto programa = std::make_unique<Programa>();
    programa->cofre.definir("chave-api", chave);
    programa->janela = std::make_unique<desk::JanelaPrincipal>(
        korvane_pagina, recurso("/ponte.js"), nullptr, programa->tarefas, programa->laco,
        desk::JanelaPrincipal::Ganchos{
            .comando =
                [p = programa.get()](app::Invocacao i, app::Responder r) {
                    if (i.comando == "arvore" && p->arvore_fixa) {
                        r(*p->arvore_fixa);
                        return;
                    }
                    app::Responder reserva = r;
                    if (!p->aplicacao || !p->aplicacao->despachar_comando(std::move(i), std::move(r)))
                        reserva(std::unexpected(app::texto_comando_desconhecido()));
                },
            .abrir_externo = {},
            .ao_mostrar = {},
        });
    app::Portas portas{programa->eventos, programa->janela_porta, programa->area, programa->abridor,
                       programa->cofre,   programa->caminhos,     programa->laco};
    programa->aplicacao = std::make_unique<app::Aplicacao>(portas, servico);
    programa->aplicacao->restaurar_sessao(false);
    g_signal_connect(programa->vista(), "load-changed", G_CALLBACK(Programa::ao_carregar), programa.get());

    GIOChannel* entrada = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(entrada, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), Programa::ao_ler, programa.get());
    gtk_main();
    g_io_channel_unref(entrada);

    // As the program ends: work on its way to the loop is dropped, then the tasks are stopped.
    programa->laco.encerrar();
    programa->aplicacao.reset();
    programa->tarefas.parar();
    programa->janela.reset();
    return 0;
}
