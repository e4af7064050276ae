// A stand-in tray host for the desktop tests: owns org.kde.StatusNotifierWatcher on the session
// bus, reports a registered host, and prints each item that registers ("item SERVICE") on
// standard output.
#include <cstdio>

#include "servico_sessao.hpp"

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

// Every method gets an empty reply; only RegisterStatusNotifierItem is printed, as the item's
// service followed by the caller's unique bus name.
void metodo(GDBusConnection*, const gchar* remetente, const gchar*, const gchar*, const gchar* nome,
            GVariant* parametros, GDBusMethodInvocation* chamada, gpointer) {
    if (g_strcmp0(nome, "RegisterStatusNotifierItem") == 0) {
        const gchar* servico = nullptr;
        // "&s" borrows the string from parametros, so it needs no freeing and lives only as long
        // as parametros.
        g_variant_get(parametros, "(&s)", &servico);
        std::printf("item %s %s\n", servico, remetente);
        std::fflush(stdout);
    }
    // Empty reply: the XML declares no out-arguments for either method.
    g_dbus_method_invocation_return_value(chamada, nullptr);
}

GVariant* propriedade(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* nome, GError**,
                      gpointer) {
    if (g_strcmp0(nome, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
    if (g_strcmp0(nome, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    // Any other property, RegisteredStatusNotifierItems included, gets an empty list; registered
    // items are never added to it.
    return g_variant_new_strv(nullptr, 0);
}

}  // namespace

int main() {
    return korvane::teste::servir_na_sessao(
        {"org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", INTERFACE, {metodo, propriedade, nullptr, {}}});
}
