#include "menus_pagina.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <utility>

#include <korvane/registros/json.hpp>

namespace korvane::desktop {

namespace {

// The page's colours, by the names the page gives them; Matrix, the page's first colour set,
// until the page says which one it shows.
struct Cores {
    std::string bg = "#040a06", sup2 = "#0b1b10", sup3 = "#0e2214", fg = "#d2f7dd", verde = "#3dff82",
                verde2 = "#29c964", linha = "#163d24", fraco = "#6a9c78";
    std::string fonte = "monospace";
};

// A CSS colour text as GTK writes it, or nothing when the text is not a colour.
std::optional<std::string> cor(const Json& valor) {
    if (!valor.is_string()) return std::nullopt;
    GdkRGBA rgba;
    if (!gdk_rgba_parse(&rgba, valor.get_ref<const std::string&>().c_str()) || rgba.alpha <= 0.0) return std::nullopt;
    gchar* texto = gdk_rgba_to_string(&rgba);
    std::string saida = texto;
    g_free(texto);
    return saida;
}

// A font list with only plain family names, each quoted again; nothing when none is left.
std::optional<std::string> fonte(const Json& valor) {
    if (!valor.is_string()) return std::nullopt;
    std::string saida, nome;
    const auto fechar = [&] {
        while (!nome.empty() && nome.back() == ' ') nome.pop_back();
        if (!nome.empty()) saida += (saida.empty() ? "\"" : ", \"") + nome + "\"";
        nome.clear();
    };
    for (const char c : valor.get_ref<const std::string&>() + ",") {
        if (c == ',') {
            fechar();
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   (c == ' ' && !nome.empty())) {
            nome.push_back(c);
        } else if (c != '"' && c != '\'' && c != ' ') {
            return std::nullopt;
        }
    }
    if (saida.empty()) return std::nullopt;
    return saida;
}

// Menus drawn by the toolkit for the page (the editing menu of a field, the list of a select)
// look like the page's own menus.
std::string folha(const Cores& c) {
    return "menu, .menu, .context-menu { background-color: " + c.sup2 + "; color: " + c.fg +
           "; border: 1px solid " + c.verde2 + "; border-radius: 0; padding: 4px; box-shadow: none; font-family: " +
           c.fonte +
           "; font-size: 11px; }\n"
           "menu menuitem { padding: 4px 8px; min-height: 16px; color: " +
           c.fg +
           "; background: none; border-radius: 4px; }\n"
           "menu menuitem:hover { background-color: " +
           c.sup3 + "; color: " + c.verde +
           "; }\n"
           "menu menuitem:disabled, menu menuitem:disabled label { color: " +
           c.fraco +
           "; }\n"
           "menu separator { background-color: " +
           c.linha +
           "; min-height: 1px; margin: 3px 2px; }\n"
           "menu arrow { background-color: " +
           c.sup2 + "; color: " + c.fraco +
           "; border: none; }\n"
           "menu.korvane-opcoes menuitem.escolhida { color: " +
           c.verde +
           "; font-weight: bold; }\n"
           "menu.korvane-opcoes menuitem.grupo { font-weight: bold; }\n"
           "menu.korvane-opcoes menuitem.filho { padding-left: 16px; }\n"
           "window.popup, window.popup decoration { background-color: " +
           c.sup2 + "; box-shadow: none; border: none; }\n";
}

// The editing entries kept in a field's or a selection's context menu.
constexpr std::array EDICAO{WEBKIT_CONTEXT_MENU_ACTION_CUT,          WEBKIT_CONTEXT_MENU_ACTION_COPY,
                            WEBKIT_CONTEXT_MENU_ACTION_PASTE,        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                            WEBKIT_CONTEXT_MENU_ACTION_DELETE,       WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};

bool de_edicao(WebKitContextMenuAction acao) {
    for (const auto a : EDICAO)
        if (a == acao) return true;
    return false;
}

}  // namespace

struct MenusPagina::Interno {
    // Only a text field (or selected text) gets a menu, with its editing entries; everywhere
    // else the page draws its own menus or none, and the view's menu never shows.
    static gboolean ao_menu_contexto(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                     WebKitHitTestResult* alvo, gpointer) {
        const bool editavel = webkit_hit_test_result_context_is_editable(alvo);
        const bool selecao = webkit_hit_test_result_context_is_selection(alvo);
        if (!editavel && !selecao) return TRUE;
        GList* itens = g_list_copy(webkit_context_menu_get_items(menu));
        bool anterior_separador = true;
        for (GList* l = itens; l; l = l->next) {
            auto* item = WEBKIT_CONTEXT_MENU_ITEM(l->data);
            const bool separador = webkit_context_menu_item_is_separator(item);
            const bool fica = separador ? !anterior_separador
                                        : de_edicao(webkit_context_menu_item_get_stock_action(item)) &&
                                              (editavel || webkit_context_menu_item_get_stock_action(item) ==
                                                               WEBKIT_CONTEXT_MENU_ACTION_COPY);
            if (fica)
                anterior_separador = separador;
            else
                webkit_context_menu_remove(menu, item);
        }
        g_list_free(itens);
        if (GList* ultimo = g_list_last(webkit_context_menu_get_items(menu));
            ultimo && webkit_context_menu_item_is_separator(WEBKIT_CONTEXT_MENU_ITEM(ultimo->data)))
            webkit_context_menu_remove(menu, WEBKIT_CONTEXT_MENU_ITEM(ultimo->data));
        return webkit_context_menu_get_n_items(menu) == 0;
    }

