// The desktop's installer port: package tools run from argument lists within a time bound, and
// the restart after an installation on the main loop: the single-instance name is let go, the
// installed program file starts again with this run's arguments, and this one ends.
#include "atualizar_desktop.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "korvane/app/plataforma/processo.hpp"

namespace korvane::desktop {

namespace {

// The installed program's file: after an upgrade the running file is gone ("… (deleted)") and
// the new one sits at the same path.
std::string caminho_do_programa() {
    std::error_code erro;
    std::string caminho = std::filesystem::read_symlink("/proc/self/exe", erro).string();
    constexpr std::string_view APAGADO = " (deleted)";
    if (caminho.ends_with(APAGADO)) caminho.resize(caminho.size() - APAGADO.size());
    return caminho;
}

}  // namespace

std::optional<app::Instalador::Saida> InstaladorDesktop::executar(const std::string& programa,
                                                                  const std::vector<std::string>& argumentos,
                                                                  std::chrono::milliseconds limite) {
    auto saida = app::plataforma::executar_programa_com_status(programa, argumentos, limite);
    if (!saida) return std::nullopt;
    return Saida{saida->status, std::move(saida->saida)};
}

bool InstaladorDesktop::existe(const std::string& caminho) { return access(caminho.c_str(), X_OK) == 0; }

void InstaladorDesktop::reiniciar() {
    laco_->no_thread_principal([this] { reiniciar_no_laco(); });
}

void InstaladorDesktop::reiniciar_no_laco() {
    // The single-instance name goes first, so the new program does not find this one running and
    // hand its arguments over to it.
    if (GApplication* gapp = aplicacao_ ? aplicacao_() : nullptr) {
        if (GDBusConnection* barramento = g_application_get_dbus_connection(gapp)) {
            GVariant* r = g_dbus_connection_call_sync(
                barramento, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
                g_variant_new("(s)", g_application_get_application_id(gapp)), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (r) g_variant_unref(r);
        }
    }
    const std::string programa = caminho_do_programa();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (auto& a : argumentos_) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (!programa.empty())
        (void)g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, nullptr);
    if (sair_) sair_();
}

}  // namespace korvane::desktop
