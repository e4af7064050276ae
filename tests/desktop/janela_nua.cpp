// The yardstick for the desktop program's start-up time and memory: a bare WebKitGTK window of
// the same size, place and zoom that loads the same page files from disk (file://), with nothing
// else (no bridge, no tray, no shortcut, no command layer).
//     korvane-janela-nua PASTA_DA_PAGINA
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "uso: korvane-janela-nua PASTA_DA_PAGINA\n");
        return 2;
    }
    gtk_init(&argc, &argv);
    GtkWidget* janela = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_decorated(GTK_WINDOW(janela), FALSE);
    gtk_window_set_default_size(GTK_WINDOW(janela), 256, 560);
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_primary_monitor(gdk_display_get_default()), &area);
    gtk_window_move(GTK_WINDOW(janela), area.x + area.width - 256, area.y + area.height - 560);
    GtkWidget* vista = webkit_web_view_new();
    webkit_web_view_set_zoom_level(WEBKIT_WEB_VIEW(vista), 0.85);
    gtk_container_add(GTK_CONTAINER(janela), vista);
    gchar* arquivo = g_build_filename(argv[1], "index.html", nullptr);
    gchar* uri = g_filename_to_uri(arquivo, nullptr, nullptr);
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(vista), uri);
    g_free(uri);
    g_free(arquivo);
    g_signal_connect(janela, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(janela);
    gtk_main();
    return 0;
}
