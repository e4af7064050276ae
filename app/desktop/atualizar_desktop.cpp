// The desktop's installer port: package tools run from argument lists within a time bound, and
// the restart after an installation on the main loop: this instance lets go of its
// single-instance name and shortcut and asks its loop to end, then the installed program file
// starts again with this run's arguments, with the quit signals held as the launcher holds them.
#include "atualizar_desktop.hpp"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <system_error>

#include "korvane/app/plataforma/processo.hpp"
#include "sinais.hpp"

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
    // This instance lets go first (its single-instance name, its shortcut) and asks its loop to
    // end, so the new program does not find it running and hand its arguments over to it; with
    // the name still held, the new program would do just that and end, so it is not started.
    if (auto solto = sair_ ? sair_() : std::expected<void, std::string>{}; !solto) {
        if (falhar_) falhar_("não consegui liberar o nome do programa: " + solto.error());
        return;
    }
    const std::string programa = caminho_do_programa();
    if (programa.empty()) {
        if (falhar_) falhar_("não achei o arquivo do programa");
        return;
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (auto& a : argumentos_) argv.push_back(a.data());
    argv.push_back(nullptr);
    GError* erro = nullptr;
    bool iniciado = false;
    // The new program begins with the quit signals held, as the launcher starts it: one sent
    // while its libraries load waits for its own handling, and ends it with status 0.
    sinais::com_sinais_bloqueados([&] {
        iniciado = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &erro);
    });
    if (!iniciado) {
        std::string motivo = "não consegui iniciar " + programa + ": " + (erro ? erro->message : "falha desconhecida");
        if (erro) g_error_free(erro);
        if (falhar_) falhar_(motivo);
    }
}

}  // namespace korvane::desktop
