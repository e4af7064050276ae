// The web view's own menus, made to belong to the page: the context menu keeps only the editing
// entries of a text field or of selected text (never Back, Forward, Stop or Reload), and the list
// of a select element opens as a menu no wider than the element, in the page's colour set.
// GTK main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace korvane::desktop {

class MenusPagina {
public:
    explicit MenusPagina(WebKitWebView* vista);
    ~MenusPagina();
    MenusPagina(const MenusPagina&) = delete;
    MenusPagina& operator=(const MenusPagina&) = delete;

    // The page's colours as it reports them: a JSON object of CSS colour texts (names bg, sup2,
    // sup3, fg, verde, verde2, linha, fraco) and the font of its controls (ui). A value that is
    // not a colour, or a text that is not such an object, changes nothing.
    void usar_cores(std::string_view json);

    struct Interno;

private:
    WebKitWebView* vista_;
    GtkCssProvider* estilo_;
    // The select list on screen: WebKit's request and the menu that shows it.
    WebKitOptionMenu* opcoes_ = nullptr;
    GtkWidget* menu_ = nullptr;
    gulong ao_fechar_opcoes_ = 0;
    guint fechar_depois_ = 0;

    friend struct Interno;
};

}  // namespace korvane::desktop
