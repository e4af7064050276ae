// The window "main": the web view with the embedded page served from memory, the bridge that
// carries commands and events between page and command layer, and the window's size, place,
// background and show/hide. Everything here runs on the GTK main thread.
#include "janela.hpp"

#include <malloc.h>

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include <korvane/registros/json.hpp>

#include "korvane/app/camada/tarefas.hpp"
#include "korvane/app/plataforma/posicionamento.hpp"
#include "korvane/app/plataforma/processo.hpp"
#include "menus_pagina.hpp"

namespace korvane::desktop {

namespace pf = app::plataforma;

namespace {

constexpr auto LIMITE_HYPRCTL = std::chrono::milliseconds(2000);
// How far, in screen pixels, the pointer moves after a click or a key before tooltips show again.
constexpr double DISTANCIA_DICA = 12.0;
constexpr const char* ENDERECO_INICIAL = "korvane://localhost/index.html";
// The page's dark background, used until the page has said which colour set it shows.
constexpr const char* FUNDO_INICIAL = "#040a06";
// The engine's own translations, which hold its file chooser's title.
constexpr const char* DOMINIO_TEXTOS_MOTOR = "WebKitGTK-4.1";
constexpr std::string_view SCRIPT_FUNDO = "getComputedStyle(document.body).backgroundColor";
// A reply this long leaves megabytes of freed blocks behind it, which the allocator would keep
// for later.
constexpr std::size_t RESPOSTA_GRANDE = std::size_t(1) << 20;

// The blocks freed with a large reply (the service's answer, its parsed form and the reply text)
// go back to the system once the page has it, on a thread of their own: trimming a large heap
// takes milliseconds the main thread owes to the window.
void devolver_memoria() {
    try {
        std::thread([] { malloc_trim(0); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the allocator keeps the blocks for later.
    }
}

std::optional<std::string> hyprctl(std::vector<std::string> argumentos) {
    return pf::executar_programa("hyprctl", argumentos, LIMITE_HYPRCTL);
}

std::string texto_json(std::string_view texto) {
    std::string saida;
    escrever_texto_json(saida, texto);
    return saida;
}

// The work area of the monitor the window is on (else the primary monitor), in logical pixels;
// under Hyprland the focused monitor as hyprctl describes it, when it can and is asked to.
std::optional<pf::AreaTrabalho> area_de_trabalho(GtkWindow* janela, bool hyprland = true) {
    if (hyprland && sob_hyprland()) {
        if (auto saida = hyprctl({"monitors", "-j"}))
            if (auto area = pf::area_hyprland(*saida)) return area;
    }
    GdkDisplay* tela = gtk_widget_get_display(GTK_WIDGET(janela));
    GdkWindow* gdk_janela = gtk_widget_get_window(GTK_WIDGET(janela));
    GdkMonitor* monitor = gdk_janela ? gdk_display_get_monitor_at_window(tela, gdk_janela) : nullptr;
    GdkMonitor* primario = gdk_display_get_primary_monitor(tela);
    if (!monitor) monitor = primario;
    if (!monitor && gdk_display_get_n_monitors(tela) > 0) monitor = gdk_display_get_monitor(tela, 0);
    if (!monitor) return std::nullopt;
    GdkRectangle r;
    // GDK reports the work area in logical pixels already.
    gdk_monitor_get_workarea(monitor, &r);
    return pf::AreaTrabalho{.x = double(r.x), .y = double(r.y), .largura = double(r.width), .altura = double(r.height)};
}

void servir(WebKitURISchemeRequest* pedido, gpointer dados) {
    auto* janela = static_cast<JanelaPrincipal*>(dados);
    (void)janela;
    auto* tabela = static_cast<std::span<const pf::ArquivoEmbutido>*>(g_object_get_data(
        G_OBJECT(webkit_uri_scheme_request_get_web_view(pedido)), "korvane-pagina"));
    const char* caminho = webkit_uri_scheme_request_get_path(pedido);
    const pf::ArquivoEmbutido* arquivo =
        tabela ? pf::procurar_arquivo(*tabela, caminho ? caminho : "") : nullptr;
    std::optional<std::string> conteudo;
    if (arquivo) conteudo = pf::descomprimir(arquivo->dados, arquivo->tamanho);
    if (!conteudo) {
        GError* erro = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "página não encontrada");
        webkit_uri_scheme_request_finish_error(pedido, erro);
        g_error_free(erro);
        return;
    }
    const std::string_view tipo = pf::tipo_conteudo(arquivo->caminho);
    auto* texto = new std::string(std::move(*conteudo));
    GBytes* bytes = g_bytes_new_with_free_func(texto->data(), texto->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); }, texto);
    GInputStream* fluxo = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resposta = webkit_uri_scheme_response_new(fluxo, gint64(g_bytes_get_size(bytes)));
    const std::string tipo_completo = std::string(tipo) + "; charset=utf-8";
    webkit_uri_scheme_response_set_content_type(resposta, std::string(tipo).c_str());
    SoupMessageHeaders* cabecalhos = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(cabecalhos, "Content-Type", tipo_completo.c_str());
    soup_message_headers_append(cabecalhos, "Access-Control-Allow-Origin", std::string(pf::ORIGEM_PAGINA).c_str());
    if (tipo == "text/html")
        soup_message_headers_append(cabecalhos, "Content-Security-Policy", std::string(pf::POLITICA_PAGINA).c_str());
    webkit_uri_scheme_response_set_http_headers(resposta, cabecalhos);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(pedido, resposta);
    g_object_unref(resposta);
    g_object_unref(fluxo);
    g_bytes_unref(bytes);
}

// The reply of a command, carried back to the page as JSON text: {"ok": value} or {"erro": text},
// in ASCII only. The engine then holds the text, and every string the page reads from it, at one
// byte per character instead of two, and the reply crosses to the page in less time.
std::string envelope(const app::Resultado& resultado) {
    std::string saida;
    if (resultado) {
        saida = "{\"ok\":";
        saida.reserve(resultado->size() + resultado->size() / 16 + 8);
        escrever_json_ascii(saida, *resultado);
    } else {
        saida = "{\"erro\":";
        escrever_json_ascii(saida, texto_json(resultado.error()));
    }
    saida += '}';
    return saida;
}

// Replies to a message of the page, inside the handler of that message: the value is made in the
// message's own context, the one the engine holds for its messages now, and nothing of the engine
// is kept once the handler returns. Without a text the reply is null.
void responder_mensagem(WebKitScriptMessageReply* resposta, JSCValue* mensagem, const std::string* texto) {
    JSCContext* contexto = jsc_value_get_context(mensagem);
    JSCValue* valor;
    if (texto) {
        // The value copies the text. Made from its length, an ASCII reply becomes the engine's
        // one-byte string in one pass; from a C string the engine widens it first (ten times
        // slower for a large reply, and on the main thread).
        GBytes* bytes = g_bytes_new_static(texto->data(), texto->size());
        valor = jsc_value_new_string_from_bytes(contexto, bytes);
        g_bytes_unref(bytes);
    } else {
        valor = jsc_value_new_null(contexto);
    }
    webkit_script_message_reply_return_value(resposta, valor);
    g_object_unref(valor);
}

void responder_mensagem(WebKitScriptMessageReply* resposta, JSCValue* mensagem, const std::string& texto) {
    responder_mensagem(resposta, mensagem, &texto);
}

// Replies with a command's answer, or null without one, and lets the text go: a large one's
// blocks then go back to the system.
void responder_e_soltar(WebKitScriptMessageReply* resposta, JSCValue* mensagem, std::optional<std::string> texto) {
    responder_mensagem(resposta, mensagem, texto ? &*texto : nullptr);
    if (texto && texto->size() >= RESPOSTA_GRANDE) {
        texto.reset();
        devolver_memoria();
    }
}

// The number the bridge gave a call: a whole number from 1 up to the largest the page counts
// exactly.
std::optional<std::uint64_t> numero_da_chamada(double numero) {
    constexpr double MAIOR = 9007199254740991.0;  // 2^53 - 1
    if (!(numero >= 1 && numero <= MAIOR && numero == std::floor(numero))) return std::nullopt;
    return std::uint64_t(numero);
}

// The engine takes the path of a chosen file as escaped text, as in a file: address, and
// unescapes it before reading: a name holding "%41" would be read as one holding "A", another
// file or none at all. Its "%" signs are therefore escaped before the engine gets the path.
std::string caminho_para_o_motor(std::string_view caminho) {
    std::string saida;
    saida.reserve(caminho.size());
    for (const char c : caminho) {
        if (c == '%')
            saida += "%25";
        else
            saida += c;
    }
    return saida;
}

}  // namespace

