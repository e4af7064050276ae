// The desktop's part of an update: runs the package tools from argument lists, and starts the
// program again after an installation.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "korvane/app/portas.hpp"

namespace korvane::desktop {

class InstaladorDesktop final : public app::Instalador {
public:
    // `argumentos`: the arguments of this run (without the program name). `sair`, called on the
    // main thread, lets go of what a new instance needs (the single-instance name, the shortcut)
    // and asks the loop to end with status 0. `laco` carries the restart to the main thread.
    InstaladorDesktop(app::LacoPrincipal& laco, std::vector<std::string> argumentos, std::function<void()> sair)
        : laco_(&laco), argumentos_(std::move(argumentos)), sair_(std::move(sair)) {}

    std::optional<Saida> executar(const std::string& programa, const std::vector<std::string>& argumentos,
                                  std::chrono::milliseconds limite) override;
    bool existe(const std::string& caminho) override;
    void reiniciar() override;

private:
    void reiniciar_no_laco();

    app::LacoPrincipal* laco_;
    std::vector<std::string> argumentos_;
    std::function<void()> sair_;
};

}  // namespace korvane::desktop
