// A stand-in tray host for the desktop tests: owns org.kde.StatusNotifierWatcher on the session
// bus, reports a registered host, and prints each item that registers ("item SERVICE") on
// standard output.
#include <gio/gio.h>

#include <cstdio>

namespace {

constexpr const char* INTERFACE = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

void metodo(GDBusConnection*, const gchar* remetente, const gchar*, const gchar*, const gchar* nome,
            GVariant* parametros, GDBusMethodInvocation* chamada, gpointer) {
    if (g_strcmp0(nome, "RegisterStatusNotifierItem") == 0) {
        const gchar* servico = nullptr;
        g_variant_get(parametros, "(&s)", &servico);
        std::printf("item %s %s\n", servico, remetente);
        std::fflush(stdout);
    }
    g_dbus_method_invocation_return_value(chamada, nullptr);
}

GVariant* propriedade(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nome, GError**,
                      gpointer) {
    if (g_strcmp0(nome, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(nome, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
}

void adquirido(GDBusConnection* conexao, const gchar*, gpointer) {
    static const GDBusInterfaceVTable tabela = {metodo, propriedade, nullptr, {}};
    GDBusNodeInfo* no = g_dbus_node_info_new_for_xml(INTERFACE, nullptr);
    g_dbus_connection_register_object(conexao, "/StatusNotifierWatcher", no->interfaces[0], &tabela, nullptr, nullptr,
                                      nullptr);
    g_dbus_node_info_unref(no);
}

void nome_obtido(GDBusConnection*, const gchar*, gpointer) {
    std::printf("pronto\n");
    std::fflush(stdout);
}

void nome_perdido(GDBusConnection*, const gchar*, gpointer laco) { g_main_loop_quit(static_cast<GMainLoop*>(laco)); }

}  // namespace

int main() {
    GMainLoop* laco = g_main_loop_new(nullptr, FALSE);
    g_bus_own_name(G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE, adquirido,
                   nome_obtido, nome_perdido, laco, nullptr);
    g_main_loop_run(laco);
    g_main_loop_unref(laco);
    return 1;
}