bool sob_hyprland() { return std::getenv("HYPRLAND_INSTANCE_SIGNATURE") != nullptr; }

struct JanelaPrincipal::Interno {
    static gboolean ao_fechar(GtkWidget*, GdkEvent*, gpointer dados) {
        // Closing only hides: the program goes on in the tray.
        static_cast<JanelaPrincipal*>(dados)->esconder();
        return TRUE;
    }

    struct PedidoFundo {
        std::weak_ptr<bool> vivo;
        JanelaPrincipal* janela;
    };

    static void ao_ler_fundo(GObject* origem, GAsyncResult* resultado, gpointer dados) {
        std::unique_ptr<PedidoFundo> pedido(static_cast<PedidoFundo*>(dados));
        JSCValue* valor = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(origem), resultado, nullptr);
        if (!valor) return;
        const auto vivo = pedido->vivo.lock();
        if (vivo && *vivo && jsc_value_is_string(valor)) {
            char* texto = jsc_value_to_string(valor);
            GdkRGBA cor;
            // A transparent body (no style yet) says nothing about the colour set.
            if (texto && gdk_rgba_parse(&cor, texto) && cor.alpha >= 1.0) pedido->janela->pintar_fundo(cor);
            g_free(texto);
        }
        g_object_unref(valor);
    }

    // A command from the page: {"comando", "chamada", "args"} or, for raw bytes, {"comando",
    // "chamada", "bytes", "cabecalhos"}. The message's reply carries the answer when the command
    // has it before this handler returns; otherwise null, and the answer waits on this side
    // until the page fetches it (ao_buscar_resposta). No engine object outlives the handler: the
    // engine lets go of the context of its messages after a while without any, and a context
    // kept here past that would be destroyed by this program, in the middle of the engine's work.
    static gboolean ao_comando(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* resposta,
                               gpointer dados) {
        auto* self = static_cast<JanelaPrincipal*>(dados);
        const char* endereco = webkit_web_view_get_uri(self->vista_);
        if (!endereco || !pf::endereco_da_pagina(endereco)) {
            responder_mensagem(resposta, valor,
                               envelope(std::unexpected("Comando recusado: esta página não é a do Korvane.")));
            return TRUE;
        }
        char* texto = jsc_value_is_string(valor) ? jsc_value_to_string(valor) : nullptr;
        auto mensagem = analisar_json(texto ? std::string_view(texto) : std::string_view());
        g_free(texto);
        std::optional<std::uint64_t> chamada;
        if (mensagem && mensagem->is_object())
            if (auto c = mensagem->find("chamada"); c != mensagem->end() && c->is_number_unsigned())
                chamada = numero_da_chamada(c->get<double>());
        if (!chamada || !mensagem->contains("comando") || !(*mensagem)["comando"].is_string()) {
            responder_mensagem(resposta, valor, envelope(std::unexpected("Chamada inválida.")));
            return TRUE;
        }
        app::Invocacao invocacao;
        invocacao.comando = (*mensagem)["comando"].get<std::string>();
        if (auto b = mensagem->find("bytes"); b != mensagem->end() && b->is_string()) {
            gsize tamanho = 0;
            guchar* bytes = g_base64_decode(b->get_ref<const std::string&>().c_str(), &tamanho);
            invocacao.corpo.emplace(reinterpret_cast<const char*>(bytes), tamanho);
            g_free(bytes);
            invocacao.argumentos = Json();
            if (auto c = mensagem->find("cabecalhos"); c != mensagem->end() && c->is_object())
                for (const auto& [nome, v] : c->items())
                    if (v.is_string()) invocacao.cabecalhos[nome] = v.get<std::string>();
        } else if (auto a = mensagem->find("args"); a != mensagem->end()) {
            invocacao.argumentos = std::move(*a);
        }

        // The answer may come from a worker: it is carried to the main thread, and dropped if the
        // window is gone by then or the loop has ended. On the main thread, while this handler
        // runs, it is delivered at once and becomes the reply below.
        const Chamada esta{self->geracao_, *chamada};
        std::weak_ptr<bool> vivo = self->vivo_;
        app::Responder responder = [self, vivo, esta, &laco = self->laco_](app::Resultado resultado) {
            laco.no_thread_principal([self, vivo, esta, texto = envelope(resultado)]() mutable {
                if (!vivo.expired()) self->guardar_resposta(esta, std::move(texto));
            });
        };
        self->em_curso_ = esta.numero;
        self->ganchos_.comando(std::move(invocacao), std::move(responder));
        self->em_curso_.reset();
        responder_e_soltar(resposta, valor, std::exchange(self->resposta_imediata_, std::nullopt));
        return TRUE;
    }

    // The page fetches an answer that waited: the message is the call's number, the reply the
    // answer's text (null when none waits under that number).
    static gboolean ao_buscar_resposta(WebKitUserContentManager*, JSCValue* valor,
                                       WebKitScriptMessageReply* resposta, gpointer dados) {
        auto* self = static_cast<JanelaPrincipal*>(dados);
        const char* endereco = webkit_web_view_get_uri(self->vista_);
        std::optional<std::string> texto;
        if (endereco && pf::endereco_da_pagina(endereco) && jsc_value_is_number(valor))
            if (const auto numero = numero_da_chamada(jsc_value_to_double(valor)))
                if (auto no = self->respostas_.extract(*numero); !no.empty()) texto = std::move(no.mapped());
        responder_e_soltar(resposta, valor, std::move(texto));
        return TRUE;
    }

    static gboolean ao_janela(WebKitUserContentManager*, JSCValue* valor, WebKitScriptMessageReply* resposta,
                              gpointer dados) {
        auto* self = static_cast<JanelaPrincipal*>(dados);
        const char* endereco = webkit_web_view_get_uri(self->vista_);
        char* texto = jsc_value_is_string(valor) ? jsc_value_to_string(valor) : nullptr;
        const std::string pedido = texto ? texto : "";
        g_free(texto);
        if (endereco && pf::endereco_da_pagina(endereco)) {
            if (pedido == "arrastar") {
                GdkDisplay* tela = gtk_widget_get_display(GTK_WIDGET(self->janela_));
                GdkDevice* ponteiro = gdk_seat_get_pointer(gdk_display_get_default_seat(tela));
                gint x = 0, y = 0;
                if (ponteiro) gdk_device_get_position(ponteiro, nullptr, &x, &y);
                gtk_window_begin_move_drag(self->janela_, 1, x, y, GDK_CURRENT_TIME);
            } else if (pedido == "maximizar") {
                if (gtk_window_is_maximized(self->janela_))
                    gtk_window_unmaximize(self->janela_);
                else
                    gtk_window_maximize(self->janela_);
            }
        }
        responder_mensagem(resposta, valor, nullptr);
        return TRUE;
    }

    static gboolean ao_decidir(WebKitWebView*, WebKitPolicyDecision* decisao, WebKitPolicyDecisionType tipo,
                               gpointer dados) {
        auto* self = static_cast<JanelaPrincipal*>(dados);
        if (tipo != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            tipo != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* acao =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decisao));
        const char* endereco = webkit_uri_request_get_uri(webkit_navigation_action_get_request(acao));
        const std::string alvo = endereco ? endereco : "";
        // The page loads once, when the program asks; nothing the user does reloads it or walks
        // its history (a reload would drop what is on screen and show the start-up frames).
        if (tipo == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && pf::endereco_da_pagina(alvo)) {
            if (webkit_navigation_action_get_navigation_type(acao) == WEBKIT_NAVIGATION_TYPE_OTHER)
                webkit_policy_decision_use(decisao);
            else
                webkit_policy_decision_ignore(decisao);
            return TRUE;
        }
        // Anything else never loads in the view; a link the user clicked goes to the browser.
        webkit_policy_decision_ignore(decisao);
        const bool clicado = webkit_navigation_action_is_user_gesture(acao) &&
                             webkit_navigation_action_get_navigation_type(acao) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
        if (clicado && (alvo.starts_with("http://") || alvo.starts_with("https://")) && self->ganchos_.abrir_externo)
            self->ganchos_.abrir_externo(alvo);
        return TRUE;
    }

    static GtkWidget* ao_criar(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // A press, a key or a scroll may replace what is under the pointer (a menu or a box opens,
    // a folder is entered): the tooltip goes, and comes back only once the pointer has really
    // moved on, not at the next small move over the same element nor for what a redraw put
    // under a resting pointer.
    static gboolean ao_agir(GtkWidget*, GdkEvent*, gpointer dados) {
        static_cast<JanelaPrincipal*>(dados)->calar_dica();
        return FALSE;
    }

    static gboolean ao_pedir_dica(GtkWidget* vista, gint, gint, gboolean, GtkTooltip*, gpointer dados) {
        if (static_cast<JanelaPrincipal*>(dados)->dica_calada_) g_signal_stop_emission_by_name(vista, "query-tooltip");
        return FALSE;
    }

    static gboolean ao_mover(GtkWidget* vista, GdkEventMotion* evento, gpointer dados) {
        auto* self = static_cast<JanelaPrincipal*>(dados);
        if (!self->dica_calada_) return FALSE;
        if (!self->dica_desde_) {
            self->dica_desde_ = {evento->x_root, evento->y_root};
        } else if (std::hypot(evento->x_root - self->dica_desde_->first, evento->y_root - self->dica_desde_->second) >=
                   DISTANCIA_DICA) {
            self->dica_calada_ = false;
            gtk_widget_trigger_tooltip_query(vista);
        }
        return FALSE;
    }

    // The page's file inputs: the chooser the engine would open itself (the engine's title in
    // the user's language, the input's file types, one file or several as the input asks),
    // with the chosen paths handed over in the form the engine reads correctly.
    static gboolean ao_escolher_arquivos(WebKitWebView*, WebKitFileChooserRequest* pedido, gpointer dados) {
        auto* self = static_cast<JanelaPrincipal*>(dados);
        const bool varios = webkit_file_chooser_request_get_select_multiple(pedido);
        GtkFileChooserNative* escolha =
            gtk_file_chooser_native_new(g_dgettext(DOMINIO_TEXTOS_MOTOR, varios ? "Select Files" : "Select File"),
                                        self->janela_, GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(escolha), TRUE);
        if (GtkFileFilter* filtro = webkit_file_chooser_request_get_mime_types_filter(pedido))
            gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(escolha), filtro);
        gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(escolha), varios);
        g_signal_connect(escolha, "response", G_CALLBACK(ao_escolher), g_object_ref(pedido));
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(escolha));
        return TRUE;
    }

    static void ao_escolher(GtkNativeDialog* escolha, gint resposta, gpointer dados) {
        auto* pedido = static_cast<WebKitFileChooserRequest*>(dados);
        if (resposta == GTK_RESPONSE_ACCEPT) {
            std::vector<std::string> caminhos;
            GSList* nomes = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(escolha));
            for (GSList* n = nomes; n; n = n->next)
                caminhos.push_back(caminho_para_o_motor(static_cast<const char*>(n->data)));
            g_slist_free_full(nomes, g_free);
            std::vector<const gchar*> lista;
            for (const auto& c : caminhos) lista.push_back(c.c_str());
            lista.push_back(nullptr);
            webkit_file_chooser_request_select_files(pedido, lista.data());
        } else {
            webkit_file_chooser_request_cancel(pedido);
        }
        g_object_unref(pedido);
        g_object_unref(escolha);
    }

    static gboolean ao_pedir_permissao(WebKitWebView*, WebKitPermissionRequest* pedido, gpointer) {
        webkit_permission_request_deny(pedido);
        return TRUE;
    }

    static void ao_carregar(WebKitWebView* vista, WebKitLoadEvent evento, gpointer dados) {
        auto* self = static_cast<JanelaPrincipal*>(dados);
        if (evento == WEBKIT_LOAD_STARTED) self->pagina_pronta_ = false;
        if (evento == WEBKIT_LOAD_COMMITTED) {
            // Answers to the page that was there are not for this one.
            ++self->geracao_;
            self->respostas_.clear();
        }
        if (evento != WEBKIT_LOAD_FINISHED) return;
        const char* endereco = webkit_web_view_get_uri(vista);
        if (!endereco || !pf::endereco_da_pagina(endereco)) return;
        self->pagina_pronta_ = true;
        self->ler_fundo();
        auto retidos = std::move(self->eventos_retidos_);
        self->eventos_retidos_.clear();
        for (const auto& [evento_pagina, payload] : retidos) self->entregar(evento_pagina, payload);
    }
};