    static gboolean ao_mostrar_opcoes(WebKitWebView* vista, WebKitOptionMenu* opcoes, GdkEvent* evento,
                                      GdkRectangle* area, gpointer dados) {
        auto* self = static_cast<MenusPagina*>(dados);
        fechar(self);
        GtkWidget* menu = gtk_menu_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(menu), "korvane-opcoes");
        gtk_menu_set_reserve_toggle_size(GTK_MENU(menu), FALSE);
        // As wide as the element and never wider: long texts end in an ellipsis, whole in the
        // tooltip.
        const int largura = std::max(area->width, 60);
        gtk_widget_set_size_request(menu, largura, -1);
        GtkWidget* escolhido = nullptr;
        const guint n = webkit_option_menu_get_n_items(opcoes);
        for (guint i = 0; i < n; ++i) {
            WebKitOptionMenuItem* item = webkit_option_menu_get_item(opcoes, i);
            const gchar* rotulo = webkit_option_menu_item_get_label(item);
            GtkWidget* entrada = gtk_menu_item_new_with_label(rotulo ? rotulo : "");
            GtkWidget* texto = gtk_bin_get_child(GTK_BIN(entrada));
            gtk_label_set_ellipsize(GTK_LABEL(texto), PANGO_ELLIPSIZE_END);
            gtk_label_set_max_width_chars(GTK_LABEL(texto), 1);
            gtk_label_set_xalign(GTK_LABEL(texto), 0.0f);
            GtkStyleContext* estilo = gtk_widget_get_style_context(entrada);
            if (webkit_option_menu_item_is_group_label(item)) {
                gtk_style_context_add_class(estilo, "grupo");
                gtk_widget_set_sensitive(entrada, FALSE);
            } else {
                if (webkit_option_menu_item_is_group_child(item)) gtk_style_context_add_class(estilo, "filho");
                if (!webkit_option_menu_item_is_enabled(item)) gtk_widget_set_sensitive(entrada, FALSE);
                if (webkit_option_menu_item_is_selected(item)) {
                    gtk_style_context_add_class(estilo, "escolhida");
                    escolhido = entrada;
                }
                g_object_set_data(G_OBJECT(entrada), "korvane-indice", GUINT_TO_POINTER(i));
                g_signal_connect(entrada, "activate", G_CALLBACK(ao_escolher), self);
            }
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), entrada);
            // The element's own tooltip, else the whole text when the menu's width cuts it.
            const gchar* dica = webkit_option_menu_item_get_tooltip(item);
            if (dica && *dica) {
                gtk_widget_set_tooltip_text(entrada, dica);
            } else if (rotulo && *rotulo) {
                PangoLayout* medida = gtk_widget_create_pango_layout(texto, rotulo);
                int w = 0;
                pango_layout_get_pixel_size(medida, &w, nullptr);
                g_object_unref(medida);
                if (w > largura - 28) gtk_widget_set_tooltip_text(entrada, rotulo);
            }
        }
        self->opcoes_ = WEBKIT_OPTION_MENU(g_object_ref(opcoes));
        self->menu_ = GTK_WIDGET(g_object_ref_sink(menu));
        self->ao_fechar_opcoes_ = g_signal_connect(opcoes, "close", G_CALLBACK(ao_pedido_fechar), self);
        g_signal_connect(menu, "deactivate", G_CALLBACK(ao_desativar), self);
        g_object_set(menu, "anchor-hints",
                     GdkAnchorHints(GDK_ANCHOR_FLIP_Y | GDK_ANCHOR_SLIDE | GDK_ANCHOR_RESIZE), nullptr);
        gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(vista), nullptr);
        gtk_widget_show_all(menu);
        gtk_menu_popup_at_rect(GTK_MENU(menu), gtk_widget_get_window(GTK_WIDGET(vista)), area, GDK_GRAVITY_SOUTH_WEST,
                               GDK_GRAVITY_NORTH_WEST, evento);
        if (escolhido) gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), escolhido);
        return TRUE;
    }

    static void ao_escolher(GtkMenuItem* entrada, gpointer dados) {
        auto* self = static_cast<MenusPagina*>(dados);
        if (!self->opcoes_) return;
        webkit_option_menu_activate_item(self->opcoes_,
                                         GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(entrada), "korvane-indice")));
    }

    // The toolkit closes the menu before it activates the chosen entry: WebKit hears of the
    // closing afterwards, from the main loop.
    static void ao_desativar(GtkMenuShell*, gpointer dados) {
        auto* self = static_cast<MenusPagina*>(dados);
        if (self->fechar_depois_) return;
        self->fechar_depois_ = g_idle_add(
            [](gpointer d) -> gboolean {
                auto* s = static_cast<MenusPagina*>(d);
                s->fechar_depois_ = 0;
                fechar(s);
                return G_SOURCE_REMOVE;
            },
            self);
    }

    // WebKit asks to close the list (the element went away, the page changed).
    static void ao_pedido_fechar(WebKitOptionMenu*, gpointer dados) {
        auto* self = static_cast<MenusPagina*>(dados);
        if (self->menu_) gtk_menu_popdown(GTK_MENU(self->menu_));
        fechar(self);
    }

    static void fechar(MenusPagina* self) {
        if (!self->opcoes_) return;
        WebKitOptionMenu* opcoes = std::exchange(self->opcoes_, nullptr);
        GtkWidget* menu = std::exchange(self->menu_, nullptr);
        g_signal_handler_disconnect(opcoes, std::exchange(self->ao_fechar_opcoes_, 0));
        g_signal_handlers_disconnect_by_data(menu, self);
        webkit_option_menu_close(opcoes);
        g_object_unref(opcoes);
        gtk_widget_destroy(menu);
        g_object_unref(menu);
    }
};

