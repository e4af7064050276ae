// Watch threads end the process when the toolkit's start does not come back within its bound:
// first the display's own connection (LIMITE_TELA), then the rest of the toolkit's start
// (LIMITE_GTK), which asks the session bus where the accessibility bus is and connects to it. A
// session whose accessibility service does not answer delays the start by the bus's own time
// limit (25 s) without failing it; an accessibility bus that takes the connection and never
// answers would hold the start for ever.
#include "tela.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stop_token>
#include <string>
#include <thread>

#include "korvane/app/camada/tarefas.hpp"

namespace korvane::desktop {

namespace {

// Runs `passo`; past `limite`, prints "<quem>: <o_que> não respondeu em <limite> s" and ends the
// process with `status`.
template <class Passo>
bool com_limite(const char* quem, int status, std::chrono::seconds limite, const std::string& o_que, Passo passo) {
    std::jthread vigia([&](std::stop_token feito) {
        if (!app::dormir(feito, limite)) return;
        std::fprintf(stderr, "%s: %s não respondeu em %lld s\n", quem, o_que.c_str(),
                     static_cast<long long>(limite.count()));
        _exit(status);
    });
    return passo();
}

}  // namespace

bool abrir_tela(const char* quem, int status) {
    const char* display = std::getenv("DISPLAY");
    const std::string tela = std::string("a tela ") + (display ? display : "");
    return com_limite(quem, status, LIMITE_TELA, tela, [] { return gdk_init_check(nullptr, nullptr); }) &&
           com_limite(quem, status, LIMITE_GTK, tela + " ou o barramento de acessibilidade",
                      [] { return gtk_init_check(nullptr, nullptr); });
}

}  // namespace korvane::desktop