JanelaPrincipal::JanelaPrincipal(std::span<const pf::ArquivoEmbutido> pagina, std::string ponte_js, GdkPixbuf* icone,
                                 TarefasShell& tarefas, app::LacoPrincipal& laco, Ganchos ganchos)
    : pagina_(pagina), tarefas_(tarefas), laco_(laco), ganchos_(std::move(ganchos)) {
    // The page's storage (its preferences) lives under the user's data folder, kept between runs.
    gchar* dados = g_build_filename(g_get_user_data_dir(), "korvane-pluma", "webview", nullptr);
    gchar* cache = g_build_filename(g_get_user_cache_dir(), "korvane-pluma", "webview", nullptr);
    WebKitWebsiteDataManager* gestor =
        webkit_website_data_manager_new("base-data-directory", dados, "base-cache-directory", cache, nullptr);
    g_free(dados);
    g_free(cache);
    WebKitWebContext* contexto = webkit_web_context_new_with_website_data_manager(gestor);
    g_object_unref(gestor);
    webkit_web_context_set_cache_model(contexto, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    const std::string esquema(pf::ESQUEMA_PAGINA);
    webkit_web_context_register_uri_scheme(contexto, esquema.c_str(), servir, this, nullptr);
    WebKitSecurityManager* seguranca = webkit_web_context_get_security_manager(contexto);
    webkit_security_manager_register_uri_scheme_as_secure(seguranca, esquema.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(seguranca, esquema.c_str());

    conteudo_ = webkit_user_content_manager_new();
    WebKitUserScript* ponte =
        webkit_user_script_new(ponte_js.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(conteudo_, ponte);
    webkit_user_script_unref(ponte);
    webkit_user_content_manager_register_script_message_handler_with_reply(conteudo_, "korvane", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(conteudo_, "korvaneJanela", nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(conteudo_, "korvaneResposta", nullptr);
    g_signal_connect(conteudo_, "script-message-with-reply-received::korvane", G_CALLBACK(Interno::ao_comando), this);
    g_signal_connect(conteudo_, "script-message-with-reply-received::korvaneJanela", G_CALLBACK(Interno::ao_janela),
                     this);
    g_signal_connect(conteudo_, "script-message-with-reply-received::korvaneResposta",
                     G_CALLBACK(Interno::ao_buscar_resposta), this);

    WebKitSettings* ajustes = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(ajustes, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(ajustes, FALSE);
    webkit_settings_set_allow_file_access_from_file_urls(ajustes, FALSE);
    webkit_settings_set_allow_universal_access_from_file_urls(ajustes, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(ajustes, FALSE);
    // Drawn in software: the window is small, and setting up GPU drawing on the first show held
    // the page's first paint back by up to seconds after a hidden start.
    webkit_settings_set_hardware_acceleration_policy(ajustes, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

    vista_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", contexto, "user-content-manager",
                                          conteudo_, "settings", ajustes, nullptr));
    g_object_unref(ajustes);
    g_object_unref(contexto);
    g_object_set_data(G_OBJECT(vista_), "korvane-pagina", &pagina_);
    webkit_web_view_set_zoom_level(vista_, pf::ZOOM_PAGINA);
    g_signal_connect(vista_, "decide-policy", G_CALLBACK(Interno::ao_decidir), this);
    g_signal_connect(vista_, "create", G_CALLBACK(Interno::ao_criar), this);
    g_signal_connect(vista_, "run-file-chooser", G_CALLBACK(Interno::ao_escolher_arquivos), this);
    g_signal_connect(vista_, "permission-request", G_CALLBACK(Interno::ao_pedir_permissao), this);
    g_signal_connect(vista_, "load-changed", G_CALLBACK(Interno::ao_carregar), this);
    for (const char* sinal : {"button-press-event", "key-press-event", "scroll-event"})
        g_signal_connect(vista_, sinal, G_CALLBACK(Interno::ao_agir), this);
    g_signal_connect(vista_, "query-tooltip", G_CALLBACK(Interno::ao_pedir_dica), this);
    g_signal_connect(vista_, "motion-notify-event", G_CALLBACK(Interno::ao_mover), this);
    limitar_menu_de_contexto(vista_);

    janela_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(janela_, "Korvane");
    gtk_window_set_decorated(janela_, FALSE);
    gtk_window_set_keep_above(janela_, TRUE);
    gtk_window_set_skip_taskbar_hint(janela_, TRUE);
    gtk_window_set_skip_pager_hint(janela_, TRUE);
    gtk_window_set_default_size(janela_, int(pf::LARGURA_JANELA), int(pf::ALTURA_MAXIMA));
    GdkGeometry limites{};
    limites.min_width = limites.max_width = int(pf::LARGURA_JANELA);
    limites.min_height = limites.max_height = int(pf::ALTURA_MAXIMA);
    gtk_window_set_geometry_hints(janela_, nullptr, &limites, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    if (icone) gtk_window_set_icon(janela_, icone);
    g_signal_connect(janela_, "delete-event", G_CALLBACK(Interno::ao_fechar), this);
    gtk_container_add(GTK_CONTAINER(janela_), GTK_WIDGET(vista_));
    fundo_css_ = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(janela_)), GTK_STYLE_PROVIDER(fundo_css_),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GdkRGBA inicial;
    gdk_rgba_parse(&inicial, FUNDO_INICIAL);
    pintar_fundo(inicial);
    gtk_widget_show(GTK_WIDGET(vista_));  // the window itself stays hidden
    dimensionar_escondida();

    webkit_web_view_load_uri(vista_, ENDERECO_INICIAL);
}

// A view that was never shown has no size: the page would lay itself out in an empty viewport
// while hidden and all over again at the first show. Given the size that the first show will
// fit the window to, the page is laid out while hidden and the first show only paints.
void JanelaPrincipal::dimensionar_escondida() {
    int largura = int(pf::LARGURA_JANELA), altura = int(pf::ALTURA_MAXIMA);
    if (auto area = area_de_trabalho(janela_, false)) {
        const pf::Encaixe encaixe = pf::encaixar(*area);
        largura = int(encaixe.largura);
        altura = int(encaixe.altura);
    }
    gtk_window_resize(janela_, largura, altura);
    GtkRequisition minimo, natural;
    gtk_widget_get_preferred_size(GTK_WIDGET(vista_), &minimo, &natural);
    GtkAllocation espaco{0, 0, largura, altura};
    gtk_widget_size_allocate(GTK_WIDGET(vista_), &espaco);
}

JanelaPrincipal::~JanelaPrincipal() {
    *vivo_ = false;
    vivo_.reset();
    g_signal_handlers_disconnect_by_data(conteudo_, this);
    g_signal_handlers_disconnect_by_data(vista_, this);
    g_signal_handlers_disconnect_by_data(janela_, this);
    gtk_widget_destroy(GTK_WIDGET(janela_));
    g_object_unref(conteudo_);
    g_object_unref(fundo_css_);
}

void JanelaPrincipal::ler_fundo() {
    webkit_web_view_evaluate_javascript(vista_, SCRIPT_FUNDO.data(), gssize(SCRIPT_FUNDO.size()), nullptr, nullptr,
                                        nullptr, Interno::ao_ler_fundo, new Interno::PedidoFundo{vivo_, this});
}

void JanelaPrincipal::pintar_fundo(const GdkRGBA& cor) {
    webkit_web_view_set_background_color(vista_, &cor);
    gchar* texto = gdk_rgba_to_string(&cor);
    const std::string css = std::string("window { background-color: ") + texto + "; }";
    g_free(texto);
    gtk_css_provider_load_from_data(fundo_css_, css.c_str(), gssize(css.size()), nullptr);
}

void JanelaPrincipal::ajustar() {
    webkit_web_view_set_zoom_level(vista_, pf::ZOOM_PAGINA);
    auto area = area_de_trabalho(janela_);
    if (!area) return;
    const pf::Encaixe encaixe = pf::encaixar(*area);
    const int largura = int(encaixe.largura), altura = int(encaixe.altura);
    gtk_window_set_geometry_hints(janela_, nullptr, nullptr, GdkWindowHints(0));
    gtk_window_resize(janela_, largura, altura);
    GdkGeometry limites{};
    limites.min_width = limites.max_width = largura;
    limites.min_height = limites.max_height = altura;
    gtk_window_set_geometry_hints(janela_, nullptr, &limites, GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
    if (!sob_hyprland()) gtk_window_move(janela_, int(encaixe.x), int(encaixe.y));
}

void JanelaPrincipal::posicionar_hyprland() {
    if (!sob_hyprland()) return;
    auto area = area_de_trabalho(janela_);
    if (!area) return;
    std::string regra = pf::regra_hyprland(*area);
    tarefas_.lancar([regra = std::move(regra)](std::stop_token parada) {
        const std::string seletor(pf::SELETOR_HYPRLAND);
        for (auto espera : {std::chrono::milliseconds(40), std::chrono::milliseconds(200)}) {
            if (!app::dormir(parada, espera)) return;
            for (auto [propriedade, valor] : {std::pair{"rounding", "0"}, std::pair{"border_size", "0"},
                                             std::pair{"no_shadow", "1"}, std::pair{"opaque", "1"}})
                hyprctl({"dispatch", "setprop", seletor, propriedade, valor});
            hyprctl({"dispatch", "movewindowpixel", regra});
        }
    });
}

void JanelaPrincipal::mostrar() {
    ajustar();
    gtk_widget_show(GTK_WIDGET(janela_));
    posicionar_hyprland();
    gtk_window_present(janela_);
    gtk_widget_grab_focus(GTK_WIDGET(vista_));
    emitir("janela-aberta", "null");
    if (ganchos_.ao_mostrar) ganchos_.ao_mostrar();
}

void JanelaPrincipal::calar_dica() {
    dica_calada_ = true;
    dica_desde_.reset();
    GdkSeat* assento = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(vista_)));
    if (GdkDevice* ponteiro = assento ? gdk_seat_get_pointer(assento) : nullptr) {
        gint x = 0, y = 0;
        gdk_device_get_position(ponteiro, nullptr, &x, &y);
        dica_desde_ = {double(x), double(y)};
    }
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(vista_));
}

void JanelaPrincipal::esconder() {
    calar_dica();
    gtk_widget_hide(GTK_WIDGET(janela_));
    if (pagina_pronta_) ler_fundo();
}

bool JanelaPrincipal::visivel() const { return gtk_widget_get_visible(GTK_WIDGET(janela_)); }

void JanelaPrincipal::alternar() {
    if (visivel())
        esconder();
    else
        mostrar();
}

void JanelaPrincipal::guardar_resposta(Chamada chamada, std::string texto) {
    if (chamada.geracao != geracao_) return;  // the page that asked is gone
    if (em_curso_ == chamada.numero) {
        resposta_imediata_ = std::move(texto);
        return;
    }
    respostas_.insert_or_assign(chamada.numero, std::move(texto));
    const std::string script =
        "window.__korvaneResposta && window.__korvaneResposta(" + std::to_string(chamada.numero) + ");";
    webkit_web_view_evaluate_javascript(vista_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

void JanelaPrincipal::emitir(const std::string& evento, const std::string& payload_json) {
    if (!pagina_pronta_) {
        eventos_retidos_.emplace_back(evento, payload_json);
        return;
    }
    entregar(evento, payload_json);
}

void JanelaPrincipal::entregar(const std::string& evento, const std::string& payload_json) {
    const std::string script = "window.__korvaneEntregar && window.__korvaneEntregar(" + texto_json(evento) + "," +
                               texto_json(payload_json) + ");";
    webkit_web_view_evaluate_javascript(vista_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace korvane::desktop
