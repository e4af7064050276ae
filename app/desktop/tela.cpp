// A watch thread ends the process when the display has not answered within the bound.
#include "tela.hpp"

#include <gtk/gtk.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stop_token>
#include <thread>

namespace korvane::desktop {

bool abrir_tela(const char* quem) {
    std::jthread vigia([quem](std::stop_token aberta) {
        std::mutex m;
        std::condition_variable_any cv;
        std::unique_lock trava(m);
        if (cv.wait_for(trava, aberta, LIMITE_TELA, [] { return false; }) || aberta.stop_requested()) return;
        const char* tela = std::getenv("DISPLAY");
        std::fprintf(stderr, "%s: a tela %s não respondeu em %lld s\n", quem, tela ? tela : "",
                     static_cast<long long>(LIMITE_TELA.count()));
        _exit(STATUS_TELA_MUDA);
    });
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace korvane::desktop
