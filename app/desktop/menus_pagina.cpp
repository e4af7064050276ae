#include "menus_pagina.hpp"

#include <array>

namespace korvane::desktop {

namespace {

// The editing entries kept in a field's or a selection's context menu.
constexpr std::array EDICAO{WEBKIT_CONTEXT_MENU_ACTION_CUT,          WEBKIT_CONTEXT_MENU_ACTION_COPY,
                            WEBKIT_CONTEXT_MENU_ACTION_PASTE,        WEBKIT_CONTEXT_MENU_ACTION_PASTE_AS_PLAIN_TEXT,
                            WEBKIT_CONTEXT_MENU_ACTION_DELETE,       WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL};

bool de_edicao(WebKitContextMenuAction acao) {
    for (const auto a : EDICAO)
        if (a == acao) return true;
    return false;
}

// Only a text field (or selected text) gets a menu, with its editing entries; everywhere
// else the page draws its own menus or none, and the view's menu never shows.
gboolean ao_menu_contexto(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* alvo, gpointer) {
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

}  // namespace

void limitar_menu_de_contexto(WebKitWebView* vista) {
    g_signal_connect(vista, "context-menu", G_CALLBACK(ao_menu_contexto), nullptr);
}

}  // namespace korvane::desktop
