// korvane-entrega: hands a start's arguments over to the running instance as a second start of
// the program does (org.gtk.Application.CommandLine), addressed to the connection that holds the
// program's name when it starts, so that the call reaches that instance even once it has let the
// name go. It connects first, prints "pronto", and sends the call when a line comes on standard
// input: the test can hold the bus still in between.
//     korvane-entrega [ARG...]
// Prints the instance's answer (its status), or "erro: <the bus's error>" and ends with 1.
#include <gio/gio.h>

#include <cstdio>

int main(int argc, char** argv) {
    GError* erro = nullptr;
    GDBusConnection* barramento = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &erro);
    GVariant* dono = barramento ? g_dbus_connection_call_sync(
                                      barramento, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                      "GetNameOwner", g_variant_new("(s)", "com.korvaneapp.desktop"),
                                      G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, &erro)
                                : nullptr;
    GVariant* resposta = nullptr;
    if (dono) {
        std::printf("pronto\n");
        std::fflush(stdout);
        char linha[16];
        (void)!std::fgets(linha, sizeof linha, stdin);
        GVariantBuilder argumentos;
        g_variant_builder_init(&argumentos, G_VARIANT_TYPE("aay"));
        g_variant_builder_add_value(&argumentos, g_variant_new_bytestring("korvane-desktop"));
        for (int i = 1; i < argc; ++i) g_variant_builder_add_value(&argumentos, g_variant_new_bytestring(argv[i]));
        const gchar* instancia = nullptr;
        g_variant_get(dono, "(&s)", &instancia);
        resposta = g_dbus_connection_call_sync(
            barramento, instancia, "/com/korvaneapp/desktop", "org.gtk.Application", "CommandLine",
            g_variant_new("(o@aaya{sv})", "/org/gtk/Application/CommandLine", g_variant_builder_end(&argumentos),
                          nullptr),
            G_VARIANT_TYPE("(i)"), G_DBUS_CALL_FLAGS_NONE, G_MAXINT, nullptr, &erro);
    }
    if (!resposta) {
        std::printf("erro: %s\n", erro ? erro->message : "?");
        return 1;
    }
    gint32 status = 0;
    g_variant_get(resposta, "(i)", &status);
    std::printf("%d\n", status);
    return 0;
}
