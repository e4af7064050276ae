// korvane-desktop as started by the user, the session or the menu: starts the program itself
// (KORVANE_PROGRAMA, relative to this file's folder) with SIGTERM, SIGINT and SIGHUP blocked.
// Loading the program's libraries takes tens of milliseconds, far more on a busy machine, and
// until the program's own code runs a quit signal would end the start with its default action
// (status 143, 130 or 129). Blocked, the signal waits across the exec; the program lets it
// through as soon as its own handling is in place, so a quit signal at any moment of a start
// ends it with status 0. Only the C library is loaded here.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sinais.hpp"

#ifndef KORVANE_PROGRAMA
#error "KORVANE_PROGRAMA must name the program, relative to this launcher's folder"
#endif

int main(int, char** argv) {
    sigset_t sinais;
    sigemptyset(&sinais);
    for (int sinal : korvane::desktop::sinais::DE_SAIDA) sigaddset(&sinais, sinal);
    sigprocmask(SIG_BLOCK, &sinais, nullptr);

    char caminho[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", caminho, sizeof caminho);
    const bool lido = n > 0 && static_cast<size_t>(n) < sizeof caminho;
    const char* barra = lido ? static_cast<const char*>(memrchr(caminho, '/', static_cast<size_t>(n))) : nullptr;
    const size_t pasta = barra ? static_cast<size_t>(barra - caminho) + 1 : 0;
    if (barra && pasta + sizeof KORVANE_PROGRAMA <= sizeof caminho) {
        std::memcpy(caminho + pasta, KORVANE_PROGRAMA, sizeof KORVANE_PROGRAMA);
        execv(caminho, argv);
        std::fprintf(stderr, "erro ao iniciar o Korvane: não consegui iniciar %s: %s\n", caminho, std::strerror(errno));
    } else {
        std::fprintf(stderr, "erro ao iniciar o Korvane: não achei a pasta do programa\n");
    }
    return 101;
}
