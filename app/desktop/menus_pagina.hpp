// The web view's own context menu, made to belong to the page: it keeps only the editing entries
// of a text field or of selected text (never Back, Forward, Stop or Reload), and elsewhere it
// never shows. GTK main thread only.
#pragma once

#include <webkit2/webkit2.h>

namespace korvane::desktop {

// Connects the filter to the view's "context-menu" signal; it keeps no state of its own.
void limitar_menu_de_contexto(WebKitWebView* vista);

}  // namespace korvane::desktop