MenusPagina::MenusPagina(WebKitWebView* vista) : vista_(vista), estilo_(gtk_css_provider_new()) {
    const std::string css = folha(Cores{});
    gtk_css_provider_load_from_data(estilo_, css.c_str(), gssize(css.size()), nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(vista_)), GTK_STYLE_PROVIDER(estilo_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(vista_, "context-menu", G_CALLBACK(Interno::ao_menu_contexto), this);
    g_signal_connect(vista_, "show-option-menu", G_CALLBACK(Interno::ao_mostrar_opcoes), this);
}

MenusPagina::~MenusPagina() {
    if (fechar_depois_) g_source_remove(fechar_depois_);
    Interno::fechar(this);
    g_signal_handlers_disconnect_by_data(vista_, this);
    gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(GTK_WIDGET(vista_)),
                                                 GTK_STYLE_PROVIDER(estilo_));
    g_object_unref(estilo_);
}

void MenusPagina::usar_cores(std::string_view json) {
    auto valor = analisar_json(json);
    if (!valor || !valor->is_object()) return;
    Cores c;
    for (auto [nome, campo] : {std::pair{"bg", &Cores::bg}, std::pair{"sup2", &Cores::sup2},
                               std::pair{"sup3", &Cores::sup3}, std::pair{"fg", &Cores::fg},
                               std::pair{"verde", &Cores::verde}, std::pair{"verde2", &Cores::verde2},
                               std::pair{"linha", &Cores::linha}, std::pair{"fraco", &Cores::fraco}}) {
        auto lida = valor->contains(nome) ? cor((*valor)[nome]) : std::nullopt;
        if (!lida) return;
        c.*campo = std::move(*lida);
    }
    if (auto f = valor->contains("ui") ? fonte((*valor)["ui"]) : std::nullopt) c.fonte = std::move(*f);
    const std::string css = folha(c);
    gtk_css_provider_load_from_data(estilo_, css.c_str(), gssize(css.size()), nullptr);
}

}  // namespace korvane::desktop
