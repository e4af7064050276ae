// Runs a helper program from an argument list (posix_spawn, no shell; when asked, in a session
// of its own that posix_spawn makes before the program starts), reads its standard output
// within the time bound, and kills and reaps it at the deadline.
#include "korvane/app/plataforma/processo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

extern char** environ;

namespace korvane::app::plataforma {
namespace {

using Relogio = std::chrono::steady_clock;

int restante_ms(Relogio::time_point prazo) {
    auto falta = std::chrono::duration_cast<std::chrono::milliseconds>(prazo - Relogio::now()).count();
    return falta < 0 ? 0 : static_cast<int>(falta);
}

// Reaps the child; kills it first when it is still running at the deadline.
bool aguardar_fim(pid_t pid, Relogio::time_point prazo, int* status_saida = nullptr) {
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid && status_saida)
            *status_saida = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (Relogio::now() >= prazo) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    return false;
}

}  // namespace

std::optional<std::string> executar_programa(const std::string& programa, std::span<const std::string> argumentos,
                                             std::chrono::milliseconds limite) {
    auto saida = executar_programa_com_status(programa, argumentos, limite);
    if (!saida) return std::nullopt;
    return std::move(saida->saida);
}

std::optional<SaidaPrograma> executar_programa_com_status(const std::string& programa,
                                                          std::span<const std::string> argumentos,
                                                          std::chrono::milliseconds limite, Grupo grupo) {
    const auto prazo = Relogio::now() + limite;
    int tubo[2];
    if (pipe2(tubo, O_CLOEXEC) != 0) return std::nullopt;

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&acoes, tubo[1], 1);
    posix_spawn_file_actions_addopen(&acoes, 2, "/dev/null", O_WRONLY, 0);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programa.c_str()));
    for (const auto& argumento : argumentos) argv.push_back(const_cast<char*>(argumento.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t atributos;
    posix_spawnattr_init(&atributos);
    if (grupo == Grupo::proprio) {
        sigset_t nenhum;
        sigemptyset(&nenhum);
        sigset_t padrao;
        sigfillset(&padrao);
        sigdelset(&padrao, SIGTTIN);
        sigdelset(&padrao, SIGTTOU);
        // setsid also puts the program in a process group of its own.
        posix_spawnattr_setflags(&atributos, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setsigmask(&atributos, &nenhum);
        posix_spawnattr_setsigdefault(&atributos, &padrao);
    }

    pid_t pid = 0;
    int erro = posix_spawnp(&pid, programa.c_str(), &acoes, &atributos, argv.data(), environ);
    posix_spawnattr_destroy(&atributos);
    posix_spawn_file_actions_destroy(&acoes);
    close(tubo[1]);
    if (erro != 0) {
        close(tubo[0]);
        return std::nullopt;
    }

    std::string saida;
    bool no_prazo = true;
    for (;;) {
        pollfd p{.fd = tubo[0], .events = POLLIN, .revents = 0};
        int pronto = poll(&p, 1, restante_ms(prazo));
        if (pronto < 0 && errno == EINTR) continue;
        if (pronto <= 0) {
            no_prazo = pronto == 0 ? false : no_prazo;
            break;
        }
        char bloco[4096];
        ssize_t lidos = read(tubo[0], bloco, sizeof bloco);
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos <= 0) break;
        if (saida.size() < SAIDA_MAXIMA)
            saida.append(bloco, std::min<std::size_t>(static_cast<std::size_t>(lidos), SAIDA_MAXIMA - saida.size()));
    }
    close(tubo[0]);
    int status = -1;
    if (!aguardar_fim(pid, no_prazo ? prazo : Relogio::now(), &status) || !no_prazo) return std::nullopt;
    return SaidaPrograma{status, std::move(saida)};
}

}  // namespace korvane::app::plataforma
