// The desktop's part of an update: runs the package tools from argument lists, and starts the
// program again after an installation.
#pragma once

#include <gtk/gtk.h>

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "korvane/app/portas.hpp"

namespace korvane::desktop {

class InstaladorDesktop final : public app::Instalador {
public:
    // Lets go of what a new instance needs (the single-instance name, the shortcut) and asks the
    // loop to end with status 0; the error says why the name could not be let go.
    using Sair = std::function<std::expected<void, std::string>()>;
    // Told why the restart failed (the name kept, no program file, the new program not started),
    // after the loop was asked to end.
    using Falhar = std::function<void(const std::string& motivo)>;

    // `argumentos`: the arguments of this run (without the program name). Both callbacks are
    // called on the main thread, which `laco` carries the restart to.
    InstaladorDesktop(app::LacoPrincipal& laco, std::vector<std::string> argumentos, Sair sair, Falhar falhar)
        : laco_(&laco), argumentos_(std::move(argumentos)), sair_(std::move(sair)), falhar_(std::move(falhar)) {}

    std::optional<Saida> executar(const std::string& programa, const std::vector<std::string>& argumentos,
                                  std::chrono::milliseconds limite) override;
    bool existe(const std::string& caminho) override;
    void reiniciar() override;

private:
    void reiniciar_no_laco();

    app::LacoPrincipal* laco_;
    std::vector<std::string> argumentos_;
    Sair sair_;
    Falhar falhar_;
};

}  // namespace korvane::desktop
