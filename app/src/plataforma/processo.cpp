// Runs a helper program from an argument list (posix_spawn, no shell; when asked, in a session
// of its own that posix_spawn makes before the program starts), reads its standard output until
// the program ends, and at the deadline kills it (with its group, when it has one of its own)
// and reaps it.
#include "korvane/app/plataforma/processo.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <thread>
#include <vector>

extern char** environ;

namespace korvane::app::plataforma {
namespace {

using Relogio = std::chrono::steady_clock;
using Prazo = std::optional<Relogio::time_point>;  // none: no deadline

// For poll: the milliseconds left until the deadline, rounded up; -1 (no end) without one.
int restante_ms(const Prazo& prazo) {
    if (!prazo) return -1;
    using Ms = std::chrono::milliseconds;
    const Ms::rep falta = std::chrono::ceil<Ms>(*prazo - Relogio::now()).count();
    return static_cast<int>(std::clamp<Ms::rep>(falta, 0, INT_MAX));
}

void guardar(std::string& saida, const char* bloco, std::size_t tamanho) {
    if (saida.size() < SAIDA_MAXIMA) saida.append(bloco, std::min(tamanho, SAIDA_MAXIMA - saida.size()));
}

// What the pipe holds now, without waiting for more.
void guardar_o_que_ha(int tubo, std::string& saida) {
    int ha = 0;
    if (ioctl(tubo, FIONREAD, &ha) != 0) return;
    char bloco[4096];
    while (ha > 0) {
        const ssize_t lidos = read(tubo, bloco, std::min<std::size_t>(sizeof bloco, static_cast<std::size_t>(ha)));
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos <= 0) return;
        guardar(saida, bloco, static_cast<std::size_t>(lidos));
        ha -= static_cast<int>(lidos);
    }
}

// Keeps what the program writes to `tubo` until the pipe closes or the program ends (`fim`, its
// pidfd, becomes readable: what it wrote is all in the pipe then, and a child it left running
// may hold the pipe open for good). False when the deadline came first.
bool ler_saida(int tubo, int fim, const Prazo& prazo, std::string& saida) {
    for (;;) {
        pollfd p[2] = {{tubo, POLLIN, 0}, {fim, POLLIN, 0}};
        const int prontos = poll(p, 2, restante_ms(prazo));
        if (prontos < 0 && errno == EINTR) continue;
        if (prontos == 0) return false;
        if (prontos < 0) return true;
        if (p[1].revents) {
            guardar_o_que_ha(tubo, saida);
            return true;
        }
        char bloco[4096];
        const ssize_t lidos = read(tubo, bloco, sizeof bloco);
        if (lidos < 0 && errno == EINTR) continue;
        if (lidos <= 0) return true;
        guardar(saida, bloco, static_cast<std::size_t>(lidos));
    }
}

// Kills the child, and with it, when it leads a process group of its own, every process of that
// group, so that no child of it runs on; then reaps it. Until it is reaped, its number, which is
// the group's, is no one else's.
void matar(pid_t pid, bool grupo_proprio) {
    kill(grupo_proprio ? -pid : pid, SIGKILL);
    while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

// Waits for the child's end (`fim`: its pidfd, or -1) and reaps it, with its exit status; kills
// it at the deadline.
bool aguardar_fim(pid_t pid, int fim, const Prazo& prazo, bool grupo_proprio, int* status_saida) {
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid && status_saida)
            *status_saida = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        if (r == pid || (r < 0 && errno != EINTR)) return true;
        if (prazo && Relogio::now() >= *prazo) break;
        if (fim >= 0) {
            pollfd p{fim, POLLIN, 0};
            poll(&p, 1, restante_ms(prazo));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    matar(pid, grupo_proprio);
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
    const Prazo prazo = limite == SEM_LIMITE ? Prazo() : Prazo(Relogio::now() + limite);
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

    // Readable once the program has ended (close-on-exec, as every pidfd). Without it (a kernel
    // before 5.3) its end is that of its output.
    const int fim = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    std::string saida;
    const bool no_prazo = ler_saida(tubo[0], fim, prazo, saida);
    close(tubo[0]);
    int status = -1;
    const bool proprio = grupo == Grupo::proprio;
    const bool terminou = no_prazo && aguardar_fim(pid, fim, prazo, proprio, &status);
    if (!no_prazo) matar(pid, proprio);
    if (fim >= 0) close(fim);
    if (!terminou) return std::nullopt;
    return SaidaPrograma{status, std::move(saida)};
}

}  // namespace korvane::app::plataforma
