// A stand-in service on the session bus for the desktop tests: owns a name, serves one interface
// at one path, prints "pronto" once the name is its own, and ends (status 1) when it loses it.
#pragma once

#include <gio/gio.h>

#include <cstdio>

namespace korvane::teste {

struct ServicoSessao {
    const char* nome;       // the bus name
    const char* caminho;    // the object path
    const char* interface;  // introspection XML holding the one interface served
    GDBusInterfaceVTable tabela;
};

inline int servir_na_sessao(const ServicoSessao& servico) {
    struct Estado {
        const ServicoSessao* servico;
        GMainLoop* laco;
    } estado{&servico, g_main_loop_new(nullptr, FALSE)};
    const auto adquirido = [](GDBusConnection* conexao, const gchar*, gpointer dados) {
        const ServicoSessao& s = *static_cast<Estado*>(dados)->servico;
        GDBusNodeInfo* no = g_dbus_node_info_new_for_xml(s.interface, nullptr);
        g_dbus_connection_register_object(conexao, s.caminho, no->interfaces[0], &s.tabela, nullptr, nullptr, nullptr);
        g_dbus_node_info_unref(no);
    };
    const auto obtido = [](GDBusConnection*, const gchar*, gpointer) {
        std::printf("pronto\n");
        std::fflush(stdout);
    };
    const auto perdido = [](GDBusConnection*, const gchar*, gpointer dados) {
        g_main_loop_quit(static_cast<Estado*>(dados)->laco);
    };
    g_bus_own_name(G_BUS_TYPE_SESSION, servico.nome, G_BUS_NAME_OWNER_FLAGS_NONE, adquirido, obtido, perdido, &estado,
                   nullptr);
    g_main_loop_run(estado.laco);
    g_main_loop_unref(estado.laco);
    return 1;
}

}  // namespace korvane::teste
