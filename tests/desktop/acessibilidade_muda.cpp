// A stand-in accessibility service that never answers, for the desktop tests: owns org.a11y.Bus
// on the session bus and takes every call to it (GetAddress among them) without ever replying,
// as a session whose accessibility service hangs. Prints "pronto" once it owns the name.
#include "servico_sessao.hpp"

namespace {

constexpr const char* INTERFACE = R"xml(<node>
  <interface name="org.a11y.Bus">
    <method name="GetAddress"><arg name="address" type="s" direction="out"/></method>
  </interface>
</node>)xml";

// The call is kept (referenced for good) and never answered.
void metodo(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
            GDBusMethodInvocation* chamada, gpointer) {
    g_object_ref(chamada);
}

}  // namespace

int main() {
    return korvane::teste::servir_na_sessao({"org.a11y.Bus", "/org/a11y/bus", INTERFACE, {metodo, nullptr, nullptr, {}}});
}
