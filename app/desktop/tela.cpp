// A watch thread ends the process when the display has not answered within the bound. Only the
// display's own connection is watched: the toolkit's start goes on to ask the session bus where
// the accessibility bus is, and a session whose accessibility service does not answer delays
// the start by the bus's own time limit (25 s) without failing it.
#include "tela.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <thread>

#include "korvane/app/camada/tarefas.hpp"

namespace korvane::desktop {

bool abrir_tela(const char* quem, int status) {
    {
        std::jthread vigia([quem, status](std::stop_token aberta) {
            if (!app::dormir(aberta, LIMITE_TELA)) return;
            const char* tela = std::getenv("DISPLAY");
            std::fprintf(stderr, "%s: a tela %s não respondeu em %lld s\n", quem, tela ? tela : "",
                         static_cast<long long>(LIMITE_TELA.count()));
            _exit(status);
        });
        if (!gdk_init_check(nullptr, nullptr)) return false;
    }
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace korvane::desktop
